#!/usr/bin/python3
"""The compress card of the pipeline page from the screen alone: the terms, a CSV chosen through the file dialog,
compressed and proven, its ".zl" decoded by the openzl bindings to the same bytes, then restored
through the same card; the card in both brightnesses, two palettes and the window's widths.

With FENWA_COMPRESS_JOURNEY_MB=<n> the input is n MB and the journey only checks that the window
never stalls while it is compressed and verified (the slow variant)."""

import csv
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from pipeline_steps import run_pipeline  # noqa: E402
from shell_journey import accept_terms  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
ZONE = "Drop file to compress. or .zl / .czl to decompress"
LARGE_MB = int(os.environ.get("FENWA_COMPRESS_JOURNEY_MB", "0"))


def write_csv(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(["id", "city", "temperature", "note"])
        for i in range(rows):
            w.writerow([i, f"city {i % 97}", f"{(i * 7) % 400 / 10:.1f}", "steady" if i % 3 else "gusty"])


def write_large(path, mb):
    """About mb MB of CSV, written in blocks so that making it stays quick."""
    block = []
    for i in range(20000):
        block.append(f"{i},city {i % 97},{(i * 7) % 400 / 10:.1f},{'steady' if i % 3 else 'gusty'}\n")
    block = "".join(block).encode()
    with open(path, "wb") as f:
        f.write(b"id,city,temperature,note\n")
        written = 0
        while written < mb * 1024 * 1024:
            f.write(block)
            written += len(block)


def find_output(home, name):
    for root, _dirs, files in os.walk(home):
        if name in files:
            return os.path.join(root, name)
    raise JourneyFailure(f"no {name} under the home folder")


def restored_copy(home):
    """The restored input in the output folder (Downloads or Documents), not the input itself."""
    for folder in ("Downloads", "Documents"):
        path = os.path.join(home, folder, "weather.csv")
        if os.path.exists(path):
            return path
    raise JourneyFailure("no restored weather.csv in the output folder")


def choose(j, path):
    j.press("push button", ZONE)
    j.choose_file(path)


def figure(j, label):
    return j.find("label", re.compile(re.escape(label) + r": .+")).name.split(": ", 1)[1]


def run_card(j, what, timeout):
    """The run bar runs the card's input: it reads "Compress" for a compression and a decompression."""
    mark = j.stall_mark()
    run_pipeline(j, "Compress")
    j.find("push button", "Another", timeout=timeout)
    return j.check_stalls(mark, f"the card's {what}")


def compress_and_prove(j, source, shade):
    choose(j, source)
    j.find("push button", "Change")
    j.find("label", "Ready to compress")
    j.screenshot(f"{shade}-chosen")
    run_card(j, "compression", 60)
    j.find("push button", "Compressed")
    saved, speed, ratio, took = (figure(j, k) for k in ("saved", "speed", "ratio", "time"))
    print(f"card figures: saved {saved}, speed {speed}, ratio {ratio}, time {took}")
    if not re.fullmatch(r"\d+\.\d MB", saved) or not re.fullmatch(r"\d+ MB/s", speed):
        raise JourneyFailure(f"unexpected figures: {saved!r}, {speed!r}")
    if not re.fullmatch(r"\d+\.\d×", ratio) or float(ratio[:-1]) <= 1.0:
        raise JourneyFailure(f"a repetitive CSV should compress: ratio {ratio!r}")
    j.find("label", os.path.basename(source) + ".zl")
    j.screenshot(f"{shade}-compressed")


def main(j):
    for folder in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, folder), exist_ok=True)
    source = os.path.join(j.home, "weather.csv")
    if LARGE_MB:
        write_large(source, LARGE_MB)
        j.plant_preferences({"fenwa_terms_version": 2})
        j.launch()
        choose(j, source)
        j.find("label", j.regex(r"~\d+\.\d GB RAM estimated during compression"), timeout=30)
        longest = run_card(j, "compression", 900)
        print(f"{LARGE_MB} MB compressed and verified; longest stall {longest:.0f} ms")
        j.quit()
        return

    write_csv(source, 20000)
    j.launch()
    accept_terms(j)
    j.find("push button", ZONE)
    j.find("label", "OpenZL · up to 11× ratio on structured data")
    j.screenshot("light-empty")

    compress_and_prove(j, source, "light")
    frame = find_output(j.home, "weather.csv.zl")
    decoded = subprocess.run([PEER_PYTHON, os.path.join(SOURCE_DIR, "tests", "peers", "openzl_decode.py"), frame],
                             capture_output=True, text=True, timeout=120)
    if decoded.returncode != 0:
        raise JourneyFailure(f"the openzl bindings could not decode the frame: {decoded.stderr}")
    with open(source, "rb") as a, open(frame + ".out", "rb") as b:
        if a.read() != b.read():
            raise JourneyFailure("the openzl bindings decoded other bytes than the input")
    os.remove(frame + ".out")

    # The frame back through the same card: it is taken as a decompression by its name.
    j.press("push button", "Another")
    restored = os.path.join(j.home, "back")
    os.makedirs(restored)
    moved = os.path.join(restored, "weather.csv.zl")
    os.rename(frame, moved)
    choose(j, moved)
    j.find("label", "Ready to decompress")
    if not j.is_checked(j.find("radio button", "Decompress")):
        raise JourneyFailure("a .zl file did not set the card to decompress")
    j.screenshot("light-decompress-chosen")
    run_card(j, "decompression", 60)
    j.find("push button", "Decompressed")
    figure(j, "restored")
    figure(j, "expansion")
    with open(source, "rb") as a, open(restored_copy(j.home), "rb") as b:
        if a.read() != b.read():
            raise JourneyFailure("the card restored other bytes than the input")
    j.screenshot("light-decompressed")

    # The toggle: a chosen data file set to decompress, and back.
    j.press("push button", "Another")
    choose(j, source)
    j.press("radio button", "Decompress")
    j.find("label", "Ready to decompress")
    j.press("radio button", "Compress")
    j.find("label", "Ready to compress")
    for width, height in [(1100, 700), (900, 640)]:
        j.resize(width, height)
        j.screenshot(f"light-width-{width}")
    j.resize(1400, 900)
    j.screenshot("light-width-1400")
    j.quit()

    # Dark, and another palette in each brightness.
    for prefs, shade in [({"fenwa_theme_mode": "dark"}, "dark"),
                         ({"fenwa_theme_mode": "dark", "fenwa_palette": "forest"}, "dark-forest"),
                         ({"fenwa_theme_mode": "light", "fenwa_palette": "flame"}, "light-flame")]:
        j.plant_preferences({"fenwa_terms_version": 2, **prefs})
        j.launch()
        j.find("push button", ZONE)
        j.screenshot(f"{shade}-empty")
        if shade == "dark":
            compress_and_prove(j, source, shade)
        j.quit()


if __name__ == "__main__":
    run_journey("compress_large" if LARGE_MB else "compress", main)
