#!/usr/bin/python3
"""The Cloud tab from the screen alone, with gnome-keyring as the secure store: a new user sets up
and tests one profile of every provider against its peer (S3 on moto, Google Cloud on the loopback
JSON API, Azure on Azurite, SFTP on OpenSSH's sshd, Google Drive on the loopback Drive with its
browser sign-in). The S3 editor is also checked for its guide and its required fields; buckets and
containers are picked from the listings; every profile is saved as tested and its card ends in the
Active group. Each profile is then used: the pipeline's Cloud Upload step sends a file to its
provider, whose peer holds the same bytes. No planted secret is on screen or in the accessibility
tree afterwards. Then, dark,
the stored profiles open with their secrets masked, the bucket picker lists again, and a row's test
asks about an SFTP server whose key was forgotten."""

import hashlib
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from cloud_peers import BUCKET, CloudPeers  # noqa: E402

# Planted values of the tests that only check the editor (the providers' own come from the peers).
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


def leaks(j, secrets=(SECRET, ACCESS)):
    """Lines of the whole tree that hold a piece of one of the secrets (its first or last 8 characters)."""
    pieces = [p for s in secrets for p in (s[:8], s[-8:])]
    return [line.strip() for line in j.dump(showing=False).splitlines() if any(p in line for p in pieces)]


def open_cloud_tab(j, judged=None):
    """Opens Settings → Cloud; with `judged`, measures the event loop from the tab's press until
    the cards are up (`judged` names the case)."""
    j.key("ctrl+comma")
    mark = j.stall_mark()
    j.press("page tab", "Cloud")
    j.find("label", "Cloud")
    j.find("filler", "Google Drive")  # the last provider's card
    if judged:
        j.check_stalls(mark, f"the Cloud tab's opening {judged}")


def judged_editor(j, button, title):
    """Presses a profile's add or edit button and measures the event loop until its editor is up."""
    mark = j.stall_mark()
    j.press(button)
    dialog = j.find("dialog", title)
    j.find("push button", "Test connection", within=dialog)
    j.check_stalls(mark, f"the opening of {title!r}")
    return dialog


def add_button(j, provider_label):
    found = [b for b in j.find_all("push button", "+ Add Profile") if b.description == f"Add a {provider_label} profile"]
    if len(found) != 1:
        raise JourneyFailure(f"{len(found)} add buttons for {provider_label}")
    return found[0]


def pick(j, dialog, title, filter_text, name):
    """Browses from the editor, filters the listing titled `title` and waits for `name` in it."""
    j.press("push button", "Browse", within=dialog)
    picker = j.find("dialog", title, timeout=30)
    j.type_text(j.find("text", j.regex("Filter .*s…"), within=picker), filter_text)
    j.find("list item", name, within=picker)
    return picker


def pick_into(j, dialog, field, title, filter_text, name, shot=None):
    """Picks `name` from the listing with Enter, and waits for it in the field's input."""
    pick(j, dialog, title, filter_text, name)
    if shot:
        j.screenshot(shot)
    j.key_in(title, "Return")
    j.wait_gone("dialog", title)
    j.wait_for(f"{name} in {field}", lambda: j.text(j.find("text", field, within=dialog)) == name)


def open_editor(j, provider_label, profile_name):
    title = f"Add {provider_label} Profile"
    dialog = judged_editor(j, add_button(j, provider_label), title)
    j.type_text(j.find("text", "Profile name *", within=dialog), profile_name)
    return title, dialog


def test_and_add(j, dialog, title, shot):
    j.press("push button", "Test connection", within=dialog)
    j.find("label", "Connection successful", within=dialog, timeout=40)
    j.screenshot(shot)
    j.press("push button", "Add profile", within=dialog)
    j.wait_gone("dialog", title, timeout=20)


def type_secret(j, dialog, name, value):
    # A password field reads back as bullets, so the text goes in without the read-back check.
    j.find("password text", name, within=dialog).queryEditableText().insertText(0, value, len(value))


def add_s3_endpoint_profile(j, peers, name):
    """An S3 profile that names the peer as its endpoint, through the Cloud tab's editor; a passed
    test saves it as verified."""
    open_cloud_tab(j)
    j.find("label", "PROVIDERS")
    j.press(add_button(j, "AWS S3"))
    dialog = j.find("dialog", "Add AWS S3 Profile")
    j.type_text(j.find("text", "Profile name *", within=dialog), name)
    j.type_text(j.find("text", "Endpoint (optional — MinIO / B2 / R2)", within=dialog), peers.s3_endpoint)
    j.type_text(j.find("text", "Access Key *", within=dialog), peers.s3_access)
    type_secret(j, dialog, "Secret Key *", peers.s3_secret)
    j.type_text(j.find("text", "Bucket *", within=dialog), BUCKET)
    j.press("push button", "Test connection", within=dialog)
    j.find("label", "Connection successful", within=dialog, timeout=30)
    j.press("push button", "Add profile", within=dialog)
    j.wait_gone("dialog", "Add AWS S3 Profile", timeout=20)


def set_up_s3(j, peers):
    title = "Add AWS S3 Profile"
    dialog = judged_editor(j, add_button(j, "AWS S3"), title)
    j.press("push button", "How to get credentials", within=dialog)
    j.find("push button", "Hide setup guide", within=dialog)
    j.find("push button", "Copy", within=dialog)
    j.screenshot("editor-guide-light")
    j.press("push button", "Hide setup guide", within=dialog)

    j.type_text(j.find("text", "Profile name *", within=dialog), "Journey")
    j.press("push button", "Test connection", within=dialog)
    j.find("label", "Fill in required fields first: Access Key, Secret Key, Bucket", within=dialog)
    # An endpoint written with http:// is refused in its field, before anything goes out.
    endpoint = j.find("text", "Endpoint (optional — MinIO / B2 / R2)", within=dialog)
    refusal = "Only https endpoints are supported — enter the address with https:// or with no scheme"
    j.type_text(endpoint, "http://minio.example.org:9000")
    j.find("label", refusal, within=dialog)
    j.screenshot("editor-http-endpoint-light")
    j.type_text(endpoint, "")
    j.wait_gone("label", refusal, within=dialog)
    browse = j.find("push button", "Browse", within=dialog)
    if j.is_enabled(browse):
        raise JourneyFailure("the bucket list can be browsed before the keys are typed")
    j.type_text(j.find("text", "Access Key *", within=dialog), peers.s3_access)
    type_secret(j, dialog, "Secret Key *", peers.s3_secret)
    j.wait_for("the browse button to follow the keys", lambda: j.is_enabled(browse))
    pick_into(j, dialog, "Bucket *", "3 accessible buckets", "UPLOADS", "fenwa-uploads", "bucket-picker-light")
    j.screenshot("editor-filled-light")
    test_and_add(j, dialog, title, "s3-tested-light")


def set_up_gcs(j, peers):
    title, dialog = open_editor(j, "Google Cloud", "Storage")
    j.type_text(j.find("text", "Service Account JSON *", within=dialog), peers.gcs_account)
    pick_into(j, dialog, "Bucket Name *", "2 accessible buckets", "upl", "fenwa-uploads")
    test_and_add(j, dialog, title, "gcs-tested-light")


def set_up_azure(j, peers):
    title, dialog = open_editor(j, "Azure Blob", "Blobs")
    j.type_text(j.find("text", "Storage Account Name *", within=dialog), "devstoreaccount1")
    type_secret(j, dialog, "SAS Token *", peers.azure_sas)
    pick_into(j, dialog, "Container Name *", "1 accessible container", "fenwa", "fenwa-uploads",
              "container-picker-light")
    test_and_add(j, dialog, title, "azure-tested-light")


def set_up_sftp(j, peers):
    title, dialog = open_editor(j, "SFTP / SSH", "Server")
    for field, value in (("Host *", "127.0.0.1"), ("Port", str(peers.sftp_port)), ("Username *", peers.sftp_user),
                         ("Private Key Path", peers.sftp_key)):
        j.type_text(j.find("text", field, within=dialog), value)
    j.press("push button", "Test connection", within=dialog)
    ask = j.find("alert", "Unknown SFTP server", timeout=20)
    j.find("label", j.regex(f"(?s).*{re.escape(peers.sftp_fingerprint)}.*"), within=ask)
    j.press("push button", "Trust", within=ask)
    j.find("label", "Connection successful", within=dialog, timeout=40)
    j.screenshot("sftp-tested-light")
    j.press("push button", "Add profile", within=dialog)
    j.wait_gone("dialog", title, timeout=20)


def set_up_drive(j, peers):
    title, dialog = open_editor(j, "Google Drive", "Drive")
    j.press("push button", "Add profile", within=dialog)
    j.find("label", "Connect your Google Drive account first.", within=dialog)
    j.press("push button", "Connect Google Drive", within=dialog)
    j.find("label", "Connected as ada@example.com", within=dialog, timeout=40)
    j.screenshot("drive-connected-light")
    test_and_add(j, dialog, title, "drive-tested-light")


PROVIDERS = [("AWS S3", set_up_s3), ("Google Cloud", set_up_gcs), ("Azure Blob", set_up_azure),
             ("SFTP / SSH", set_up_sftp), ("Google Drive", set_up_drive)]


def drive_file(peers, name):
    found = [f for f in peers.drive_files() if f["name"] == name]
    return found[-1] if found else {"missing": True}


# The stored object, as each peer tells it, under the name the upload used.
STORED = [("AWS S3", lambda peers, name: peers.s3_object(name)),
          ("Google Cloud", lambda peers, name: peers.gcs_object(name)),
          ("Azure Blob", lambda peers, name: peers.azure_object(name)),
          ("SFTP / SSH", lambda peers, name: peers.sftp_object(name)),
          ("Google Drive", drive_file)]


def choose_destination(j, provider):
    """Makes `provider` the Cloud Upload card's destination: its chip while none is chosen, else
    the card's "Change", which steps through the providers with a tested profile."""
    zone = j.regex(r"Drop file or folder\..*")
    if not j.find_all("push button", zone):
        j.press("push button", provider)
    for _ in STORED:
        shown = j.find("push button", zone).name
        if shown == f"Drop file or folder. {provider}":
            return
        j.press("push button", "Change")
        j.wait_for("the next destination", lambda: j.find("push button", zone).name != shown)
    raise JourneyFailure(f"{provider} is not one of the card's destinations")


def upload_to_each(j, peers):
    """The pipeline page's Cloud Upload step with nothing else to do: pick the provider, choose the
    file, Upload; the peer then holds the file's bytes under its name."""
    j.key("ctrl+1")
    j.press("page tab", "Pipeline")
    for provider, stored in STORED:
        name = "readings-" + re.sub(r"[^a-z0-9]+", "-", provider.lower()).strip("-") + ".csv"
        source = os.path.join(j.home, name)
        body = "".join(f"{i},{i * 7 % 13},{provider}\n" for i in range(2000)).encode()
        with open(source, "wb") as f:
            f.write(body)
        choose_destination(j, provider)
        j.press("push button", f"Drop file or folder. {provider}")
        j.choose_file(source)
        remote = j.find("text", "Remote path / key")
        j.wait_for("the file name as the remote key", lambda: j.text(remote) == name)
        j.press("push button", "Upload")
        j.find("push button", "Upload another", timeout=60)
        if provider == "AWS S3":
            j.screenshot("uploaded-s3-light")
        held = stored(peers, name)
        if held.get("missing") or held.get("size") != len(body) or held.get("sha256") != hashlib.sha256(body).hexdigest():
            raise JourneyFailure(f"{provider} does not hold the uploaded bytes of {name}: {held}")
        # The card starts over on the same destination.
        j.press("push button", "Upload another")
        j.find("push button", f"Drop file or folder. {provider}")


def all_secrets(peers):
    key_body = peers.gcs_account.split("\\n")[3] if "\\n" in peers.gcs_account else ""
    return [peers.s3_secret, peers.azure_sas.split("sig=")[-1], key_body] + [SECRET]


def main(j):
    workdir = tempfile.mkdtemp(prefix="fenwa_cloud_journey_")
    peers = CloudPeers(workdir)
    try:
        peers.start_s3()
        peers.start_gcs()
        peers.start_azure()
        peers.start_drive()
        peers.start_sftp()
        j.env.update(peers.env())
        start_keyring(j)
        j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
        j.launch()
        open_cloud_tab(j, "with no profile")
        j.screenshot("cloud-tab-empty-light")
        if len(j.find_all("push button", "+ Add Profile")) != 5:
            raise JourneyFailure("a fresh tab does not offer five add buttons")

        for label, set_up in PROVIDERS:
            set_up(j, peers)
            if label == "AWS S3":
                j.find("label", "ACTIVE")
                j.find("label", "1/5")
                j.screenshot("cloud-tab-one-profile-light")
        j.find("label", "ACTIVE")
        j.wait_gone("label", "NOT CONFIGURED")
        j.wait_gone("label", "NEEDS TESTING")
        if len(j.find_all("push button", "Disconnect all profiles")) != 5:
            raise JourneyFailure("not every provider shows its saved profile")
        j.screenshot("cloud-tab-all-active-light")
        found = leaks(j, all_secrets(peers))
        if found:
            raise JourneyFailure("a secret is readable in the tree: " + "; ".join(found[:3]))
        upload_to_each(j, peers)
        open_cloud_tab(j)

        j.press("push button", "Edit Journey")
        edit = j.find("dialog", 'Edit "Journey"')
        j.find("push button", "Change Secret Key", within=edit)
        j.find("push button", "Change Access Key", within=edit)
        j.screenshot("editor-masked-light")
        found = leaks(j, all_secrets(peers) + [peers.s3_access])
        if found:
            raise JourneyFailure("a stored key is readable in the tree: " + "; ".join(found[:3]))
        j.press("push button", "Cancel", within=edit)
        j.wait_gone("dialog", 'Edit "Journey"')
        j.quit()

        # Dark, from the stored profiles; the SFTP server's key is forgotten, so a row test asks again.
        os.remove(os.path.join(j.data_dir, "fenwa_sftp_known_hosts"))
        j.plant_preferences({**j.preferences(), "fenwa_theme_mode": "dark"})
        j.launch()
        open_cloud_tab(j, "with a profile of each provider, in a new process")
        j.find("label", "ACTIVE")
        j.screenshot("cloud-tab-all-active-dark")

        edit = judged_editor(j, j.find("push button", "Edit Journey"), 'Edit "Journey"')
        j.press("push button", "How to get credentials", within=edit)
        j.find("push button", "Hide setup guide", within=edit)
        j.screenshot("editor-masked-guide-dark")
        pick(j, edit, "3 accessible buckets", "fenwa", "fenwa-eu")
        j.screenshot("bucket-picker-dark")
        j.press("push button", "Cancel", within=j.find("dialog", "3 accessible buckets"))
        j.wait_gone("dialog", "3 accessible buckets")
        found = leaks(j, all_secrets(peers) + [peers.s3_access])
        if found:
            raise JourneyFailure("a stored key is readable in the tree: " + "; ".join(found[:3]))
        j.press("push button", "Cancel", within=edit)
        j.wait_gone("dialog", 'Edit "Journey"')

        for name, title, shot in (("Storage", 'Edit "Storage"', "editor-gcs-masked-dark"),
                                  ("Drive", 'Edit "Drive"', "editor-drive-dark")):
            j.press("push button", "Edit " + name)
            edit = j.find("dialog", title)
            j.screenshot(shot)
            j.press("push button", "Cancel", within=edit)
            j.wait_gone("dialog", title)

        j.press("push button", "Test connection Server")
        ask = j.find("alert", "Unknown SFTP server", timeout=20)
        j.screenshot("host-key-question-dark")
        j.press("push button", "Cancel", within=ask)
        j.find("label", j.regex("✗ .*"), timeout=20)
        j.screenshot("row-test-refused-dark")
        j.quit()
        with open(os.path.join(j.out_dir, "fenwa.log"), encoding="utf-8", errors="replace") as f:
            logged = [line.strip() for line in f if any(
                p in line for s in all_secrets(peers) + [peers.s3_access] for p in (s[:8], s[-8:]))]
        if logged:
            raise JourneyFailure("a secret reached the log: " + "; ".join(logged[:3]))
    finally:
        peers.stop()


if __name__ == "__main__":
    run_journey("cloud_profiles", main)
