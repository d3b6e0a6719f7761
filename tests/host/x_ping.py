"""Round trips through a client's event loop: x_ping.py <window id> [rounds] [seconds].

Sends the window rounds _NET_WM_PING messages one after the other, each after the answer to the
one before, and exits 0 once every one was answered (1 when the time runs out). A client answers
a ping from its event loop in order with the X events queued before it, so after the last answer
the client has handled those events and run that many more turns of its loop."""
import ctypes
import select
import sys
import time

from xlib import (CLIENT_MESSAGE, STRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_NOTIFY_MASK, Event, next_event,
                  x)


def main():
    window = int(sys.argv[1], 0)
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 20)
    d = x.XOpenDisplay(None)
    if not d:
        return 1
    root = x.XDefaultRootWindow(d)
    protocols = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ping = x.XInternAtom(d, b"_NET_WM_PING", 0)
    x.XSelectInput(d, root, STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK)  # answers go to the root window
    fd = x.XConnectionNumber(d)
    for stamp in range(4711, 4711 + rounds):
        e = Event()
        e.client.type = CLIENT_MESSAGE
        e.client.window = window
        e.client.message_type = protocols
        e.client.format = 32
        e.client.l[0] = ping
        e.client.l[1] = stamp  # a time stamp no other pinger uses
        e.client.l[2] = window
        x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
        x.XFlush(d)
        answered = False
        while not answered:
            while not answered and x.XPending(d):
                got = next_event(d)
                c = got.client
                answered = (got.type == CLIENT_MESSAGE and c.message_type == protocols and c.l[0] == ping
                            and c.l[1] == stamp and c.l[2] == window)
            if answered:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                return 1
            select.select([fd], [], [], left)
    return 0


sys.exit(main())
