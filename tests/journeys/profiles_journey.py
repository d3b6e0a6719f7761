#!/usr/bin/python3
"""The Profiles tab from the screen alone: a profile trained on a CSV picked through the file
dialog, listed first with its badge, filtered, started from a preset, and deleted after the
confirmation; in both brightnesses."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from compress_journey import write_csv  # noqa: E402


def open_profiles(j):
    j.press("page tab", "Settings")
    j.press("page tab", "Profiles")
    j.find("push button", "Train New")


def main(j):
    sample = os.path.join(j.home, "readings.csv")
    write_csv(sample, 3000)
    j.plant_preferences({"fenwa_terms_version": 2})
    j.launch()
    open_profiles(j)
    j.screenshot("light-presets")

    j.press("push button", "Train New")
    dialog = j.find("dialog", "Train New Profile")
    train = j.find("push button", "Train", within=dialog)
    if j.is_enabled(train):
        raise JourneyFailure("Train is enabled without a name and samples")
    j.type_text(j.find("text", "Profile name", within=dialog), "readings")
    j.press("push button", "Files", within=dialog)
    j.choose_file(sample, title="Open")
    j.find("push button", "Remove readings.csv", within=dialog)
    j.wait_for("Train to be enabled", lambda: j.is_enabled(j.find("push button", "Train", within=dialog)))
    j.screenshot("light-setup")
    mark = j.stall_mark()
    j.press("push button", "Train", within=dialog)
    j.find("label", "Profile Ready", timeout=60)
    j.check_stalls(mark, "training")
    j.find("label", "Generic · saved to profiles")
    j.screenshot("light-trained")
    j.press("push button", "Done")
    j.wait_gone("dialog", "Train New Profile")

    j.find("label", "Yours")
    j.find("label", "readings")
    j.press("check box", "CSV")
    j.wait_gone("push button", "Use This: Genomics")
    j.find("push button", "Use This: Tabular Data")
    j.find("label", "readings")
    j.screenshot("light-filtered")
    j.press("check box", "All")
    j.press("push button", "Use This: Genomics")
    dialog = j.find("dialog", "Train New Profile")
    if j.text(j.find("text", "Profile name", within=dialog)) != "Genomics":
        raise JourneyFailure("the preset did not fill the name")
    j.press("push button", "Cancel", within=dialog)
    j.wait_gone("dialog", "Train New Profile")

    j.press("push button", "Delete readings")
    confirm = j.find("alert", "Delete profile?")
    j.find("label", 'Delete "readings"? This cannot be undone.', within=confirm)
    j.screenshot("light-confirm")
    j.press("push button", "Delete", within=confirm)
    j.wait_gone("label", "Yours")
    if os.path.exists(os.path.join(j.home, ".local", "share", "fenwa", "profiles", "readings.zl-profile")):
        raise JourneyFailure("the profile file is still there")
    j.quit()

    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "dark"})
    j.launch()
    open_profiles(j)
    j.screenshot("dark-presets")
    j.press("push button", "Use This: Time Series")
    dialog = j.find("dialog", "Train New Profile")
    j.screenshot("dark-preset-setup")
    j.press("push button", "Cancel", within=dialog)
    j.wait_gone("dialog", "Train New Profile")
    j.quit()


if __name__ == "__main__":
    run_journey("profiles", main)
