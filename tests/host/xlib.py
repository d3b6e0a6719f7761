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
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]
# A window gone before it is looked at raises an error that means nothing to the helpers.
_ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)
x.XSetErrorHandler(_ignore_errors)

CREATE_NOTIFY = 16
MAP_NOTIFY = 19
REPARENT_NOTIFY = 21
CONFIGURE_NOTIFY = 22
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


class Create(ctypes.Structure):
    _fields_ = _HEAD + [("parent", ctypes.c_ulong), ("window", ctypes.c_ulong), ("x", ctypes.c_int),
                        ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


class Map(ctypes.Structure):
    _fields_ = _HEAD + [("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class Configure(ctypes.Structure):
    _fields_ = _HEAD + [("event", ctypes.c_ulong), ("window", ctypes.c_ulong), ("x", ctypes.c_int),
                        ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


class Property(ctypes.Structure):
    _fields_ = _HEAD + [("window", ctypes.c_ulong), ("atom", ctypes.c_ulong), ("time", ctypes.c_ulong),
                        ("state", ctypes.c_int)]


class ClientMessage(ctypes.Structure):
    _fields_ = _HEAD + [("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("l", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("create", Create), ("map", Map), ("reparent", Reparent), ("configure", Configure), ("property", Property),
                ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def next_event(d):
    got = Event()
    x.XNextEvent(d, ctypes.byref(got))
    return got


def cardinal_property(d, window, atom):
    """The first 32-bit value of a property (such as _NET_WM_PID), or None."""
    kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(d, window, atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                            ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    value = ctypes.cast(data.value, ctypes.POINTER(ctypes.c_long))[0] if fmt.value == 32 and n.value else None
    x.XFree(data)
    return value


def text_property(d, window, atom):
    """A text property of a window (such as _NET_WM_NAME) as str, or None."""
    kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(d, window, atom, 0, 1024, 0, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                            ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    text = ctypes.string_at(data.value, n.value).decode("utf-8", "replace") if fmt.value == 8 else None
    x.XFree(data)
    return text
