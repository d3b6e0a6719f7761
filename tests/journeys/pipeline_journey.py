#!/usr/bin/python3
"""The pipeline page from the screen alone, against moto's S3 server behind TLS: an S3 profile
added and tested on the Cloud tab, then a CSV chosen on the Convert card, converted to Parquet,
piped to compression and uploaded to the default provider in one run, and the result card of the
three stages (its tiles, the uploaded key to copy, a tap that puts it away). The uploaded object is decoded by the openzl bindings and DuckDB reads the Parquet
inside equal to the CSV. Both brightnesses."""

import csv
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from cloud_peers import CloudPeers  # noqa: E402
from cloud_profiles_journey import add_s3_endpoint_profile, start_keyring  # noqa: E402
from convert_journey import peer  # noqa: E402
from pipeline_steps import run_button, run_pipeline  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
PEERS = os.path.join(SOURCE_DIR, "tests", "peers")
ZONE = "Drop file or browse. CSV · TSV · JSON  · Parquet · More"
SCREEN = (1600, 1000)
ROWS = [[str(i), f"station {i % 17}", f"{(i * 3) % 250 / 10:.1f}"] for i in range(1, 401)]


def write_csv(path):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(["id", "station", "reading"])
        w.writerows(ROWS)


def open_pipeline(j):
    j.key("ctrl+1")
    j.press("page tab", "Pipeline")
    j.find("push button", ZONE)


def choose_source(j, source):
    j.press("push button", ZONE)
    j.choose_file(source)
    j.find("label", "400 rows", timeout=20)
    j.find("combo box", "Target format")


FLOW = "CSV → PARQUET → .zl → ☁"


def run_chain(j, shade, dismiss=False):
    """The chosen CSV through convert, compress and upload in one run; the result card closes it:
    the flow and ratio, one tile per stage, the uploaded key to copy; a tap puts it away."""
    j.find("check box", "COMPRESS")
    label = "Convert  →  Compress  →  Upload"
    run_button(j, label)
    j.screenshot(f"{shade}-chosen")
    mark = j.stall_mark()
    run_pipeline(j, label)
    card = j.find("push button", FLOW, timeout=90)
    j.check_stalls(mark, "converting, compressing and uploading")
    j.find("label", FLOW, within=card)
    j.find("label", "Done", within=card)
    for stage in ("CONVERT", "COMPRESS", "CLOUD"):
        j.find("label", stage, within=card)
    j.find("label", "people.parquet.zl", within=card)
    j.find("push button", "Copy", within=card)
    j.find("push button", "Uploaded")
    j.find("push button", "Start Fresh")
    # The card sits under the step cards: the page scrolled to its end.
    for bar in j.find_all("scroll bar"):
        value = bar.queryValue()
        j.set_value(bar, value.maximumValue)
    j.screenshot(f"{shade}-summary")
    if dismiss:
        j.press(card)
        j.wait_gone("push button", FLOW)
        j.find("push button", "Start Fresh")
        j.screenshot(f"{shade}-summary-dismissed")


def on_screen(j, obj):
    box = obj.queryComponent().getExtents(j.pyatspi.DESKTOP_COORDS)
    return box.x >= 0 and box.y >= 0 and box.x + box.width <= SCREEN[0] and box.y + box.height <= SCREEN[1]


def choose_destination(j):
    """The run bar's destination list opens where every entry is on the screen, and the Cloud
    Upload card then shows the chosen provider instead of asking for one."""
    j.find("label", "Select a provider above to get started")
    j.press("combo box", "No upload dropdown")
    entries = ["No upload", "AWS S3", "Google Cloud", "Azure Blob", "SFTP / SSH", "Google Drive"]
    off = [name for name in entries if not on_screen(j, j.find("list item", name))]
    if off:
        raise JourneyFailure(f"the destination list runs off the screen: {off} cannot be reached")
    j.screenshot("light-destinations")
    j.press("list item", "AWS S3")
    j.wait_for("the default provider stored", lambda: j.preferences().get("fenwa_default_cloud") == "s3")
    j.wait_gone("label", "Select a provider above to get started")
    j.find("push button", "Drop file or folder. AWS S3")  # the card's drop zone for the chosen provider


def check_upload(peers, folder):
    """The object is the compressed Parquet: the bindings decode it, DuckDB reads the rows."""
    frame = os.path.join(folder, "people.parquet.zl")
    peers.s3_fetch("people.parquet.zl", folder)
    decoded = subprocess.run([PEER_PYTHON, os.path.join(PEERS, "openzl_decode.py"), frame], capture_output=True,
                             text=True, timeout=120)
    if decoded.returncode != 0:
        raise JourneyFailure(f"the openzl bindings could not decode the uploaded object: {decoded.stderr}")
    parquet = frame + ".out"
    seen = json.loads(peer("import sys, json, duckdb\n"
                           "rows = duckdb.sql(f\"SELECT * FROM read_parquet('{sys.argv[1]}') ORDER BY id\").fetchall()\n"
                           "print(json.dumps([[str(c) for c in r] for r in rows]))\n", parquet))
    if seen != ROWS:
        raise JourneyFailure(f"DuckDB read other rows from the uploaded Parquet: {seen[:3]} ...")
    os.remove(frame)
    os.remove(parquet)


def main(j):
    work = tempfile.mkdtemp(prefix="fenwa_pipeline_journey_")
    peers = CloudPeers(work)
    try:
        peers.start_s3()
        start_keyring(j)
        for sub in ("Documents", "Downloads"):
            os.makedirs(os.path.join(j.home, sub), exist_ok=True)
        source = os.path.join(j.home, "people.csv")
        write_csv(source)
        j.env["SSL_CERT_FILE"] = peers.ca
        j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "light"})
        j.launch()
        j.find("label", "Convert. Compress. Ship to cloud.")
        j.screenshot("light-first")
        add_s3_endpoint_profile(j, peers, "Moto")
        open_pipeline(j)
        j.find("push button", "AWS S3")  # the verified provider's chip on the Cloud Upload card
        # The default destination from the run bar's picker (shown once something is chosen).
        choose_source(j, source)
        run_button(j, "Convert  →  Compress")
        choose_destination(j)
        run_chain(j, "light", dismiss=True)
        check_upload(peers, work)
        j.press("push button", "Start Fresh")
        j.find("push button", ZONE)
        run_button(j, "Upload")  # nothing chosen, the default provider configured
        j.quit()

        j.plant_preferences({**j.preferences(), "fenwa_theme_mode": "dark"})
        j.launch()
        open_pipeline(j)
        j.screenshot("dark-empty")
        for name in os.listdir(os.path.join(j.home, "Documents")):
            os.remove(os.path.join(j.home, "Documents", name))
        choose_source(j, source)
        run_chain(j, "dark")
        check_upload(peers, work)
        j.quit()
    finally:
        peers.stop()


if __name__ == "__main__":
    run_journey("pipeline", main)
