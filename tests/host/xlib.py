"""The few Xlib calls and event layouts the window tests' X helpers use, through ctypes."""
import ctypes

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]

REPARENT_NOTIFY = 21
PROPERTY_NOTIFY = 28
CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROPERTY_CHANGE_MASK = 1 << 22

_HEAD = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
         ("display", ctypes.c_void_p)]


class Reparent(ctypes.Structure):
    _fields_ = _HEAD + [("event", ctypes.c_ulong), ("window", ctypes.c_ulong), ("parent", ctypes.c_ulong),
                        ("x", ctypes.c_int), ("y", ctypes.c_int), ("override_redirect", ctypes.c_int)]


class Property(ctypes.Structure):
    _fields_ = _HEAD + [("window", ctypes.c_ulong), ("atom", ctypes.c_ulong), ("time", ctypes.c_ulong),
                        ("state", ctypes.c_int)]


class ClientMessage(ctypes.Structure):
    _fields_ = _HEAD + [("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("l", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("reparent", Reparent), ("property", Property),
                ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def next_event(d):
    got = Event()
    x.XNextEvent(d, ctypes.byref(got))
    return got
