"""Prints what happens to the top-level windows of a display, one line each, in the order the X
server reports it: x_watch.py [seconds].

  listening            once it watches the root window (printed first)
  reparent <window>    a window was taken into (or let out of) a frame: the window manager does
                       that when a window maps and when it is withdrawn
  activate <window>    a client asked the window manager to activate the window
  mark                 the root window's _FENWA_TEST_MARK property changed

Window ids are decimal, as xdotool prints them. The mark is for the caller: once "mark" is
printed, every line about what happened before the caller set it is printed too. Exits when the
time runs out (600 seconds unless told)."""
import select
import sys
import time

from xlib import (CLIENT_MESSAGE, PROPERTY_CHANGE_MASK, PROPERTY_NOTIFY, REPARENT_NOTIFY, STRUCTURE_NOTIFY_MASK,
                  SUBSTRUCTURE_NOTIFY_MASK, next_event, x)


def main():
    deadline = time.monotonic() + (float(sys.argv[1]) if len(sys.argv) > 1 else 600)
    d = x.XOpenDisplay(None)
    if not d:
        return 1
    root = x.XDefaultRootWindow(d)
    active = x.XInternAtom(d, b"_NET_ACTIVE_WINDOW", 0)
    mark = x.XInternAtom(d, b"_FENWA_TEST_MARK", 0)
    # Requests to the window manager go to the root window with one of the structure masks.
    x.XSelectInput(d, root, STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK | PROPERTY_CHANGE_MASK)
    x.XSync(d, 0)
    print("listening", flush=True)
    fd = x.XConnectionNumber(d)
    while True:
        while x.XPending(d):
            got = next_event(d)
            if got.type == REPARENT_NOTIFY:
                print("reparent", got.reparent.window, flush=True)
            elif got.type == CLIENT_MESSAGE and got.client.message_type == active:
                print("activate", got.client.window, flush=True)
            elif got.type == PROPERTY_NOTIFY and got.property.window == root and got.property.atom == mark:
                print("mark", flush=True)
        left = deadline - time.monotonic()
        if left <= 0:
            return 0
        select.select([fd], [], [], left)


sys.exit(main())
