"""Journey tests: drive the real build/fenwa through the accessibility tree, as a user would.

A journey script defines main(j) and ends with `run_journey("name", main)`. Started plainly, the
script re-runs itself under a private X server and D-Bus session; inside, it starts the
accessibility bus and a window manager, launches fenwa with a fresh HOME and XDG folders, and
hands main a Journey. See README.md beside this file.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SCREEN = "1600x1000x24"
INSIDE = "FENWA_JOURNEY_SESSION"
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("FENWA_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
STALL_LIMIT_MS = 100.0
# A sanitizer build runs several times slower: waits stretch, and stalls are reported, not judged.
SANITIZED = os.environ.get("FENWA_SANITIZED") == "1"
TIME_SCALE = float(os.environ.get("FENWA_TIME_SCALE") or 1)


class JourneyFailure(AssertionError):
    pass


def _wait(what, predicate, timeout, interval=0.05, on_timeout=None):
    """Polls predicate until it returns something truthy, which is returned."""
    timeout *= TIME_SCALE
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except JourneyFailure:
            raise
        except Exception as e:  # objects vanish while the tree changes
            last_error = e
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            if on_timeout:
                detail += "\n" + on_timeout()
            raise JourneyFailure(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


def _role_name(obj):
    return obj.getRoleName()


class Journey:
    """One run of fenwa for one journey: its folders, its process and the helpers that drive it."""

    def __init__(self, name):
        self.name = name
        self.pyatspi = None
        self.out_dir = os.path.join(BUILD_DIR, "journeys", name)
        shutil.rmtree(self.out_dir, ignore_errors=True)
        os.makedirs(self.out_dir)
        self.home = tempfile.mkdtemp(prefix=f"fenwa_journey_{name}_")
        self.env = self._user_env(self.home)
        self.proc = None
        self.log = None
        self.app = None
        self.stall_log = os.path.join(self.out_dir, "stall.log")
        self._shots = 0
        self._audits = True  # fenwa's tree is audited at each screenshot; another program's is not
        self._grabs = []  # screen captures hold the X server: (start, end) in monotonic ms
        self._actions = []  # (monotonic ms, what the journey did), for the stall report

    # --- the user and the process ---------------------------------------------------------------

    @staticmethod
    def _user_env(home):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        folders = {"HOME": home, "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                   "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "run"}
        for key, sub in folders.items():
            path = home if key == "HOME" else os.path.join(home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[key] = path
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        env["LC_ALL"] = "C.UTF-8"
        return env

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "fenwa")

    @property
    def preferences_path(self):
        return os.path.join(self.data_dir, "fenwa_preferences.json")

    def plant_preferences(self, values):
        """Writes the preferences file before the start, e.g. {"fenwa_terms_version": 2}."""
        os.makedirs(self.data_dir, exist_ok=True)
        with open(self.preferences_path, "w", encoding="utf-8") as f:
            json.dump(values, f)

    def preferences(self):
        try:
            with open(self.preferences_path, encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def launch(self, *args, timeout=30, program=None):
        """Starts build/fenwa (or another program of the build) and waits until its window is in
        the accessibility tree."""
        if self.proc and self.proc.poll() is None:
            raise JourneyFailure("fenwa is already running")
        env = dict(self.env)
        env["FENWA_STALL_PROBE"] = self.stall_log
        env["FENWA_STALL_PROBE_PEERS"] = _display_server_pid(env)
        if self.log:
            self.log.close()
        self.log = open(os.path.join(self.out_dir, "fenwa.log"), "a", encoding="utf-8")
        self.log.write(f"--- launch {' '.join(args)}\n")
        self.log.flush()
        self._xwindow = None
        self._audits = program is None
        self.proc = subprocess.Popen([program or os.path.join(BUILD_DIR, "fenwa"), *args], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.app = _wait("fenwa in the accessibility tree", self._find_app, timeout,
                         interval=0.1, on_timeout=self._desktop_dump)
        self.window = _wait("the window in the tree", lambda: self.app.childCount and self.app.getChildAtIndex(0),
                            timeout)
        return self.app

    def _find_app(self):
        if self.proc.poll() is not None:
            raise JourneyFailure(f"fenwa ended with {self.proc.returncode} before it showed "
                                 f"(see {self.log.name})")
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.proc.pid:
                return app
        return None

    def _desktop_dump(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        names = []
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            names.append(f"{app.name!r} pid {app.get_process_id()}" if app else "(gone)")
        return "applications on the desktop: " + (", ".join(names) or "none")

    def quit(self, timeout=15):
        """Closes the window the way the title-bar button does and expects exit code 0."""
        self.close_window()
        code = self.wait_exit(timeout)
        if code != 0:
            raise JourneyFailure(f"fenwa ended with {code} after the window was closed")

    def close_window(self):
        # The window manager's close of this very window (_NET_CLOSE_WINDOW), as its title-bar button
        # does: a key binding acts on the window the manager holds focused, which lags behind a
        # dialog that just closed, and its alt+F4 was then lost now and then.
        window = self._activate()
        self._did("close the window")
        subprocess.run(["wmctrl", "-i", "-c", window], check=True, env=self.env, timeout=20)

    def wait_exit(self, timeout=15):
        """Waits for the process to end; kills its process group when it does not."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.screenshot("did-not-end", stable_timeout=0, audit=False)
            self._save_stacks("did-not-end")
            self.kill()
            raise JourneyFailure(f"fenwa did not end within {timeout} s; killed")

    def _save_stacks(self, label):
        """Where a fenwa that hangs stands: its threads' stacks (when gdb is installed) and the
        window the X server holds focused."""
        path = os.path.join(self.out_dir, f"{label}-stacks.txt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(f"main window {self._xwindow}; focus on ")
            out.flush()
            subprocess.run(["xdotool", "getwindowfocus"], env=self.env, stdout=out, stderr=subprocess.STDOUT, timeout=10)
            if shutil.which("gdb"):
                subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt"],
                               stdout=out, stderr=subprocess.STDOUT, timeout=60)
        print(f"the stacks of fenwa are in {path}")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()

    # --- the tree -----------------------------------------------------------------------------

    def _matches(self, obj, role, name, showing):
        if role is not None and _role_name(obj) != role:
            return False
        if name is not None:
            if isinstance(name, re.Pattern):
                if not name.fullmatch(obj.name or ""):
                    return False
            elif (obj.name or "") != name:
                return False
        if showing and not obj.getState().contains(self.pyatspi.STATE_SHOWING):
            return False
        return True

    def _walk(self, root, showing):
        """Every object from root down; one that is gone by the time it is asked (the application
        destroyed it while the tree was read) is left out with what was below it."""
        stack = [root]
        while stack:
            obj = stack.pop()
            if obj is None:
                continue
            try:
                hidden = showing and obj is not root and not obj.getState().contains(self.pyatspi.STATE_SHOWING)
                count = 0 if hidden else obj.childCount
            except Exception:
                continue
            yield obj
            for i in reversed(range(count)):
                try:
                    stack.append(obj.getChildAtIndex(i))
                except Exception:
                    pass

    def _matches_live(self, obj, role, name, showing):
        try:
            return self._matches(obj, role, name, showing)
        except Exception:  # gone since the walk reached it
            return False

    def find_all(self, role=None, name=None, within=None, showing=True):
        """Every object below `within` (the application) with that role name and accessible name
        (a text, or a compiled pattern that must match whole). Hidden ones count only with
        showing=False."""
        root = within or self.app
        return [o for o in self._walk(root, showing) if self._matches_live(o, role, name, showing)]

    def find(self, role=None, name=None, within=None, showing=True, timeout=10):
        """Waits for exactly one matching object and returns it; on timeout the failure carries a
        dump of the tree, also saved beside the screenshots."""
        what = f"{role or 'any role'} {name.pattern if isinstance(name, re.Pattern) else name!r}"

        matches = [0]

        def one():
            found = self.find_all(role, name, within, showing)
            matches[0] = len(found)
            return found[0] if len(found) == 1 else None

        return _wait(f"exactly one {what}", one, timeout,
                     on_timeout=lambda: f"({matches[0]} match) " + self._failure_dump(what))

    def wait_gone(self, role=None, name=None, within=None, timeout=10):
        what = f"{role or 'any role'} {name!r} to go away"
        _wait(what, lambda: not self.find_all(role, name, within), timeout,
              on_timeout=lambda: self._failure_dump(what))

    def wait_for(self, what, predicate, timeout=10):
        return _wait(what, predicate, timeout, on_timeout=lambda: self._failure_dump(what))

    def dump(self, root=None, showing=True):
        """The tree as indented lines of role, name and the notable states."""
        s = self.pyatspi
        notable = [(s.STATE_FOCUSED, "focused"), (s.STATE_FOCUSABLE, "focusable"),
                   (s.STATE_SELECTED, "selected"), (s.STATE_CHECKED, "checked"),
                   (s.STATE_SENSITIVE, None), (s.STATE_SHOWING, None)]
        lines = []

        def visit(obj, depth):
            try:
                states = obj.getState()
                flags = [label for state, label in notable if label and states.contains(state)]
                if not states.contains(s.STATE_SENSITIVE):
                    flags.append("disabled")
                if not states.contains(s.STATE_SHOWING):
                    flags.append("hidden")
                actions = ""
                try:
                    action = obj.queryAction()
                    actions = " actions=" + ",".join(action.getName(i) for i in range(action.nActions))
                except NotImplementedError:
                    pass
                lines.append(f"{'  ' * depth}{_role_name(obj)} {obj.name!r} [{' '.join(flags)}]{actions}")
                if showing and depth and not states.contains(s.STATE_SHOWING):
                    return
                for i in range(obj.childCount):
                    visit(obj.getChildAtIndex(i), depth + 1)
            except Exception as e:
                lines.append(f"{'  ' * depth}(gone: {e})")

        visit(root or self.app, 0)
        return "\n".join(lines)

    def accessibility_faults(self, root=None):
        """What a screen reader would meet wrongly below root (the application): a focusable
        object without a name, an object reported as showing inside one that is not (a hidden
        page, a closed dialog), a label that offers an action, and a figure read twice (a label
        whose text the next object repeats). One line per fault."""
        s = self.pyatspi
        faults = []
        # (object, path of role names, whether an ancestor is hidden, the ancestors' roles)
        stack = [(root or self.app, "", False, ())]
        while stack:
            obj, path, hidden_above, roles = stack.pop()
            try:
                role = _role_name(obj)
                name = obj.name or ""
                states = obj.getState()
                count = obj.childCount
            except Exception:  # gone while the tree changed
                continue
            here = f"{path}/{role}" + (f" {name!r}" if name else "")
            showing = states.contains(s.STATE_SHOWING)
            # Qt's combo box (only in Qt's own file dialog) reports the rows of its closed list
            # as showing whatever fenwa does; the rest of such a dialog is audited.
            if showing and hidden_above and not (role == "list item" and roles[-2:] == ("combo box", "list")):
                faults.append(f"showing inside a hidden parent: {here}")
            if showing and not hidden_above:
                # A blank table cell (a folder's size) is data, not a control without a name.
                if states.contains(s.STATE_FOCUSABLE) and not name.strip() and role != "table cell":
                    faults.append(f"focusable without a name: {here}{self._inside(obj)}")
                if role == "label":
                    try:
                        action = obj.queryAction()
                        pressable = [action.getName(i) for i in range(action.nActions)
                                     if action.getName(i) != "SetFocus"]
                    except NotImplementedError:
                        pressable = []
                    if pressable:
                        faults.append(f"label with actions {pressable}: {here}")
            children = []
            for i in range(count):
                try:
                    children.append(obj.getChildAtIndex(i))
                except Exception:
                    pass
            if showing and not hidden_above:
                faults.extend(self._read_twice(children, here))
            for child in reversed(children):
                if child is not None:
                    stack.append((child, here, hidden_above or not showing, roles + (role,)))
        return faults

    def _inside(self, obj, limit=3):
        """ (holding 'a', 'b') : the first names below an object, to tell which one it is."""
        names = []
        for o in self._walk(obj, showing=True):
            try:
                if o is not obj and o.name:
                    names.append(o.name)
            except Exception:
                pass
            if len(names) >= limit:
                break
        return f" (holding {', '.join(repr(n) for n in names)})" if names else ""

    def _read_twice(self, siblings, path):
        """A label followed by an object whose name starts with the label's text and goes on
        with a figure ("rows" then "rows: 100")."""
        faults = []
        shown = []
        for obj in siblings:
            try:
                if obj is not None and obj.getState().contains(self.pyatspi.STATE_SHOWING):
                    shown.append((_role_name(obj), obj.name or ""))
            except Exception:
                pass
        for (role, name), (next_role, next_name) in zip(shown, shown[1:]):
            words = name.strip()
            if role == "label" and words and next_name != name and next_name.startswith(words) \
                    and re.search(r"\d", next_name[len(words):]):
                faults.append(f"read twice: label {name!r} then {next_role} {next_name!r} in {path}")
        return faults

    def check_accessibility(self, where, root=None):
        """Fails with every fault of accessibility_faults, naming where the journey stood."""
        faults = self.accessibility_faults(root)
        if faults:
            path = os.path.join(self.out_dir, "accessibility-faults.txt")
            with open(path, "a", encoding="utf-8") as f:
                f.write(f"--- {where}\n" + "\n".join(faults) + "\n")
            raise JourneyFailure(f"the accessibility tree at {where} has {len(faults)} faults "
                                 f"(also in {path}):\n" + "\n".join(faults))

    def _failure_dump(self, what):
        text = self.dump()
        path = os.path.join(self.out_dir, "tree-at-failure.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"waiting for {what}\n{text}\n")
        self.screenshot("failure", audit=False)
        return f"the showing tree ({path}):\n{text}"

    # --- acting -------------------------------------------------------------------------------

    def _did(self, what):
        self._actions.append((time.monotonic() * 1000.0, what))

    def press(self, obj_or_role, name=None, **find_args):
        """Runs the first action (press, click, toggle) of an object, found by role and name."""
        obj = self.find(obj_or_role, name, **find_args) if isinstance(obj_or_role, str) else obj_or_role
        self._did(f"press {_role_name(obj)} {obj.name!r}")
        if not obj.getState().contains(self.pyatspi.STATE_SENSITIVE):
            raise JourneyFailure(f"{_role_name(obj)} {obj.name!r} is disabled")
        try:
            action = obj.queryAction()
        except NotImplementedError:
            action = None
        names = [action.getName(i) for i in range(action.nActions)] if action else []
        # Every focusable widget offers SetFocus; a control has an action of its own first.
        if not names or names[0] == "SetFocus":
            raise JourneyFailure(f"{_role_name(obj)} {obj.name!r} is not a control: its actions are "
                                 f"{names or 'none'}\n" + self.dump(obj))
        action.doAction(0)
        return obj

    def type_text(self, obj, text):
        """Replaces the text of an editable object."""
        self._did(f"type into {obj.name!r}")
        editable = obj.queryEditableText()
        editable.setTextContents(text)
        self.wait_for(f"{obj.name!r} to read {text!r}", lambda: self.text(obj) == text)

    def is_enabled(self, obj):
        return obj.getState().contains(self.pyatspi.STATE_SENSITIVE)

    def is_selected(self, obj):
        return obj.getState().contains(self.pyatspi.STATE_SELECTED)

    regex = staticmethod(re.compile)

    def is_checked(self, obj):
        return obj.getState().contains(self.pyatspi.STATE_CHECKED)

    def set_value(self, obj, value):
        self._did(f"set {obj.name!r} to {value}")
        obj.queryValue().currentValue = value

    def text(self, obj):
        """The text of a text object, else its accessible name."""
        try:
            t = obj.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return obj.name

    def focused(self):
        """The object that has keyboard focus, or None."""
        found = [o for o in self._walk(self.app, True)
                 if o.getState().contains(self.pyatspi.STATE_FOCUSED)]
        return found[-1] if found else None

    def focus(self, obj):
        """Gives an object keyboard focus, as a screen reader does."""
        obj.queryComponent().grabFocus()
        self.wait_focused(_role_name(obj), obj.name)

    def wait_focused(self, role, name, timeout=5):
        def on():
            f = self.focused()
            return f is not None and self._matches(f, role, name, False)
        self.wait_for(f"focus on {role} {name!r}", on, timeout)

    def tab_order(self, expected, key="Tab"):
        """Presses Tab (or `key`) once per entry and checks which (role, name) gets focus each time."""
        for role, name in expected:
            self.key(key)
            self.wait_focused(role, name)

    # --- the Tab chain ----------------------------------------------------------------------

    def _extents(self, obj):
        return tuple(obj.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS))

    def _scroll_context(self, obj):
        """The innermost scroll area around obj that scrolls vertically: (its viewport's extents,
        the scroll bar's value and maximum), or None."""
        s = self.pyatspi
        node = obj.parent
        while node is not None and node != self.app:
            try:
                for i in range(node.childCount):
                    part = node.getChildAtIndex(i)
                    for k in range(part.childCount if part is not None else 0):
                        bar = part.getChildAtIndex(k)
                        if bar is not None and _role_name(bar) == "scroll bar" \
                                and bar.getState().contains(s.STATE_VERTICAL) \
                                and bar.getState().contains(s.STATE_SHOWING):
                            value = bar.queryValue()
                            viewport = self._extents(node.getChildAtIndex(0))
                            return viewport, value.currentValue, value.maximumValue
            except Exception:
                pass
            node = node.parent
        return None

    def _grab_raw(self):
        start = time.monotonic() * 1000.0
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], check=True,
                              stdout=subprocess.PIPE, env=self.env).stdout
        self._grabs.append((start, time.monotonic() * 1000.0))
        return data

    @staticmethod
    def _region(raw, extents, margin=2):
        width, height = (int(v) for v in SCREEN.split("x")[:2])
        x, y, w, h = extents
        left, right = max(0, x - margin), min(width, x + w + margin)
        top, bottom = max(0, y - margin), min(height, y + h + margin)
        return b"".join(raw[(row * width + left) * 3:(row * width + right) * 3] for row in range(top, bottom))

    def tab_walk(self, start, limit=150):
        """Gives `start` the focus, then presses Tab until the focus comes back to it. Each stop,
        in order: a dict with the object, its role, name, extents, scroll context and whether its
        focus could be seen (its pixels changed when the focus moved on; None when the page
        scrolled in between, so the pixels say nothing)."""
        self.focus(start)
        self._activate()
        stops = []

        def here():
            f = self.focused()
            return f, (_role_name(f), f.name or "", self._extents(f), f)

        obj, key = here()
        stops.append({"obj": obj, "role": key[0], "name": key[1], "extents": key[2],
                      "scroll": self._scroll_context(obj), "raw": self._grab_raw()})
        first = key
        for _ in range(limit):
            previous = key
            self._did("key Tab")
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Tab"], check=True, env=self.env, timeout=20)
            moved = []

            def next_stop():
                o, k = here()
                if k != previous:
                    moved[:] = [o, k]
                    return True
                return False
            self.wait_for(f"the focus to move on from {previous[0]} {previous[1]!r}", next_stop, timeout=5)
            obj, key = moved
            raw = self._grab_raw()
            before = stops[-1]
            scroll = self._scroll_context(before["obj"])
            if scroll == before["scroll"] and self._extents(before["obj"]) == before["extents"]:
                before["visible"] = self._region(before["raw"], before["extents"]) != self._region(raw, before["extents"])
            else:
                before["visible"] = None
            if key[3] == first[3]:
                break
            stops.append({"obj": obj, "role": key[0], "name": key[1], "extents": key[2],
                          "scroll": self._scroll_context(obj), "raw": raw})
        else:
            raise JourneyFailure(f"Tab did not come back to {first[0]} {first[1]!r} within {limit} stops")
        for stop in stops:
            stop.pop("raw", None)
        return stops

    def tab_faults(self, stops, column_edge):
        """What is wrong with a walk of the Tab chain: a stop without a name, a stop that holds
        other stops (a scroll area, a container), a stop whose focus cannot be seen, and a stop
        that comes before the one it follows in the reading order: above it (unless it starts a
        column to its right), or left of it in the same row, in its column (left of `column_edge`
        is the sidebar, read first), with the page's scrolling taken out."""
        faults = []

        def label(stop):
            return f"{stop['role']} {stop['name']!r}"
        for stop in stops:
            if not stop["name"].strip():
                faults.append(f"a Tab stop without a name: {stop['role']} at {stop['extents']}")
            if stop.get("visible") is False:
                faults.append(f"the focus on {label(stop)} cannot be seen")
        ancestors = {}
        for stop in stops:
            chain, node = [], stop["obj"].parent
            while node is not None and node != self.app:
                chain.append(node)
                node = node.parent
            ancestors[id(stop)] = chain
        for holder in stops:
            for other in stops:
                if other is not holder and any(a == holder["obj"] for a in ancestors[id(other)]):
                    faults.append(f"{label(holder)} is a Tab stop that holds another, {label(other)}")
                    break

        def column(stop):
            x, _y, w, _h = stop["extents"]
            return 0 if x + w / 2 < column_edge else 1

        def placed(stop, context):
            """The stop's rectangle in the page as it would be unscrolled: inside the scrolled
            area `context` (a viewport and its scroll bar's maximum) by its own scroll position,
            below it after all of that area's content."""
            x, y, w, h = stop["extents"]
            if context is None:
                return x, y, w, h
            viewport, maximum = context
            if stop["scroll"] and stop["scroll"][0] == viewport:
                return x, y + stop["scroll"][1], w, h
            vx, vy, vw, vh = viewport
            if y + h / 2 >= vy + vh:
                return x, y + maximum, w, h
            return x, y, w, h
        for a, b in zip(stops, stops[1:]):
            if column(b) < column(a):
                faults.append(f"Tab goes back to the sidebar from {label(a)} to {label(b)}")
                continue
            if column(b) > column(a):
                continue
            scrolled = b["scroll"] or a["scroll"]
            context = (scrolled[0], scrolled[2]) if scrolled else None
            ax, ay, aw, ah = placed(a, context)
            bx, by, bw, bh = placed(b, context)
            # Up into a column wholly to the right (a card's side column, a close button at the
            # top of a card's right edge) reads on: only up or back to the left goes back.
            above = by + bh <= ay + 1 and bx < ax + aw - 1
            same_row = by < ay + ah and ay < by + bh
            if above or (same_row and bx + bw <= ax + 1):
                faults.append(f"Tab goes from {label(a)} at {a['extents']} back to {label(b)} at {b['extents']}")
        return faults

    def _main_xwindow(self):
        """The X window of fenwa's main window: the largest visible one of the process."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                             env=self.env, stdout=subprocess.PIPE, text=True).stdout.split()
        best, best_area = None, 0
        for wid in out:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=self.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            values = dict(line.split("=", 1) for line in geometry.split())
            area = int(values.get("WIDTH", 0)) * int(values.get("HEIGHT", 0))
            if area > best_area:
                best, best_area = wid, area
        return best if best_area >= 900 * 640 else None

    def _activate(self):
        if not self._xwindow:
            self._xwindow = self.wait_for("the main X window of fenwa", self._main_xwindow, timeout=20)
        subprocess.run(["xdotool", "windowactivate", "--sync", self._xwindow], check=True, env=self.env,
                       stdout=subprocess.DEVNULL, timeout=20)
        # The window manager may report the window active before the X input focus is back on it
        # (a dialog that just closed): keys sent before then are lost.
        self.wait_for("the X input focus on fenwa's window", lambda: subprocess.run(
            ["xdotool", "getwindowfocus"], env=self.env, stdout=subprocess.PIPE, text=True).stdout.strip()
            == self._xwindow)
        return self._xwindow

    def key(self, *keys):
        """Key presses through the X server to the activated window (xdotool names: "ctrl+2",
        "Tab", "Return")."""
        self._activate()
        self._did(f"key {' '.join(keys)}")
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, env=self.env, timeout=20)

    def key_in(self, title, *keys):
        """Key presses to fenwa's window of the given title (a dialog over the main window)."""
        def window():
            # --all: xdotool's search matches any one condition unless told otherwise (every window of the pid).
            out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                                  "^" + re.escape(title) + "$"], env=self.env, stdout=subprocess.PIPE, text=True)
            return out.stdout.split()[0] if out.stdout.split() else None
        wid = self.wait_for(f"the X window {title!r}", window)
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True, env=self.env,
                       stdout=subprocess.DEVNULL, timeout=20)
        # The input focus may sit on a window inside the dialog's frame: it only must have left the main window.
        self._xwindow = self._xwindow or self._main_xwindow()
        self.wait_for(f"the X input focus off the main window", lambda: subprocess.run(
            ["xdotool", "getwindowfocus"], env=self.env, stdout=subprocess.PIPE, text=True).stdout.strip()
            not in ("", self._xwindow))
        self._did(f"key {' '.join(keys)} in {title!r}")
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, env=self.env, timeout=20)

    def resize(self, width, height):
        """Resizes the window and waits until the accessibility tree reports the new size."""
        self._did(f"resize to {width} x {height}")
        subprocess.run(["xdotool", "windowsize", "--sync", self._activate(), str(width), str(height)],
                       check=True, env=self.env, timeout=20)

        def sized():
            w, h = self.window.queryComponent().getSize()
            return (w, h) == (width, height)
        self.wait_for(f"the window at {width} x {height}", sized)

    def resize_request(self, width, height):
        """Asks for a size the window may refuse or clamp; returns the size it then has."""
        before = self.window.queryComponent().getSize()
        subprocess.run(["xdotool", "windowsize", self._activate(), str(width), str(height)],
                       check=True, env=self.env, timeout=20)
        return self.wait_for(f"the window to change from {before[0]} x {before[1]}",
                             lambda: (size := self.window.queryComponent().getSize()) != before and size)

    # --- pictures and stalls ------------------------------------------------------------------

    def screenshot(self, label, stable_timeout=5, audit=True):
        """Saves the whole screen as NN-label.png under build/journeys/<journey>/ once two captures
        in a row are the same (animations have settled), then, with `audit`, fails on what a
        screen reader would meet wrongly in the tree as it stands (check_accessibility)."""
        self._shots += 1
        path = os.path.join(self.out_dir, f"{self._shots:02d}-{label}.png")
        grab_start = time.monotonic() * 1000.0
        previous = None
        deadline = time.monotonic() + stable_timeout
        while True:
            current = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                                     stdout=subprocess.PIPE, env=self.env).stdout
            if current == previous or time.monotonic() >= deadline:
                break
            previous = current
        self._grabs.append((grab_start, time.monotonic() * 1000.0))
        subprocess.run(["convert", "ppm:-", path], input=current, check=True, env=self.env)
        if audit and self._audits:
            started = time.monotonic()
            self.check_accessibility(f"the screenshot {os.path.basename(path)}")
            print(f"audit {label}: {time.monotonic() - started:.2f} s")
        return path

    def _stall_lines(self):
        try:
            with open(self.stall_log, encoding="ascii") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def stall_mark(self):
        """A point in time to measure stalls from."""
        if not any(line.startswith("start ") for line in self._stall_lines()):
            raise JourneyFailure("the stall probe of fenwa is not running")
        return time.monotonic() * 1000.0

    def longest_stall(self, since):
        """The longest time (ms) fenwa held its event loop, in a gap that ended after `since`:
        the gap less the part in which its thread, or the X server it paints through, or Qt's fill
        helpers it waited for, was ready but the machine ran other work (in a virtual machine, the
        time the host took from the thread's CPU included).
        Waits until the probe has written a line past now, so a stall still going on counts.
        Gaps that overlap one of the harness's own screen captures are left out: those hold the
        X server, not fenwa."""
        now = time.monotonic() * 1000.0

        def ours(t, gap):
            return any(t - gap < end and t > start for start, end in self._grabs)
        self._longest_at = None
        raw = []  # whole gaps, for the report

        def gaps():
            out = []
            raw.clear()
            reached = False
            for line in self._stall_lines():
                fields = line.split()
                if fields[0] == "start":
                    continue
                t, gap, waited, ran = (float(x) for x in fields)
                if t >= since and not ours(t, gap):
                    out.append(gap - waited)
                    if gap - waited >= max(out):
                        self._longest_at = t
                        self._longest_ran = ran
                    if not raw or gap > max(raw):
                        raw.append(gap)
                reached = reached or t >= now
            return [0.0, *out] if reached else None
        held = max(self.wait_for("the stall probe to report", gaps, timeout=10))
        self._longest_gap = max(raw, default=0.0)
        return held

    def check_stalls(self, since, phase, limit=STALL_LIMIT_MS):
        longest = self.longest_stall(since)
        print(f"longest event-loop stall during {phase}: {longest:.0f} ms "
              f"(longest gap {self._longest_gap:.0f} ms, waits for a busy machine's CPU included)")
        if longest > limit and SANITIZED:
            print(f"not judged: a sanitizer build (limit {limit:.0f} ms)")
        elif longest > limit:
            end = self._longest_at
            before = [what for t, what in self._actions if t <= end]
            raise JourneyFailure(f"the event loop stalled {longest:.0f} ms during {phase} "
                                 f"(limit {limit:.0f} ms; it ran {self._longest_ran:.0f} ms of it and slept "
                                 f"the rest: a file, a lock or a peer), {(end - longest - since) / 1000:.1f} s in, "
                                 f"after: {before[-1] if before else 'nothing yet'}")
        return longest

    # --- file dialogs -------------------------------------------------------------------------

    def choose_file(self, path, button="Open", timeout=10, title=None):
        """Answers Qt's own file dialog: types the path into its file-name field and presses
        `button`. `title` names the file dialog when another dialog is open beneath it."""
        dialog = self.find("dialog", title, timeout=timeout)
        field = self.find("text", re.compile(r"File name:?"), within=dialog)
        if self._audits:
            self.check_accessibility(f"the file dialog {dialog.name!r}")
        # Typed as a user types, into the focused field: without the focus, Qt's dialog writes the
        # name of the file it selects for a typed path back over the field.
        self.focus(field)
        self.type_text(field, path)
        self.press("push button", button, within=dialog)
        self.wait_gone("dialog", dialog.name, timeout=timeout)

    def cleanup(self):
        self.kill()
        if self.log:
            self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def _display_server_pid(env):
    """The X server's process id, from its lock file; empty when unknown."""
    number = env.get("DISPLAY", "").lstrip(":").split(".")[0]
    try:
        with open(f"/tmp/.X{number}-lock", encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return ""


def _start_session_services(env, out_dir):
    """The accessibility bus and a window manager for the session this process runs in."""
    log = open(os.path.join(out_dir, "session.log"), "w", encoding="utf-8")
    procs = [subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                              stdout=log, stderr=subprocess.STDOUT, start_new_session=True)]
    # The accessibility bus address is published on the session bus once the launcher is up.
    _wait("the accessibility bus", lambda: subprocess.run(
        ["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
        timeout=20, interval=0.1)
    openbox = subprocess.Popen(["openbox"], env=env, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    procs.append(openbox)

    def managed():
        if openbox.poll() is not None:
            log.flush()
            with open(log.name, encoding="utf-8", errors="replace") as f:
                raise JourneyFailure(f"openbox ended with {openbox.returncode} on DISPLAY "
                                     f"{env.get('DISPLAY')}:\n{f.read()}")
        return b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, env=env).stdout
    deadline = time.monotonic() + 20
    while not managed():
        if time.monotonic() > deadline:
            raise JourneyFailure("the window manager did not start within 20 s")
        time.sleep(0.1)
    return procs


def run_journey(name, main):
    """The entry point of a journey script."""
    if os.environ.get(INSIDE) != "1":
        env = dict(os.environ, **{INSIDE: "1"})
        env.pop("QT_QPA_PLATFORM", None)
        # -noreset: by default the server resets when its last client leaves, and a client still
        # connecting then (openbox while the harness's xprop ends) is turned away.
        cmd = ["xvfb-run", "-a", "-s", f"-noreset -screen 0 {SCREEN}", "dbus-run-session", "--",
               "/usr/bin/python3", os.path.abspath(sys.argv[0]), *sys.argv[1:]]
        sys.exit(subprocess.run(cmd, env=env).returncode)

    started = time.monotonic()
    j = Journey(name)
    code = 1
    services = []
    try:
        services = _start_session_services(os.environ, j.out_dir)
        import pyatspi  # after the accessibility bus is up
        j.pyatspi = pyatspi
        main(j)
        code = 0
    except Exception:
        traceback.print_exc()
    finally:
        j.cleanup()
        for p in reversed(services):
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            p.wait()
    elapsed = time.monotonic() - started
    print(f"journey {name}: {'passed' if code == 0 else 'FAILED'} in {elapsed:.1f} s; "
          f"screenshots in {j.out_dir}")
    sys.exit(code)
