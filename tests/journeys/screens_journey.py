#!/usr/bin/python3
"""The shell's own screens from the screen alone: a compression through the compress card, then the
history page showing it; the settings page's theme and palette; the MCP and CLI pages, the
features and the questions, in both brightnesses."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from compress_journey import choose, run_card, write_csv  # noqa: E402


def open_section(j, entry):
    sidebar = j.find("page tab", "Compress").parent
    tab = j.press("page tab", entry, within=sidebar)
    j.wait_for(f"{entry!r} selected", lambda: j.is_selected(tab))


def open_tab(j, name):
    sidebar = j.find("page tab", "Compress").parent

    def one_beside_the_sidebar():
        tabs = [t for t in j.find_all("page tab", name) if t.parent != sidebar]
        return tabs[0] if len(tabs) == 1 else None

    tab = j.press(j.wait_for(f"one {name!r} tab beside the sidebar", one_beside_the_sidebar))
    j.wait_for(f"the {name!r} tab selected", lambda: j.is_selected(tab))


def visit_pages(j, shade):
    mark = j.stall_mark()
    open_section(j, "History")
    j.find("label", "1 run in log · all-time summary below")
    j.find("list item", "Compress — weather.csv")
    j.screenshot(f"{shade}-history")
    open_section(j, "Settings")
    j.find("label", "Colour palette")
    j.screenshot(f"{shade}-settings")
    open_tab(j, "MCP")
    j.find("label", "MCP Server")
    j.press("radio button", "Windows")
    j.find("label", r"C:\Program Files\Fenwa\fenwa-mcp.exe")
    j.screenshot(f"{shade}-mcp-windows")
    j.press("radio button", "macOS")
    open_tab(j, "CLI")
    j.find("label", "fenwa convert data.csv --to parquet")
    j.screenshot(f"{shade}-cli")
    open_tab(j, "Settings")
    open_section(j, "About Fenwa")
    open_tab(j, "Features")
    j.find("label", "Compress (Pipeline)")
    j.screenshot(f"{shade}-features")
    open_tab(j, "FAQ")
    j.press("push button", "Is my data sent to the cloud?")
    j.find("label", j.regex(r"No\. All compression, conversion, and decompression happens 100% locally.*"))
    j.screenshot(f"{shade}-faq")
    j.check_stalls(mark, f"the screens in {shade}")


def main(j):
    for folder in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, folder), exist_ok=True)
    source = os.path.join(j.home, "weather.csv")
    write_csv(source, 5000)
    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
    # The start, with the screen reader's first look at the window: the harness reads the tree
    # from the moment the window is registered.
    started = time.monotonic() * 1000.0
    j.launch()
    j.find("page tab", "Compress")
    time.sleep(1)
    j.check_stalls(started, "the start and the screen reader's first walk through the window")
    open_section(j, "History")
    j.find("label", "No activity yet")
    j.screenshot("light-history-empty")
    open_section(j, "Compress")
    choose(j, source)
    j.find("label", "Ready to compress")
    run_card(j, "compression", 60)
    j.find("push button", "Compressed")
    visit_pages(j, "light")

    # A change of theme or of palette restyles whatever is up at once, here the settings pages
    # visited: the event loop is measured from the press until the choice is stored.
    open_section(j, "Settings")
    for tab in ("Profiles", "Settings"):
        open_tab(j, tab)
    for choice, key, value in (("Dark", "fenwa_theme_mode", "dark"), ("Ocean", "fenwa_palette", "ocean")):
        mark = j.stall_mark()
        j.press("radio button", choice)
        j.wait_for(f"{value} stored", lambda: j.preferences().get(key) == value)
        j.check_stalls(mark, f"the change to {choice}")
    j.screenshot("dark-ocean-chosen")  # the new theme painted everywhere before the stalls are measured
    visit_pages(j, "dark")

    # The launch-at-login switch writes the autostart entry, and the next start shows it on.
    open_section(j, "Settings")
    switch = j.press("check box", "Launch at startup")
    entry = os.path.join(j.env["XDG_CONFIG_HOME"], "autostart", "fenwa.desktop")
    j.wait_for("the autostart entry", lambda: os.path.exists(entry))
    if not j.is_checked(switch):
        raise JourneyFailure("the switch is off after it was switched on")
    j.quit()
    j.launch()
    open_section(j, "Settings")
    j.wait_for("the switch on after a restart", lambda: j.is_checked(j.find("check box", "Launch at startup")))
    j.press("check box", "Launch at startup")
    j.wait_for("the autostart entry removed", lambda: not os.path.exists(entry))
    j.quit()


if __name__ == "__main__":
    run_journey("screens", main)
