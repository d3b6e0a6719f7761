#!/usr/bin/python3
"""An SFTP profile set up from the screen against a loopback SFTP server: the connection test
shows the unknown server's SHA-256 fingerprint and asks; refused, nothing is remembered and the
test fails; trusted, the test passes and the key is in the known-hosts file; the profile is
saved as tested. Then the server comes back with another key: the profile's row test shows the
old and the new fingerprints with a warning, Cancel has the focus and keeps the old key, and
"Trust new key" replaces it."""

import os
import re
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from cloud_profiles_journey import leaks, open_cloud_tab, start_keyring  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
PASSWORD = "sftpJourneyPassword!77"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(workdir, port=None, key_name="host_key"):
    key = os.path.join(workdir, key_name)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
    fingerprint = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", key + ".pub"], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout.split()[1]
    root = os.path.join(workdir, "root")
    os.makedirs(root, exist_ok=True)
    proc = subprocess.Popen([PEER_PYTHON, os.path.join(SOURCE_DIR, "tests", "peers", "sftp_peer.py"), "--port",
                             str(port or free_port()), "--host-key", key, "--root", root, "--user", "fenwa", "--password",
                             PASSWORD], stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
    line = proc.stdout.readline().split()
    if not line or line[0] != "READY":
        raise JourneyFailure(f"the SFTP peer did not start: {line}")
    return proc, int(line[1]), fingerprint


def stop_server(proc):
    if proc.poll() is None:
        proc.stdin.close()
        proc.terminate()
        proc.wait()


def known_hosts(j):
    path = os.path.join(j.data_dir, "fenwa_sftp_known_hosts")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def main(j):
    workdir = tempfile.mkdtemp(prefix="fenwa_sftp_journey_")
    server, port, fingerprint = start_server(workdir)
    try:
        start_keyring(j)
        j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
        j.launch()
        open_cloud_tab(j)
        j.find("label", "PROVIDERS")  # the cards are built
        j.press(j.find_all("push button", "+ Add Profile")[3])
        dialog = j.find("dialog", "Add SFTP / SSH Profile")
        j.type_text(j.find("text", "Profile name *", within=dialog), "Loopback")
        j.type_text(j.find("text", "Host *", within=dialog), "127.0.0.1")
        j.type_text(j.find("text", "Port", within=dialog), str(port))
        j.type_text(j.find("text", "Username *", within=dialog), "fenwa")
        password = j.find("password text", "Password", within=dialog)
        password.queryEditableText().insertText(0, PASSWORD, len(PASSWORD))

        # Refused: the test fails and the key is not remembered.
        j.press("push button", "Test connection", within=dialog)
        ask = j.find("alert", "Unknown SFTP server", timeout=20)
        j.find("label", j.regex(f"(?s).*\\b{re.escape(fingerprint)}\\b.*"), within=ask)
        if j.focused().name != "Cancel":
            raise JourneyFailure(f"'{j.focused().name}' has the focus in the question, not Cancel")
        j.screenshot("host-key-question-light")
        j.press("push button", "Cancel", within=ask)
        j.wait_gone("alert", "Unknown SFTP server")
        test = j.find("push button", "Test connection", within=dialog)
        j.wait_for("the refused test to end", lambda: j.is_enabled(test) and j.text(test) == "Test connection",
                   timeout=20)
        j.screenshot("host-key-refused-light")
        if known_hosts(j):
            raise JourneyFailure("a refused key was remembered")

        # Trusted: the test passes and the key is remembered.
        j.press("push button", "Test connection", within=dialog)
        ask = j.find("alert", "Unknown SFTP server", timeout=20)
        j.press("push button", "Trust", within=ask)
        j.find("label", "Connection successful", within=dialog, timeout=20)
        j.screenshot("sftp-tested-light")
        if "127.0.0.1" not in known_hosts(j) and f"[127.0.0.1]:{port}" not in known_hosts(j):
            raise JourneyFailure("the trusted key is not in the known-hosts file")
        j.press("push button", "Add profile", within=dialog)
        j.wait_gone("dialog", "Add SFTP / SSH Profile", timeout=20)
        j.find("label", "ACTIVE")
        j.screenshot("cloud-tab-sftp-active-light")
        if any(PASSWORD[:8] in line for line in j.dump(showing=False).splitlines()) or leaks(j):
            raise JourneyFailure("the password is readable in the tree")

        # The server comes back on its port with another key.
        stop_server(server)
        server, _, new_fingerprint = start_server(workdir, port, "host_key_new")
        trusted_before = known_hosts(j)
        j.press("push button", "Test connection Loopback")
        ask = j.find("alert", "SFTP server key changed", timeout=20)
        for shown in (fingerprint, new_fingerprint):
            j.find("label", j.regex(f"(?s).*\\b{re.escape(shown)}\\b.*"), within=ask)
        j.find("label", j.regex("(?s)WARNING: .*intercepting.*"), within=ask)
        if j.focused().name != "Cancel":
            raise JourneyFailure(f"'{j.focused().name}' has the focus in the changed-key question, not Cancel")
        j.screenshot("changed-host-key-question-light")
        j.press("push button", "Cancel", within=ask)
        j.wait_gone("alert", "SFTP server key changed")
        j.find("label", j.regex("✗ .*"), timeout=20)
        j.screenshot("changed-host-key-refused-light")
        if known_hosts(j) != trusted_before:
            raise JourneyFailure("a refused key changed the known-hosts file")
        j.press("push button", "Test connection Loopback")
        ask = j.find("alert", "SFTP server key changed", timeout=20)
        j.press("push button", "Trust new key", within=ask)
        j.find("label", "✓ Connected", timeout=20)
        j.screenshot("changed-host-key-trusted-light")
        new_key = open(os.path.join(workdir, "host_key_new.pub"), encoding="utf-8").read().split()[1]
        old_key = open(os.path.join(workdir, "host_key.pub"), encoding="utf-8").read().split()[1]
        if new_key not in known_hosts(j) or old_key in known_hosts(j):
            raise JourneyFailure("the known-hosts file does not hold the new key in place of the old one")
        j.quit()
    finally:
        stop_server(server)


if __name__ == "__main__":
    run_journey("cloud_sftp", main)
