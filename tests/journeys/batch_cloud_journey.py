#!/usr/bin/python3
"""A batch that compresses and uploads, from the screen alone, against moto's S3 behind TLS: an S3
profile set up and tested in the Cloud tab, a folder of mixed files picked on the Batch tab (CSV
chosen among its types), the cloud stage and its remote folder set on the pipeline card, a first
run cancelled midway, then a fresh run to its result card. Every ".zl" on the server decodes with
the openzl bindings to its original. Both brightnesses."""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from cloud_peers import CloudPeers  # noqa: E402
from cloud_profiles_journey import add_s3_endpoint_profile, start_keyring  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
CSV_FILES = 20
PREFIX = "nightly/"


def write_inputs(folder):
    """20 CSV files of different shapes and sizes (about 70 MB in all), and a few JSON files beside them."""
    os.makedirs(folder)
    paths = []
    for n in range(CSV_FILES):
        path = os.path.join(folder, f"part_{n:02d}.csv")
        with open(path, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            if n % 4 == 0:
                w.writerow(["id", "city", "note"])
                for i in range(90000 + 900 * n):
                    w.writerow([i, ("Zürich", "São Paulo", "Kraków", "Øslo")[i % 4], f"line {i}, \"quoted\""])
            elif n % 4 == 1:
                w.writerow(["ts", "sensor", "value", "ok"])
                for i in range(120000 + 700 * n):
                    w.writerow([f"2026-01-{1 + i % 28:02d}T{i % 24:02d}:00:00Z", f"s{i % 17}", f"{(i * 7.31) % 991:.3f}",
                                i % 3 == 0])
            elif n % 4 == 2:
                w.writerow(["k"])
                for i in range(2000 + 50 * n):
                    w.writerow([i])
            else:
                w.writerow(["a", "b", "c", "d", "e", "f"])
                for i in range(90000 + 500 * n):
                    w.writerow([i, i * 2, i % 5, "x" * (i % 30), -i, f"{i / 7:.6f}"])
        paths.append(path)
    for n in range(3):
        with open(os.path.join(folder, f"meta_{n}.json"), "w", encoding="utf-8") as f:
            json.dump([{"id": i, "tag": f"t{i}"} for i in range(50)], f)
    return paths


def choose_folder(j, path):
    dialog = j.find("dialog", "Select folder to batch process")
    field = j.find("text", re.compile(r"(File name|Directory):?"), within=dialog)
    j.type_text(field, path)
    j.press("push button", "Choose", within=dialog)
    j.wait_gone("dialog", dialog.name)


def pick_csv_folder(j, folder):
    j.press("push button", "Pick folder")
    choose_folder(j, folder)
    ask = j.find("dialog", "Multiple file types found")
    j.find("label", "Batch processing requires a single file format. Which type would you like to process?", within=ask)
    csv_entry = j.find("push button", "CSV files", within=ask)
    if csv_entry.description != f"{CSV_FILES} files":
        raise JourneyFailure(f"the CSV entry says {csv_entry.description!r}, not {CSV_FILES} files")
    j.find("push button", "JSON files", within=ask)
    j.screenshot("type-choice")
    j.press(csv_entry)
    j.find("label", "exports")
    j.find("push button", f"Run Compress on {CSV_FILES} files")


def set_cloud_stage(j, shade):
    j.press("check box", "CLOUD")
    j.press("combo box", "Cloud provider")
    j.press("list item", "AWS S3")
    j.type_text(j.find("text", "Remote folder"), PREFIX)
    j.find("push button", f"Run Compress → Cloud on {CSV_FILES} files")
    j.screenshot(f"{shade}-cloud-stage")


def open_plan(j, shade):
    j.press("push button", re.compile(rf"Run .* on {CSV_FILES} files"))
    dialog = j.find("dialog", "Run batch?")
    j.find("label", f"Upload to AWS S3  · Loopback S3  · prefix: {PREFIX}", within=dialog)
    j.find("check box", "Save compressed .zl files", within=dialog)
    j.screenshot(f"{shade}-plan")
    return dialog


def processing_index(j):
    for label in j.find_all("label"):
        m = re.fullmatch(rf"Processing (\d+) of {CSV_FILES}…", label.name or "")
        if m:
            return int(m.group(1))
    return 0


def run_cancel_and_rerun(j, peer, folder, shade):
    j.key("ctrl+5")
    j.find("label", "Files must be the same format  ·  Max 500 files  ·  Max 50 GB total")
    pick_csv_folder(j, folder)
    set_cloud_stage(j, shade)
    dialog = open_plan(j, shade)
    mark = j.stall_mark()
    j.press("push button", f"Run {CSV_FILES} files", within=dialog)
    j.wait_for("the run to reach its third file", lambda: processing_index(j) >= 3, timeout=60)
    j.press("push button", "Cancel")
    j.find("push button", "Start fresh", timeout=30)
    j.screenshot(f"{shade}-cancelled")
    cancelled = [item.name for item in j.find_all("list item", showing=False) if "cancel" in (item.name or "").lower()]
    if not cancelled:
        raise JourneyFailure("no file shows as cancelled after the cancel")
    # Uploads already started finish; until then nothing can start over.
    fresh = j.find("push button", "Start fresh", timeout=30)
    j.wait_for("the cancelled run's uploads to end", lambda: j.is_enabled(fresh), timeout=60)
    j.check_stalls(mark, "running and cancelling the batch")
    j.press(fresh)

    pick_csv_folder(j, folder)
    set_cloud_stage(j, shade)
    dialog = open_plan(j, shade)
    mark = j.stall_mark()
    j.press("push button", f"Run {CSV_FILES} files", within=dialog)
    j.find("label", f"{CSV_FILES} done · 0 errors · 0 skipped", timeout=180)
    j.check_stalls(mark, "running the batch again")
    j.find("label", f"{CSV_FILES}/{CSV_FILES} files done")
    j.find("label", "CLOUD")
    j.screenshot(f"{shade}-done")


def check_server(peer, inputs, workdir):
    fetched = os.path.join(workdir, "fetched")
    shutil.rmtree(fetched, ignore_errors=True)
    os.makedirs(fetched)
    keys = peer.s3_fetch(PREFIX, fetched)
    expected = sorted(PREFIX + os.path.basename(p) + ".zl" for p in inputs)
    if sorted(keys) != expected:
        raise JourneyFailure(f"the bucket holds {sorted(keys)}, not {expected}")
    originals = {os.path.basename(p) + ".zl": p for p in inputs}
    frames = [os.path.join(fetched, name) for name in originals]
    decoded = subprocess.run([PEER_PYTHON, os.path.join(SOURCE_DIR, "tests", "peers", "openzl_decode.py"), *frames],
                             capture_output=True, text=True, timeout=300)
    if decoded.returncode != 0:
        raise JourneyFailure(f"the openzl bindings could not decode the uploads: {decoded.stderr}")
    for name, original in originals.items():
        with open(original, "rb") as a, open(os.path.join(fetched, name + ".out"), "rb") as b:
            if a.read() != b.read():
                raise JourneyFailure(f"{name} on the server decoded to other bytes than {original}")


def main(j):
    workdir = tempfile.mkdtemp(prefix="fenwa_batch_cloud_journey_", dir="/dev/shm")
    peer = CloudPeers(workdir)
    try:
        peer.start_s3()
        j.env["SSL_CERT_FILE"] = peer.ca
        start_keyring(j)
        for sub in ("Documents", "Downloads"):
            os.makedirs(os.path.join(j.home, sub), exist_ok=True)
        folder = os.path.join(j.home, "exports")
        inputs = write_inputs(folder)

        j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
        j.launch()
        add_s3_endpoint_profile(j, peer, "Loopback S3")
        run_cancel_and_rerun(j, peer, folder, "light")
        check_server(peer, inputs, workdir)
        tree = j.dump(showing=False)
        if peer.s3_secret[:8] in tree or peer.s3_secret[-8:] in tree:
            raise JourneyFailure("the secret key is readable in the tree")
        j.quit()

        # Dark, with the stored profile.
        j.plant_preferences({**j.preferences(), "fenwa_theme_mode": "dark"})
        j.launch()
        run_cancel_and_rerun(j, peer, folder, "dark")
        check_server(peer, inputs, workdir)
        j.quit()
    finally:
        peer.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    run_journey("batch_cloud", main)
