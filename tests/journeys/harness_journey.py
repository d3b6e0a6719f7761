#!/usr/bin/python3
"""The harness's own helpers against a small Qt window: Qt's widget file dialog, typing into a
field, pressing, and the failures that name what was missing."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import BUILD_DIR, JourneyFailure, run_journey  # noqa: E402


def expect_failure(what, action, *fragments):
    try:
        action()
    except JourneyFailure as e:
        for fragment in fragments:
            if fragment not in str(e):
                raise JourneyFailure(f"{what}: the failure does not say {fragment!r}:\n{e}")
        return
    raise JourneyFailure(f"{what} did not fail")


def main(j):
    j.launch(program=os.path.join(BUILD_DIR, "journey_file_dialog_app"))

    # A file in a folder with a blank in its name, chosen through the dialog.
    folder = tempfile.mkdtemp(prefix="fenwa journey ")
    path = os.path.join(folder, "data set.csv")
    with open(path, "w", encoding="utf-8") as f:
        f.write("a,b\n1,2\n")
    j.press("push button", "Choose a file")
    dialog = j.find("dialog")
    j.find("push button", "Open", within=dialog)
    j.screenshot("file-dialog")
    j.choose_file(path)
    j.find("label", f"chosen: {path}")

    field = j.find("text", "Note")
    j.type_text(field, "grüße, 1 2 3")
    j.find("label", "typed: grüße, 1 2 3")

    # What a journey says when it does not find what it looks for, or finds no control.
    expect_failure("a missing button", lambda: j.find("push button", "Compress", timeout=1),
                   "push button 'Compress'", "push button 'Choose a file'")
    expect_failure("pressing a label", lambda: j.press("label", "typed: grüße, 1 2 3"), "is not a control")
    if not os.path.exists(os.path.join(j.out_dir, "tree-at-failure.txt")):
        raise JourneyFailure("no tree was saved at the failure")

    j.close_window()
    code = j.wait_exit()
    if code != 0:
        raise JourneyFailure(f"the window ended with {code}")


if __name__ == "__main__":
    run_journey("harness", main)
