#!/usr/bin/python3
"""The first compression on a fresh account, from the screen alone: there is no Downloads folder
yet, and the first Compress makes it and lands the frame there. Then an output folder that
cannot be made: the card and the run bar say which folder and what to do, in whole; "Try again"
runs the same file once the folder can be made, and "Change" clears a failure."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from pipeline_steps import run_pipeline  # noqa: E402
from shell_journey import accept_terms  # noqa: E402
from compress_journey import ZONE, choose, write_csv  # noqa: E402


def no_hidden_names(j):
    """No label shows a working file's name or a cut text."""
    for label in j.find_all("label"):
        if ".fenwa-" in label.name or label.name.endswith("…"):
            raise JourneyFailure(f"a label shows {label.name!r}")


def failure_shown(j, sentence):
    """The sentence on the card and in the run bar's banner, each whole in its accessible name."""
    j.wait_for("the failure on the card and in the run bar",
               lambda: len(j.find_all("label", sentence)) == 2, timeout=60)
    no_hidden_names(j)


def main(j):
    home = j.home
    downloads = os.path.join(home, "Downloads")
    for folder in ("Downloads", "Documents"):
        if os.path.exists(os.path.join(home, folder)):
            raise JourneyFailure(f"a fresh account has no {folder} folder")
    source = os.path.join(home, "weather.csv")
    write_csv(source, 5000)

    j.launch()
    accept_terms(j)
    choose(j, source)
    j.find("label", "Ready to compress")
    run_pipeline(j, "Compress")
    j.find("push button", "Another", timeout=60)
    no_hidden_names(j)
    if os.listdir(downloads) != ["weather.csv.zl"]:
        raise JourneyFailure(f"the Downloads folder holds {os.listdir(downloads)}")
    j.screenshot("first-compression-done")
    j.quit()

    # A file stands where the output folder's parent would be: the folder cannot be made.
    blocker = os.path.join(home, "exports")
    with open(blocker, "w") as f:
        f.write("a file, not a folder")
    folder = os.path.join(blocker, "weather")
    sentence = (f"Cannot create the output folder {folder} (Not a directory). "
                "Choose another folder in Settings → Output folder.")
    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_output_path": folder})
    j.launch()
    choose(j, source)
    run_pipeline(j, "Compress")
    failure_shown(j, sentence)
    j.screenshot("folder-cannot-be-made")
    j.resize(900, 640)
    failure_shown(j, sentence)
    j.screenshot("folder-cannot-be-made-narrow")
    j.resize(1400, 900)

    # The user moves the file away; "Try again" runs the same file, and the failure goes.
    os.rename(blocker, blocker + ".txt")
    j.press("push button", "Try again")
    j.find("push button", "Another", timeout=60)
    j.wait_gone("label", sentence)
    if not os.path.exists(os.path.join(folder, "weather.csv.zl")):
        raise JourneyFailure(f"no weather.csv.zl in {folder}")
    j.screenshot("try-again-done")

    # Failed once more, then "Change": the card is empty and the failure is gone everywhere.
    j.press("push button", "Another")
    shutil.rmtree(blocker)
    os.rename(blocker + ".txt", blocker)
    choose(j, source)
    run_pipeline(j, "Compress")
    failure_shown(j, sentence)
    j.press("push button", "Change")
    j.find("push button", ZONE)
    j.wait_gone("label", sentence)
    j.screenshot("changed")
    j.quit()


if __name__ == "__main__":
    run_journey("first_compression", main)
