#!/usr/bin/python3
"""The Cloud tab from the screen alone, with gnome-keyring as the secure store: an S3 profile typed
into the editor (the guide opened, the required fields checked), saved, shown as needing a test,
and opened again with its keys masked; no planted secret is on screen or in the accessibility
tree afterwards. Both brightnesses."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402

ACCESS = "AKIAJOURNEYKEY123456"
SECRET = "journeySecretValue/ThatMustNeverShow42"


def start_keyring(j):
    """gnome-keyring's secret service on this journey's session bus, its files in the journey's home."""
    env = dict(j.env)
    unlock = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"fenwa-journey",
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
    if unlock.returncode != 0:
        raise JourneyFailure("gnome-keyring did not start")
    subprocess.run(["gnome-keyring-daemon", "--start", "--components=secrets"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


def leaks(j):
    """Texts of the whole tree that hold a piece of the planted keys."""
    found = []
    for line in j.dump(showing=False).splitlines():
        if SECRET[:8] in line or SECRET[-8:] in line or ACCESS[:8] in line or ACCESS[-6:] in line:
            found.append(line.strip())
    return found


def open_cloud_tab(j):
    j.key("ctrl+comma")
    j.press("page tab", "Cloud")
    j.find("label", "Cloud")


def main(j):
    start_keyring(j)
    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
    j.launch()
    open_cloud_tab(j)
    j.find("label", "PROVIDERS")
    j.screenshot("cloud-tab-empty-light")

    adds = j.find_all("push button", "+ Add Profile")
    if len(adds) != 5:
        raise JourneyFailure(f"{len(adds)} add buttons on a fresh tab, not 5")
    j.press(adds[0])
    dialog = j.find("dialog", "Add AWS S3 Profile")
    j.press("push button", "How to get credentials", within=dialog)
    j.find("push button", "Hide setup guide", within=dialog)
    j.find("push button", "Copy", within=dialog)
    j.screenshot("editor-guide-light")
    j.press("push button", "Hide setup guide", within=dialog)

    j.type_text(j.find("text", "Profile name *", within=dialog), "Journey")
    j.press("push button", "Test connection", within=dialog)
    j.find("label", "Fill in required fields first: Access Key, Secret Key, Bucket", within=dialog)
    j.type_text(j.find("text", "Access Key *", within=dialog), ACCESS)
    # A password field reads back as bullets, so the text goes in without the read-back check.
    secret = j.find("password text", "Secret Key *", within=dialog)
    secret.queryEditableText().insertText(0, SECRET, len(SECRET))
    j.type_text(j.find("text", "Bucket *", within=dialog), "fenwa-uploads")
    j.screenshot("editor-filled-light")
    j.press("push button", "Add profile", within=dialog)
    j.wait_gone("dialog", "Add AWS S3 Profile", timeout=20)

    j.find("label", "NEEDS TESTING")
    j.find("label", "1/5")
    j.find("push button", "Delete Journey")
    j.screenshot("cloud-tab-one-profile-light")

    j.press("push button", "Edit Journey")
    edit = j.find("dialog", 'Edit "Journey"')
    j.find("push button", "Change Secret Key", within=edit)
    j.find("push button", "Change Access Key", within=edit)
    j.screenshot("editor-masked-light")
    found = leaks(j)
    if found:
        raise JourneyFailure("a planted key is readable in the tree: " + "; ".join(found[:3]))
    j.press("push button", "Cancel", within=edit)
    j.wait_gone("dialog", 'Edit "Journey"')
    j.quit()

    # The same screens dark, from the stored profile.
    j.plant_preferences({**j.preferences(), "fenwa_theme_mode": "dark"})
    j.launch()
    open_cloud_tab(j)
    j.find("label", "NEEDS TESTING")
    j.screenshot("cloud-tab-one-profile-dark")
    j.press("push button", "Edit Journey")
    edit = j.find("dialog", 'Edit "Journey"')
    j.press("push button", "How to get credentials", within=edit)
    j.find("push button", "Hide setup guide", within=edit)
    j.screenshot("editor-masked-guide-dark")
    found = leaks(j)
    if found:
        raise JourneyFailure("a planted key is readable in the tree: " + "; ".join(found[:3]))
    j.press("push button", "Cancel", within=edit)
    j.quit()


if __name__ == "__main__":
    run_journey("cloud_profiles", main)
