#!/usr/bin/python3
"""A first start: the terms gate, the navigation shell, its shortcuts, widths and themes."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402

# Keyboard shortcut, and the placeholder title the section's first page shows.
SHORTCUTS = [
    ("ctrl+2", "History"),
    ("ctrl+3", "About Fenwa"),
    ("ctrl+6", "Decompress"),
    ("ctrl+comma", "Settings"),
    ("ctrl+5", "Batch"),
    ("ctrl+1", "Batch"),  # the Compress section keeps the tab chosen last
]


def page_shows(j, title):
    return j.find("label", title)


def accept_terms(j):
    accept = j.find("push button", "Accept & Continue")
    if j.is_enabled(accept):
        raise JourneyFailure("Accept & Continue is enabled before the terms were read")
    j.find("label", "Scroll to read all terms")
    j.find("label", "9. Contact")
    j.screenshot("terms-top")
    # Read to the end: the button comes on.
    bar = j.find("scroll bar", within=j.window)
    value = bar.queryValue()
    value.currentValue = value.maximumValue
    j.wait_for("Accept & Continue to be enabled", lambda: j.is_enabled(accept))
    j.screenshot("terms-end")
    j.press(accept)
    j.wait_gone("push button", "Accept & Continue")
    page_shows(j, "Pipeline")
    j.wait_for("the accepted terms version in the preferences",
               lambda: j.preferences().get("fenwa_terms_version") == 2)


def visit_by_shortcuts(j):
    mark = j.stall_mark()
    for keys, title in SHORTCUTS:
        j.key(keys)
        page_shows(j, title)
        j.screenshot(f"shortcut-{keys.replace('+', '-')}")
    # Ctrl+4 and Ctrl+Shift+2 are not bound: the section stays.
    j.key("ctrl+2")
    page_shows(j, "History")
    j.key("ctrl+4", "ctrl+shift+1")
    j.key("ctrl+6")  # the last key is handled after the two above
    page_shows(j, "Decompress")
    j.check_stalls(mark, "section changes by shortcut")


def widths(j):
    # The window cannot be narrower than 900, where the sidebar layout starts.
    for width, height, label in [(1100, 700, "1100"), (900, 640, "900-smallest")]:
        j.resize(width, height)
        j.find(None, "Compress")
        j.screenshot(f"width-{label}")
    j.resize(1000, 700)
    w, h = j.resize_request(599, 600)
    if w < 900 or h < 640:
        raise JourneyFailure(f"the window went below its minimum size: {w} x {h}")
    j.find(None, "About Fenwa")


def main(j):
    j.launch()
    accept_terms(j)
    j.screenshot("shell-first")
    visit_by_shortcuts(j)
    widths(j)
    j.quit()

    # The next start goes straight to the shell, on the Compress section.
    j.launch()
    page_shows(j, "Pipeline")
    if j.find_all("push button", "Accept & Continue", showing=False):
        raise JourneyFailure("the terms screen came back after the terms were accepted")
    j.quit()

    # Dark, and another palette.
    for mode, palette in [("dark", "ocean"), ("dark", "emeraldSpring"), ("light", "violet")]:
        prefs = j.preferences()
        prefs.update({"fenwa_theme_mode": mode, "fenwa_palette": palette})
        j.plant_preferences(prefs)
        j.launch()
        page_shows(j, "Pipeline")
        j.key("ctrl+comma")
        page_shows(j, "Settings")
        j.screenshot(f"theme-{mode}-{palette}")
        j.quit()


if __name__ == "__main__":
    run_journey("shell", main)
