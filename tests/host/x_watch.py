"""Prints what happens to the top-level windows of a display, one line each, in the order the X
server reports it: x_watch.py [seconds].

  listening            once it watches the root window (printed first)
  reparent <window>    a window was taken into (or let out of) a frame: the window manager does
                       that when a window maps and when it is withdrawn
  framed <window> <width>x<height> <title>
                       follows the reparent that takes a window into a frame as it first maps: the
                       size it had then (the title is the one read when the line is written)
  resize <window> <width>x<height>, title <window> <title>
                       a framed window's size or title changed after that, in the server's order
  activate <window>    a client asked the window manager to activate the window
  mark                 the root window's _FENWA_TEST_MARK property changed

Window ids are decimal, as xdotool prints them. The mark is for the caller: once "mark" is
printed, every line about what happened before the caller set it is printed too. Exits when the
time runs out (600 seconds unless told)."""
import select
import sys
import time

from xlib import (CLIENT_MESSAGE, CONFIGURE_NOTIFY, CREATE_NOTIFY, PROPERTY_CHANGE_MASK, PROPERTY_NOTIFY,
                  REPARENT_NOTIFY, STRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_NOTIFY_MASK, next_event, text_property, x)


def main():
    deadline = time.monotonic() + (float(sys.argv[1]) if len(sys.argv) > 1 else 600)
    d = x.XOpenDisplay(None)
    if not d:
        return 1
    root = x.XDefaultRootWindow(d)
    active = x.XInternAtom(d, b"_NET_ACTIVE_WINDOW", 0)
    mark = x.XInternAtom(d, b"_FENWA_TEST_MARK", 0)
    name = x.XInternAtom(d, b"_NET_WM_NAME", 0)
    sizes = {}  # top-level windows, by id: their last size
    framed = set()
    # Requests to the window manager go to the root window with one of the structure masks.
    x.XSelectInput(d, root, STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK | PROPERTY_CHANGE_MASK)
    x.XSync(d, 0)
    print("listening", flush=True)
    fd = x.XConnectionNumber(d)
    while True:
        while x.XPending(d):
            got = next_event(d)
            if got.type == CREATE_NOTIFY and got.create.parent == root:
                # Its own changes are reported from now on, whoever its parent becomes.
                sizes[got.create.window] = (got.create.width, got.create.height)
                x.XSelectInput(d, got.create.window, STRUCTURE_NOTIFY_MASK | PROPERTY_CHANGE_MASK)
            elif got.type == REPARENT_NOTIFY and got.reparent.event == root:
                window = got.reparent.window
                print("reparent", window, flush=True)
                if got.reparent.parent != root and window in sizes and window not in framed:
                    framed.add(window)
                    width, height = sizes[window]
                    print(f"framed {window} {width}x{height} {text_property(d, window, name)}", flush=True)
            elif got.type == CONFIGURE_NOTIFY and got.configure.window in sizes and got.configure.event in (root, got.configure.window):
                size = (got.configure.width, got.configure.height)
                if size != sizes[got.configure.window]:
                    sizes[got.configure.window] = size
                    if got.configure.window in framed:
                        print(f"resize {got.configure.window} {size[0]}x{size[1]}", flush=True)
            elif got.type == PROPERTY_NOTIFY and got.property.window in framed and got.property.atom == name:
                print(f"title {got.property.window} {text_property(d, got.property.window, name)}", flush=True)
            elif got.type == CLIENT_MESSAGE and got.client.message_type == active:
                print("activate", got.client.window, flush=True)
            elif got.type == PROPERTY_NOTIFY and got.property.window == root and got.property.atom == mark:
                print("mark", flush=True)
        left = deadline - time.monotonic()
        if left <= 0:
            return 0
        select.select([fd], [], [], left)


sys.exit(main())
