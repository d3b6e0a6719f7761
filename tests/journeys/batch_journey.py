#!/usr/bin/python3
"""The batch page from the screen alone: a folder of CSV files picked through the folder dialog,
the plan dialog, a compress run to its result card, every ".zl" decoded by the openzl bindings to
its original, a run of fifty files cancelled part way, and the page's faces in both brightnesses."""

import csv
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
FILES = 4
CANCEL_FILES = 50


def write_inputs(folder, count=FILES, rows=400):
    os.makedirs(folder)
    paths = []
    for n in range(count):
        path = os.path.join(folder, f"sales_{n}.csv")
        with open(path, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(["id", "region", "amount"])
            for i in range(rows + 150 * n):
                w.writerow([i, ("north", "south", "east")[i % 3], f"{i * 1.25:.2f}"])
        paths.append(path)
    return paths


def choose_folder(j, path):
    dialog = j.find("dialog")
    field = j.find("text", re.compile(r"(File name|Directory):?"), within=dialog)
    j.type_text(field, path)
    j.press("push button", "Choose", within=dialog)
    j.wait_gone("dialog", dialog.name)


def outputs(home):
    found = []
    for root, _dirs, files in os.walk(home):
        found += [os.path.join(root, f) for f in files if f.endswith(".csv.zl")]
    return sorted(found)


def check_decodes(inputs, frames):
    if len(frames) != len(inputs):
        raise JourneyFailure(f"expected {len(inputs)} .zl files, found {frames}")
    originals = {os.path.basename(p) + ".zl": p for p in inputs}
    for frame in frames:
        decoded = subprocess.run([PEER_PYTHON, os.path.join(SOURCE_DIR, "tests", "peers", "openzl_decode.py"), frame],
                                 capture_output=True, text=True, timeout=120)
        if decoded.returncode != 0:
            raise JourneyFailure(f"the openzl bindings could not decode {frame}: {decoded.stderr}")
        with open(originals[os.path.basename(frame)], "rb") as a, open(frame + ".out", "rb") as b:
            if a.read() != b.read():
                raise JourneyFailure(f"{frame} decoded to other bytes than its original")
        os.remove(frame + ".out")


def run_batch(j, folder, shade):
    j.press("page tab", "Batch")
    j.find("label", "Files must be the same format  ·  Max 500 files  ·  Max 50 GB total")
    j.screenshot(f"{shade}-empty")
    j.press("push button", "Pick folder")
    choose_folder(j, folder)
    j.find("label", "exports")
    run = j.find("push button", f"Run Compress on {FILES} files")
    j.screenshot(f"{shade}-chosen")
    j.press(run)
    dialog = j.find("dialog", "Run batch?")
    j.find("label", "Compress each file with OpenZL → .zl", within=dialog)
    j.screenshot(f"{shade}-plan")
    mark = j.stall_mark()
    j.press("push button", f"Run {FILES} files", within=dialog)
    j.find("label", f"{FILES} done · 0 errors · 0 skipped", timeout=60)
    j.check_stalls(mark, "running the batch")
    j.find("label", f"{FILES}/{FILES} files done")  # the result card's header
    j.screenshot(f"{shade}-done")


def cancel_batch(j, folder):
    """Cancelled part way, the page says so and how many files were done; the file it stopped
    reads as cancelled and those it never reached as not run, not as files still waiting."""
    j.press("push button", "Pick folder")
    choose_folder(j, folder)
    j.press("push button", f"Run Compress on {CANCEL_FILES} files")
    dialog = j.find("dialog", "Run batch?")
    j.press("push button", f"Run {CANCEL_FILES} files", within=dialog)
    j.wait_for("the third file reached", lambda: any(
        int(re.match(r"Processing (\d+)", label.name).group(1)) >= 3
        for label in j.find_all("label", re.compile(r"Processing \d+ of 50…"))), timeout=60)
    j.press("push button", "Cancel")
    summary = j.find("label", re.compile(r"Batch cancelled · \d+ of 50 files done"), timeout=60)
    done = int(re.match(r"Batch cancelled · (\d+)", summary.name).group(1))
    rows = [item.name for item in j.find_all("list item", within=j.find("list", "Batch files"), showing=False)]
    outcomes = {"done": 0, "Cancelled": 0, "Not run": 0}
    for row in rows:
        if row.endswith("  Cancelled"):
            outcomes["Cancelled"] += 1
        elif row.endswith("  Not run"):
            outcomes["Not run"] += 1
        elif "×" in row:
            outcomes["done"] += 1
    if len(rows) != CANCEL_FILES or outcomes["done"] != done or outcomes["Cancelled"] > 1 \
            or sum(outcomes.values()) != CANCEL_FILES:
        raise JourneyFailure(f"after a cancel with {done} files done the rows read {outcomes}: {rows}")
    print(f"after the cancel: {outcomes}")
    # The first file not done in view: the wheel over the list until its row shows.
    items = j.find_all("list item", within=j.find("list", "Batch files"), showing=False)
    first = next(item for item in items if "×" not in item.name)
    box = j.find("list", "Batch files").queryComponent().getExtents(j.pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + 60)], check=True, env=j.env)
    for _ in range(80):
        if first.getState().contains(j.pyatspi.STATE_SHOWING):
            break
        subprocess.run(["xdotool", "click", "5"], check=True, env=j.env, timeout=20)
    subprocess.run(["xdotool", "click", "--repeat", "2", "5"], check=True, env=j.env, timeout=20)
    j.screenshot("light-cancelled")
    j.press("push button", "Start fresh")
    j.find("push button", "Pick folder")


def main(j):
    j.plant_preferences({"fenwa_terms_version": 2})
    for sub in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, sub), exist_ok=True)
    folder = os.path.join(j.home, "exports")
    inputs = write_inputs(folder)
    j.launch()
    run_batch(j, folder, "light")
    check_decodes(inputs, outputs(j.home))
    # "Start fresh" brings the empty panel back.
    j.press("push button", "Start fresh")
    j.find("push button", "Pick folder")
    for frame in outputs(j.home):
        os.remove(frame)
    many = os.path.join(j.home, "many")
    write_inputs(many, CANCEL_FILES, rows=50000)
    cancel_batch(j, many)
    j.quit()
    for frame in outputs(j.home):
        os.remove(frame)

    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "dark"})
    j.launch()
    run_batch(j, folder, "dark")
    check_decodes(inputs, outputs(j.home))
    j.quit()


if __name__ == "__main__":
    run_journey("batch", main)
