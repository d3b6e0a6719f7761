#!/usr/bin/python3
"""The Decompress section from the screen alone: a ".zl" made by the compress card and a damaged
copy of it added through the file dialog and restored by the queue: one row done with the file
byte-identical, one row with its error; then more files added while the queue is idle, and
"Clear all" back to the drop zone; in both brightnesses."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from compress_journey import ZONE, choose, run_card, write_csv, find_output  # noqa: E402

QUEUE_ZONE = "Drop .zl files here. or click to browse — multiple files supported"


def make_frame(j, source):
    """A frame made by the compress card, as a user would."""
    choose(j, source)
    j.find("label", "Ready to compress")
    run_card(j, "compression", 60)
    return find_output(j.home, os.path.basename(source) + ".zl")


def open_section(j):
    j.press("page tab", "Decompress")
    j.find("label", "Decompress")
    j.find("push button", QUEUE_ZONE)


def add_through_dialog(j, button, paths):
    j.press("push button", button)
    j.choose_file(" ".join(f'"{p}"' for p in paths))


def main(j):
    for folder in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, folder), exist_ok=True)
    source = os.path.join(j.home, "weather.csv")
    write_csv(source, 20000)
    j.plant_preferences({"fenwa_terms_version": 2})
    j.launch()
    frame = make_frame(j, source)

    work = os.path.join(j.home, "restore")
    os.makedirs(work)
    good = os.path.join(work, "weather.csv.zl")
    shutil.copy(frame, good)
    damaged = os.path.join(work, "broken.csv.zl")
    with open(frame, "rb") as f:
        data = bytearray(f.read())
    data[:8] = b"\0" * 8
    with open(damaged, "wb") as f:
        f.write(data[: len(data) // 2])

    open_section(j)
    j.find("label", ".zl / .czl only · restored beside each file")
    j.screenshot("light-idle")
    mark = j.stall_mark()
    add_through_dialog(j, QUEUE_ZONE, [good, damaged])
    j.find("label", "1 done", timeout=30)
    j.find("label", "1 error", timeout=30)
    j.check_stalls(mark, "the queue of two files")
    j.find("list item", j.regex(r"weather\.csv\.zl, .*, done → .*"))
    j.find("list item", j.regex(r"broken\.csv\.zl, .*, .+"))
    reveal = j.find("push button", "Show in Finder")  # the done row's folder button, a real control
    if not j.is_enabled(reveal):
        raise JourneyFailure("the done row's Show in Finder button is disabled")
    with open(source, "rb") as a, open(os.path.join(work, "weather.csv"), "rb") as b:
        if a.read() != b.read():
            raise JourneyFailure("the queue restored other bytes than the input")
    if os.path.exists(os.path.join(work, "broken.csv")):
        raise JourneyFailure("the failed item left a file under its output name")
    if [n for n in os.listdir(work) if n.startswith(".fenwa-")]:
        raise JourneyFailure(f"staged files were left: {os.listdir(work)}")
    j.screenshot("light-queue")

    # Another file while idle runs at once; the counts follow.
    again = os.path.join(work, "again.csv.zl")
    shutil.copy(frame, again)
    add_through_dialog(j, "Add files", [again])
    j.find("label", "2 done", timeout=30)
    j.wait_for("a folder button on each done row", lambda: len(j.find_all("push button", "Show in Finder")) == 2)
    j.screenshot("light-queue-three")
    clear = j.find("push button", "Clear all")
    j.press(clear)
    j.find("push button", QUEUE_ZONE)
    j.quit()

    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "dark"})
    j.launch()
    open_section(j)
    j.screenshot("dark-idle")
    add_through_dialog(j, QUEUE_ZONE, [again, damaged])
    j.find("label", "1 error", timeout=30)
    j.find("label", "1 done", timeout=30)
    j.screenshot("dark-queue")
    j.quit()


if __name__ == "__main__":
    run_journey("decompress", main)
