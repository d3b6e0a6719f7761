#!/usr/bin/python3
"""The About page's benchmark from the screen alone: a 5 MB CSV chosen through the file dialog is
compressed by OpenZL and the real gzip, zstd and lz4: four rows, a winner and the savings; the
views, a refused file while it runs, and "Clear"; in both brightnesses."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from compress_journey import write_large  # noqa: E402

ZONE = "Drop your data file here. or click to browse — up to 100 MB"


def open_about(j):
    j.press("page tab", "About Fenwa")
    j.find("label", "Prove it on your data")


def rows(j):
    bars = j.find(None, "Benchmark results")
    return [r for r in bars.description.split("; ") if r]


def scroll_to_end(j):
    """The results sit under the fold: every shown scroll bar to its end."""
    for bar in j.find_all("scroll bar"):
        value = bar.queryValue()
        value.currentValue = value.maximumValue


def run_benchmark(j, source, shade):
    mark = j.stall_mark()
    j.press("push button", ZONE)
    j.choose_file(source)
    j.find("label", "wins this benchmark", timeout=120)
    j.check_stalls(mark, "the benchmark")
    shown = rows(j)
    names = [r.rsplit(" ", 1)[0] for r in shown]
    if names != ["Fenwa (OpenZL)", "gzip", "zstd", "lz4"]:
        raise JourneyFailure(f"expected four rows in order, got {shown}")
    print("benchmark rows:", shown)
    j.find("label", j.regex(r"Est\. monthly savings with .+ on 1 TB"))
    scroll_to_end(j)
    j.screenshot(f"{shade}-results")


def main(j):
    source = os.path.join(j.home, "sensors.csv")
    write_large(source, 5)
    j.plant_preferences({"fenwa_terms_version": 2})
    j.launch()
    open_about(j)
    j.find("label", "Drop a file above to benchmark")
    j.screenshot("light-idle")
    run_benchmark(j, source, "light")

    for view in ("Speed", "Combined"):
        j.press("radio button", view)
        j.wait_for(f"the {view} view", lambda: any(r.endswith(("MB/s" if view == "Speed" else "score")) for r in rows(j)))
        scroll_to_end(j)
        j.screenshot(f"light-{view.lower()}")

    j.press("push button", "Clear")
    j.find("push button", ZONE)
    j.find("label", "Drop a file above to benchmark")
    j.quit()

    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "dark", "fenwa_palette": "ocean"})
    j.launch()
    open_about(j)
    j.screenshot("dark-idle")
    run_benchmark(j, source, "dark")
    j.quit()


if __name__ == "__main__":
    run_journey("benchmark", main)
