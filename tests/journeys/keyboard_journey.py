#!/usr/bin/python3
"""Every page by keyboard alone: Tab goes round each page in the order it reads (the sidebar, then
the page top to bottom, the run bar last), stops only on named controls that show their focus,
never on a scroll area; a run started from the keyboard leaves the focus on the run bar, not at the
top of the window."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from compress_journey import choose, write_csv  # noqa: E402
from pipeline_steps import run_button  # noqa: E402
from shell_journey import SECTION_TABS, TAB_PAGES, find_shell  # noqa: E402

# The sections in sidebar order, each with the tabs it shows (the last one chosen stays chosen).
PAGES = [("Compress", SECTION_TABS["Compress"]), ("Decompress", []), ("History", []),
         ("Settings", SECTION_TABS["Settings"]), ("About Fenwa", SECTION_TABS["About Fenwa"])]


def walk_page(j, where):
    stops = j.tab_walk(j.find("push button", "Collapse sidebar", within=j.sidebar))
    x, _y, w, _h = j._extents(j.sidebar)
    faults = j.tab_faults(stops, x + w)
    print(f"{where}: {len(stops)} Tab stops: " + ", ".join(f"{s['role']} {s['name']!r}" for s in stops))
    return [f"{where}: {fault}" for fault in faults]


def every_page(j):
    faults = []
    for section, tabs in PAGES:
        entry = j.press("page tab", section, within=j.sidebar)
        j.wait_for(f"{section!r} selected", lambda: j.is_selected(entry))
        for tab in tabs or [None]:
            if tab:
                control = j.press("page tab", tab, within=j.content)
                j.wait_for(f"the {tab!r} tab selected", lambda: j.is_selected(control))
                j.find(*TAB_PAGES.get(tab, ("label", tab)), within=j.content)
            j.screenshot(f"page-{(tab or section).replace(' ', '-').lower()}")
            faults += walk_page(j, f"{section} / {tab}" if tab else section)
    return faults


def run_from_the_keyboard(j, source):
    """The run bar's button, pressed with the space bar: the focus stays beside it while the
    run goes, and is on "Start Fresh" when it is done."""
    entry = j.press("page tab", "Compress", within=j.sidebar)
    j.wait_for("Compress selected", lambda: j.is_selected(entry))
    control = j.press("page tab", "Pipeline", within=j.content)
    j.wait_for("the Pipeline tab selected", lambda: j.is_selected(control))
    choose(j, source)
    j.find("label", "Ready to compress")
    button = run_button(j, "Compress")
    j.focus(button)
    j.screenshot("run-button-focused")
    j.key("space")
    j.find("push button", "Start Fresh", timeout=60)
    j.wait_focused("push button", "Start Fresh")
    j.screenshot("run-done-focus")
    # Start Fresh by keyboard: the focus stays on the page, not at the top of the window.
    j.key("space")
    j.wait_gone("push button", "Start Fresh")
    focused = j.wait_for("a focused control", j.focused)
    ancestor = focused
    while ancestor is not None and ancestor != j.content:
        ancestor = ancestor.parent
    if ancestor is None:
        raise JourneyFailure(f"after Start Fresh the focus left the page for {focused.getRoleName()} {focused.name!r}")
    j.screenshot("start-fresh-focus")


def main(j):
    for folder in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, folder), exist_ok=True)
    source = os.path.join(j.home, "weather.csv")
    write_csv(source, 2000)
    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
    j.launch()
    j.resize(1400, 900)
    find_shell(j)
    faults = every_page(j)
    run_from_the_keyboard(j, source)
    if faults:
        raise JourneyFailure(f"{len(faults)} faults of the Tab chain:\n" + "\n".join(faults))
    j.quit()


if __name__ == "__main__":
    run_journey("keyboard", main)
