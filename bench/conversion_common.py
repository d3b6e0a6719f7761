"""What the conversion benches share: the cost of one process run to its end, and the uniform CSV rows."""
import os
import subprocess
import time


def measure(cmd):
    """Wall seconds, peak RSS in MiB and CPU seconds of cmd; exits naming cmd when it fails.

    The peak is the child's own (wait4): a child forked from a large parent counts the parent's pages
    until it executes, so a bench keeps its own process small and generates large inputs in another.
    """
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.monotonic() - start
    err = p.stderr.read().decode()
    if status != 0:
        raise SystemExit(f"{' '.join(cmd[:3])} failed: {err[-2000:]}")
    return elapsed, usage.ru_maxrss // 1024, usage.ru_utime + usage.ru_stime


UNIFORM_HEADER = b"id,amount,name,flag,day,note\n"


def uniform_csv_block():
    """20,000 rows alike in shape: integers, floats, short names, booleans, dates and a quoted note."""
    return "".join(f"{i * 7919 % 1000003},{i * 0.25:.2f},name {i % 977},{'true' if i % 3 else 'false'},"
                   f"2024-0{1 + i % 9}-1{i % 10},\"quoted, {i}\"\n" for i in range(20000)).encode()
