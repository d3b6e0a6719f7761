#!/usr/bin/python3
"""Start-up of fenwa beside a bare Qt window (bench_bare_window), measured in the same rounds,
alternating which goes first: startup_bench.py [rounds].

For each start the X server reports (XDamage) when the program's main window first gets content
painted after it was mapped; the time counts from the moment the process was spawned. fenwa starts
as a returning user (the terms accepted) in a fresh HOME, with a window manager and a tray, and
writes its event-loop gaps (FENWA_STALL_PROBE); the longest in its first 3 s is reported too.
Prints each round, then the median first content of each, their ratio and the median of the
per-round ratios, and the longest stall. Runs itself under xvfb-run and dbus-run-session.
"""
import ctypes
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = os.environ.get("FENWA_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
INSIDE = "FENWA_STARTUP_BENCH_SESSION"
WATCH_S = 3.0  # how long each fenwa start is watched for stalls

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "host"))
from xlib import (CREATE_NOTIFY, MAP_NOTIFY, STRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_NOTIFY_MASK,  # noqa: E402
                  cardinal_property, next_event, x)

xd = ctypes.cdll.LoadLibrary("libXdamage.so.1")
xd.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
xd.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xd.XDamageCreate.restype = ctypes.c_ulong
DAMAGE_REPORT_RAW_RECTANGLES = 0


class Rect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class DamageNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong), ("area", Rect),
                ("geometry", Rect)]


class Screen:
    """The X connection that watches new top-level windows and the paints into them."""

    def __init__(self):
        self.d = x.XOpenDisplay(None)
        if not self.d:
            raise SystemExit("no X display")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not xd.XDamageQueryExtension(self.d, ctypes.byref(base), ctypes.byref(error)):
            raise SystemExit("the X server has no DAMAGE extension")
        self.damage_event = base.value + 0  # XDamageNotify
        self.root = x.XDefaultRootWindow(self.d)
        self.pid_atom = x.XInternAtom(self.d, b"_NET_WM_PID", 0)
        x.XSelectInput(self.d, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.d, 0)

    def first_content(self, pid, start, timeout=30.0):
        """Seconds from start until the first paint of pid's main window after it was mapped."""
        sizes, mapped = {}, set()
        fd = x.XConnectionNumber(self.d)
        deadline = start + timeout
        while time.monotonic() < deadline:
            while x.XPending(self.d):
                e = next_event(self.d)
                now = time.monotonic()
                if e.type == CREATE_NOTIFY and e.create.parent == self.root:
                    # Watched from its creation, before anything can be drawn into it.
                    sizes[e.create.window] = e.create.width
                    xd.XDamageCreate(self.d, e.create.window, DAMAGE_REPORT_RAW_RECTANGLES)
                    x.XSelectInput(self.d, e.create.window, STRUCTURE_NOTIFY_MASK)
                elif e.type == MAP_NOTIFY and e.map.event == e.map.window:
                    if cardinal_property(self.d, e.map.window, self.pid_atom) == pid:
                        mapped.add(e.map.window)
                elif e.type == self.damage_event:
                    damage = ctypes.cast(ctypes.byref(e), ctypes.POINTER(DamageNotify)).contents
                    if damage.drawable in mapped and damage.geometry.width >= 500:  # not the tray icon
                        return now - start
            select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        raise SystemExit(f"no content within {timeout:.0f} s")

    def drain(self):
        while x.XPending(self.d):
            next_event(self.d)


def fresh_user(root, terms_accepted):
    home = tempfile.mkdtemp(dir=root)
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    for key, sub in {"XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache",
                     "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "run"}.items():
        env[key] = os.path.join(home, sub)
        os.makedirs(env[key], mode=0o700)
    env["HOME"] = home
    if terms_accepted:
        os.makedirs(os.path.join(env["XDG_DATA_HOME"], "fenwa"))
        with open(os.path.join(env["XDG_DATA_HOME"], "fenwa", "fenwa_preferences.json"), "w") as f:
            json.dump({"fenwa_terms_version": 2}, f)
    return home, env


def longest_stall(path, start, until):
    """The longest gap, and the longest gap less the time the thread waited for a CPU, that ended
    between start and until (monotonic seconds)."""
    longest, held = 0.0, 0.0
    try:
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) != 4 or fields[0] == "start":
                    continue
                t, gap, waited = float(fields[0]) / 1000, float(fields[1]), float(fields[2])
                if start <= t <= until:
                    longest, held = max(longest, gap), max(held, gap - waited)
    except FileNotFoundError:
        pass
    return longest, held


def run_once(screen, work, program):
    fenwa = program == "fenwa"
    home, env = fresh_user(work, terms_accepted=fenwa)
    stall_log = os.path.join(home, "stall.log")
    if fenwa:
        env["FENWA_STALL_PROBE"] = stall_log
        command = [os.path.join(BUILD_DIR, "fenwa")]
    else:
        command = [os.path.join(BUILD_DIR, "bench", "bench_bare_window")]
    screen.drain()
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        content = screen.first_content(proc.pid, start)
        stall = (0.0, 0.0)
        if fenwa:
            time.sleep(max(0.0, start + WATCH_S + 0.3 - time.monotonic()))
            stall = longest_stall(stall_log, start, start + WATCH_S)
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return content * 1000, stall


def bench(rounds):
    screen = Screen()
    work = tempfile.mkdtemp(prefix="fenwa_bench_startup_")
    bare, fenwa, ratios, stalls, held = [], [], [], [], []
    try:
        run_once(screen, work, "bare")  # the libraries in the page cache for both
        run_once(screen, work, "fenwa")
        for i in range(rounds):
            order = ("bare", "fenwa") if i % 2 == 0 else ("fenwa", "bare")
            got = {}
            for program in order:
                got[program] = run_once(screen, work, program)
            b, (f, (gap, gap_held)) = got["bare"][0], got["fenwa"]
            bare.append(b)
            fenwa.append(f)
            ratios.append(f / b)
            stalls.append(gap)
            held.append(gap_held)
            print(f"round {i + 1:2}: bare {b:6.0f} ms  fenwa {f:6.0f} ms  ratio {f / b:5.2f}x  "
                  f"longest stall {gap:4.0f} ms ({gap_held:4.0f} ms held)", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    mb, mf = statistics.median(bare), statistics.median(fenwa)
    print(f"first content, median of {rounds}: bare Qt window {mb:.0f} ms, fenwa {mf:.0f} ms, "
          f"ratio {mf / mb:.2f}x (median per round {statistics.median(ratios):.2f}x; goal 1.5x)")
    print(f"longest event-loop stall of fenwa in its first {WATCH_S:.0f} s: {max(stalls):.0f} ms "
          f"(median {statistics.median(stalls):.0f} ms; less the time it waited for a CPU: max "
          f"{max(held):.0f} ms, median {statistics.median(held):.0f} ms; goal 100 ms)")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    if os.environ.get(INSIDE) != "1":
        env = dict(os.environ, **{INSIDE: "1"})
        env.pop("QT_QPA_PLATFORM", None)
        os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-noreset -screen 0 1600x1000x24", "dbus-run-session", "--",
                                sys.executable, os.path.abspath(__file__), str(rounds)], env)
    helpers = [subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    if shutil.which("trayer"):
        helpers.append(subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                         "--width", "120", "--heighttype", "pixel", "--height", "32"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(1.0)
    try:
        bench(rounds)
    finally:
        for helper in helpers:
            helper.kill()
            helper.wait()


if __name__ == "__main__":
    main()
