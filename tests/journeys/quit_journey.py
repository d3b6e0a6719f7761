#!/usr/bin/python3
"""Quitting during a run: a file above the frame limit is compressed in 400 MB chunks; once its
working folder is there the window is closed and "Quit Anyway" pressed. The quit ends the process
within the quit grace, without waiting for the chunk that compresses, and leaves no working folder,
staged output or output behind."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compress_journey import choose  # noqa: E402
from journey import JourneyFailure, run_journey  # noqa: E402
from pipeline_steps import run_pipeline  # noqa: E402

INPUT_MB = 520  # above the 500 MB frame limit: compressed in chunks
QUIT_GRACE_S = 2.0  # kQuitWriteGraceMs
QUESTION = "Quit Fenwa?"
OWNED = re.compile(r"^(?:\.fenwa-|fenwa_[a-z]+_)(\d+)-[0-9a-f]{12}")


def write_random_csv(path, mb):
    """About mb MB of CSV whose values are random: slow to compress, so the run is still in its
    first chunk when the quit comes."""
    with open(path, "wb") as f:
        f.write(b"id,token,reading\n")
        written = row = 0
        while written < mb * 1024 * 1024:
            lines = []
            block = os.urandom(16 * 4096).hex()
            for i in range(4096):
                lines.append(f"{row + i},{block[32 * i:32 * i + 32]},{(row + i) * 7919 % 100003 / 7.0:.4f}\n")
            row += 4096
            data = "".join(lines).encode()
            f.write(data)
            written += len(data)


def owned_by(folder, pid):
    """The staged outputs and working folders of that process in the folder."""
    if not os.path.isdir(folder):
        return []
    return [n for n in os.listdir(folder) if (m := OWNED.match(n)) and int(m.group(1)) == pid]


def main(j):
    temp = os.path.join(j.home, "tmp")
    os.makedirs(temp)
    j.env["TMPDIR"] = temp
    inputs = os.path.join(j.home, "inputs")
    os.makedirs(inputs)
    source = os.path.join(inputs, "big.csv")
    write_random_csv(source, INPUT_MB)
    j.plant_preferences({"fenwa_terms_version": 2})
    j.launch()
    pid = j.proc.pid
    choose(j, source)
    run_pipeline(j, "Compress")
    chunks = j.wait_for("the run's working folder", lambda: [n for n in owned_by(temp, pid) if n.startswith("fenwa_chunks_")],
                        timeout=120)
    j.close_window()
    ask = j.find("dialog", QUESTION)
    j.find("label", re.compile(r"Compression is running\..*", re.S), within=ask)
    working = os.listdir(os.path.join(temp, chunks[0]))
    j.press("push button", "Quit Anyway", within=ask)  # not the default: Enter cancels (tests/host/window_tray_test.sh)
    pressed = time.monotonic()
    code = j.wait_exit(30)
    took = time.monotonic() - pressed
    print(f"quit {took:.1f} s after Quit Anyway, during the chunks' compression (done so far: {working or 'none'})")
    if code != 0:
        raise JourneyFailure(f"fenwa ended with {code} after Quit Anyway")
    if took > QUIT_GRACE_S + 1.0:
        raise JourneyFailure(f"fenwa ended {took:.1f} s after Quit Anyway, past the quit grace")

    output = os.path.join(j.home, "Downloads")
    left = [os.path.join(temp, n) for n in owned_by(temp, pid)] + [os.path.join(output, n) for n in owned_by(output, pid)]
    left += [os.path.join(inputs, n) for n in owned_by(inputs, pid)]
    if left:
        raise JourneyFailure(f"the quit left {left}")
    if os.path.isdir(output) and any(n.startswith("big.csv") for n in os.listdir(output)):
        raise JourneyFailure(f"the run finished before the quit ({os.listdir(output)}): the input is too small")


if __name__ == "__main__":
    run_journey("quit", main)
