#!/usr/bin/python3
"""A first start: the terms gate, then the navigation shell driven by its controls and shortcuts,
its widths, theme brightness and palettes."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402

# Sidebar entry, and the placeholder title of the page its section opens on.
SECTIONS = [
    ("Decompress", "Decompress"),
    ("History", "No activity yet"),
    ("Settings", "Settings"),
    ("About Fenwa", "About Fenwa"),
    ("Compress", "Pipeline"),
]
# The tabs of the three tabbed sections, by the sidebar entry that opens them.
SECTION_TABS = {
    "Compress": ["Batch", "Watch Folders", "Pipeline"],
    "Settings": ["Profiles", "Cloud", "MCP", "CLI", "Settings"],
    "About Fenwa": ["Features", "FAQ", "About Fenwa"],
}
# What shows that a tab's own page is up (a placeholder shows the tab's title as a label).
TAB_PAGES = {
    "Pipeline": ("push button", "Run Pipeline"),
    "Batch": ("label", "Select files"),
    "Watch Folders": ("push button", "Add Watch Folder"),
    "MCP": ("label", "MCP Server"),
    "Features": ("label", "Compress (Pipeline)"),
    "FAQ": ("push button", "What file formats can Fenwa compress?"),
}
# Keyboard shortcut, the sidebar entry it selects, and the page title then shown.
SHORTCUTS = [
    ("ctrl+2", "History", "No activity yet"),
    ("ctrl+3", "About Fenwa", "About Fenwa"),
    ("ctrl+6", "Decompress", "Decompress"),
    ("ctrl+comma", "Settings", "Settings"),
    ("ctrl+5", "Compress", "Batch"),
    ("ctrl+2", "History", "No activity yet"),
    ("ctrl+1", "Compress", "Batch"),  # the Compress section keeps the tab chosen last
]
SIDEBAR_TAB_ORDER = [("push button", "Collapse sidebar"), ("page tab", "Compress"),
                     ("page tab", "Decompress"), ("page tab", "History"), ("page tab", "Settings"),
                     ("page tab", "About Fenwa")]


def shows(j, entry, title):
    """The sidebar entry is the selected one and the section's page shows its title."""
    tab = j.find("page tab", entry, within=j.sidebar)
    j.wait_for(f"{entry!r} selected in the sidebar", lambda: j.is_selected(tab))
    j.find(*TAB_PAGES.get(title, ("label", title)), within=j.content)


def accept_terms(j):
    accept = j.find("push button", "Accept & Continue")
    if j.is_enabled(accept):
        raise JourneyFailure("Accept & Continue is enabled before the terms were read")
    j.find("label", "Scroll to read all terms")
    j.screenshot("terms-top")
    # End reads to the end, which turns the button on; Home goes back to the top.
    bar = j.find("scroll bar", within=j.window)
    value = bar.queryValue()
    j.key("End")
    j.wait_for("Accept & Continue to be enabled", lambda: j.is_enabled(accept))
    j.wait_for("the terms at their end", lambda: value.currentValue == value.maximumValue)
    j.find("label", "9. Contact")
    j.screenshot("terms-end")
    j.key("Home")
    j.wait_for("the terms at their top", lambda: value.currentValue == value.minimumValue)
    # Tab reaches the button, which shows its focus ring.
    j.key("Tab")
    j.wait_focused("push button", "Accept & Continue")
    j.screenshot("terms-accept-focused")
    j.press(accept)
    j.wait_gone("push button", "Accept & Continue")
    j.wait_for("the accepted terms version in the preferences",
               lambda: j.preferences().get("fenwa_terms_version") == 2)


def find_shell(j):
    """The sidebar (the parent of its entries) and the content area, the last part beside it."""
    j.sidebar = j.find("page tab", "Compress").parent
    row = j.sidebar.parent
    j.content = row.getChildAtIndex(row.childCount - 1)
    j.find(*TAB_PAGES["Pipeline"], within=j.content)


def visit_by_controls(j):
    mark = j.stall_mark()
    for entry, title in SECTIONS:
        j.press("page tab", entry, within=j.sidebar)
        shows(j, entry, title)
        for tab in SECTION_TABS.get(entry, []):
            control = j.press("page tab", tab, within=j.content)
            j.wait_for(f"the {tab!r} tab selected", lambda: j.is_selected(control))
            j.find(*TAB_PAGES.get(tab, ("label", tab)), within=j.content)
        j.screenshot(f"section-{entry.replace(' ', '-').lower()}")
    j.check_stalls(mark, "section and tab changes through the controls")


def visit_by_shortcuts(j):
    mark = j.stall_mark()
    for keys, entry, title in SHORTCUTS:
        j.key(keys)
        shows(j, entry, title)
    # Ctrl+4 and Ctrl+Shift+1 are not bound: the section stays until the next bound key.
    j.key("ctrl+4", "ctrl+shift+1", "ctrl+6")
    shows(j, "Decompress", "Decompress")
    if j.find_all(*TAB_PAGES["Pipeline"], within=j.content):
        raise JourneyFailure("Ctrl+Shift+1 chose the Compress section")
    j.check_stalls(mark, "section changes by shortcut")


def keyboard_focus(j):
    j.focus(j.find("push button", "Collapse sidebar"))
    j.tab_order(SIDEBAR_TAB_ORDER[1:])
    # Return on a focused entry chooses it, as Space does.
    j.key("Return")
    shows(j, "About Fenwa", "About Fenwa")
    j.key("shift+Tab", "space")
    shows(j, "Settings", "Settings")
    j.screenshot("keyboard-focus-settings")


def theme_brightness(j):
    """Collapsed, the sidebar shows the theme button: system, light, dark, back to system."""
    j.press("push button", "Collapse sidebar")
    j.find("push button", "Expand sidebar")
    if j.find_all("label", "0 KB saved", within=j.sidebar):
        raise JourneyFailure("the collapsed sidebar still shows the usage summary")
    for mode, label in [("light", "Light theme — tap for Dark"), ("dark", "Dark theme — tap for System"),
                        ("system", "System theme — tap for Light")]:
        j.press("push button", j.regex(r"\w+ theme — tap for \w+"))
        j.find("push button", label)
        j.wait_for(f"theme mode {mode} stored",
                   lambda: j.preferences().get("fenwa_theme_mode") == mode)
        j.screenshot(f"collapsed-{mode}")
    j.press("push button", "Expand sidebar")
    j.find("push button", "Collapse sidebar")
    j.find("label", "0 KB saved", within=j.sidebar)


def widths(j):
    # The sidebar layout starts at 900, which is also the window's minimum width: the rail
    # (600 to 899) and the bottom bar (below 600) are never reached by a window of fenwa.
    for width, height, label in [(1100, 700, "1100"), (900, 640, "900-smallest")]:
        j.resize(width, height)
        j.find("page tab", "Compress", within=j.sidebar)
        j.screenshot(f"width-{label}")
    j.resize(1000, 700)
    w, h = j.resize_request(599, 600)
    if w < 900 or h < 640:
        raise JourneyFailure(f"the window went below its minimum size: {w} x {h}")
    j.find("push button", "Collapse sidebar")
    j.screenshot("width-599-asked")


def main(j):
    j.launch()
    accept_terms(j)
    find_shell(j)
    shows(j, "Compress", "Pipeline")
    j.screenshot("shell-first")
    visit_by_controls(j)
    visit_by_shortcuts(j)
    keyboard_focus(j)
    theme_brightness(j)
    widths(j)
    j.quit()

    # The next start goes straight to the shell, on the Compress section.
    j.launch()
    find_shell(j)
    shows(j, "Compress", "Pipeline")
    if j.find_all("push button", "Accept & Continue", showing=False):
        raise JourneyFailure("the terms screen came back after the terms were accepted")
    j.quit()

    # Theme and palette chosen on the settings page, in both brightnesses.
    j.launch()
    find_shell(j)
    j.press("page tab", "Settings", within=j.sidebar)
    shows(j, "Settings", "Settings")
    for mode, label, palette, name in [("dark", "Dark", "ocean", "Ocean"),
                                       ("dark", "Dark", "emeraldSpring", "Emerald Spring"),
                                       ("light", "Light", "violet", "Violet"),
                                       ("light", "Light", "silverFox", "Silver Fox")]:
        segment = j.press("radio button", label, within=j.content)
        j.wait_for(f"{label} checked", lambda: j.is_checked(segment))
        tile = j.press("radio button", name, within=j.content)
        j.wait_for(f"{name} selected", lambda: j.is_checked(tile))
        j.wait_for(f"{mode} and {palette} stored",
                   lambda: j.preferences().get("fenwa_theme_mode") == mode
                   and j.preferences().get("fenwa_palette") == palette)
        j.screenshot(f"theme-{mode}-{palette}")
    j.quit()

if __name__ == "__main__":
    run_journey("shell", main)
