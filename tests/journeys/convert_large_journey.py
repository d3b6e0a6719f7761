#!/usr/bin/python3
"""A 1 GiB CSV through the streaming path from the screen: the preview counts its rows while the
window stays responsive, and CSV to NDJSON runs without an event-loop stall of 100 ms or more."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from pipeline_steps import compress_after_conversion, run_pipeline  # noqa: E402

ZONE = "Drop file or browse. CSV · TSV · JSON  · Parquet · More"
TARGET_BYTES = 1 << 30


def write_large_csv(path):
    """About 1 GiB of varied rows; returns the number of data rows."""
    block_rows = 20000
    block = "".join(f"{i * 7919 % 1000003},{i * 0.25:.2f},name {i % 977},\"quoted, {i}\"\n"
                    for i in range(block_rows)).encode()
    rows = 0
    with open(path, "wb") as f:
        f.write(b"id,amount,name,note\n")
        written = 0
        while written < TARGET_BYTES:
            f.write(block)
            written += len(block)
            rows += block_rows
    return rows


def main(j):
    j.plant_preferences({"fenwa_terms_version": 2})
    for folder in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, folder), exist_ok=True)
    source = os.path.join(j.home, "large.csv")
    rows = write_large_csv(source)
    j.launch()
    j.find("push button", ZONE)

    mark = j.stall_mark()
    j.press("push button", ZONE)
    j.choose_file(source)
    j.find("label", j.regex(r"\d+ rows so far"), timeout=60)
    j.screenshot("counting")
    j.find("label", f"{rows} rows", timeout=120)
    j.check_stalls(mark, "previewing a 1 GiB CSV")
    j.find("label", "4 columns")
    j.find("label", j.regex(r"\d+ MB — will use streaming conversion \(memory-efficient\)"))
    j.screenshot("preview")

    j.press("combo box", "Target format")
    j.press("list item", "NDJSON")
    compress_after_conversion(j, False)
    mark = j.stall_mark()
    run_pipeline(j, "Convert")
    j.find("push button", "New file", timeout=240)
    j.check_stalls(mark, "converting a 1 GiB CSV to NDJSON")
    j.find("label", f"rows: {rows}")
    j.screenshot("done")
    j.quit()
    out = None
    for root, _dirs, files in os.walk(j.home):
        if "large.ndjson" in files:
            out = os.path.join(root, "large.ndjson")
    if not out:
        raise JourneyFailure("no large.ndjson under the home folder")
    with open(out, "rb") as f:
        first = f.readline()
    if first != b'{"id":0,"amount":0.0,"name":"name 0","note":"quoted, 0"}\n':
        raise JourneyFailure(f"the first NDJSON line reads {first!r}")
    os.remove(out)
    os.remove(source)


if __name__ == "__main__":
    run_journey("convert_large", main)
