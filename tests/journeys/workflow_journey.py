#!/usr/bin/python3
"""Saved workflows from the screen alone: a batch folder compressed and kept as a workflow with
the save bar, the workflow in the sidebar, changed in the editor, applied to another batch, the
stored file after a restart, and the column at 1600 and 1000 pixels in both brightnesses."""

import csv
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402

RENAMED = "Nightly Parquet"
SHEETS = "Sheets to CSV"
SHEETS_REFUSAL = ("Excel → CSV runs only on the Pipeline page, where each worksheet becomes its own file — batches, "
                  "saved workflows and watch folders cannot run it. Choose another conversion.")


def write_inputs(folder, files, rows):
    os.makedirs(folder)
    for n in range(files):
        with open(os.path.join(folder, f"orders_{n}.csv"), "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(["id", "city", "total"])
            for i in range(rows + 50 * n):
                w.writerow([i, ("Lagos", "Accra", "Dakar")[i % 3], f"{i * 0.75:.2f}"])


def choose_folder(j, path):
    dialog = j.find("dialog")
    field = j.find("text", re.compile(r"(File name|Directory):?"), within=dialog)
    j.type_text(field, path)
    j.press("push button", "Choose", within=dialog)
    j.wait_gone("dialog", dialog.name)


def card(j, name):
    """The first showing card of a workflow ("Matching" comes before "All")."""
    def first():
        found = [o for o in j.find_all(None, name) if o.getRoleName() != "label"]
        return found[0] if found else None
    return j.wait_for(f"the card of {name!r}", first)


def some(j, role, name, within=None):
    """Waits for at least one showing match: a workflow that fits the batch is listed twice."""
    return j.wait_for(f"a {role} {name!r}", lambda: j.find_all(role, name, within) or None)[0]


def stored(j):
    with open(os.path.join(j.data_dir, "fenwa_workflows.json"), encoding="utf-8") as f:
        return json.load(f)


def wide(j):
    width, _ = j.resize_request(1600, 960)
    if width < 1100:
        raise JourneyFailure(f"the window could not be made wide: {width}")


def save_from_a_run(j, folder, shade):
    j.press("push button", "Pick folder")
    choose_folder(j, folder)
    j.press("push button", "Run Compress on 3 files")
    j.press("push button", "Run 3 files", within=j.find("dialog", "Run batch?"))
    j.find("label", "3 done · 0 errors · 0 skipped", timeout=60)
    field = j.find("text", "Workflow name")
    if j.text(field) != ".zl":
        raise JourneyFailure(f"the suggested name is {j.text(field)!r}")
    j.screenshot(f"{shade}-1600-save-bar")
    j.type_text(field, "Nightly zl")
    j.press("push button", "Save")
    some(j, "label", "Nightly zl")
    j.wait_gone("text", "Workflow name")
    j.screenshot(f"{shade}-1600-saved")


def edit(j, shade):
    j.press(j.find(None, "More actions dropdown", within=card(j, "Nightly zl")))
    j.press("list item", "Edit")
    dialog = j.find("dialog", "Edit Workflow")
    j.type_text(j.find("text", "Name *", within=dialog), f"  {RENAMED} ")
    j.press(j.find(None, "Compress dropdown", within=dialog))
    j.press("list item", "Convert → Compress")
    j.find(None, "CSV → Parquet dropdown", within=dialog)
    j.find("check box", "Save converted file locally", within=dialog)
    j.screenshot(f"{shade}-editor")
    j.press("push button", "Save", within=dialog)
    j.wait_gone("dialog", "Edit Workflow")
    some(j, "label", RENAMED)


def apply_to_another(j, folder, shade):
    j.press("push button", "Start fresh")
    j.press("push button", "Pick folder")
    choose_folder(j, folder)
    j.find("label", "Matching (1)")
    j.press("push button", "Apply Workflow")
    some(j, "label", "Applied")
    j.find("push button", "Run Convert → Compress on 2 files")
    j.screenshot(f"{shade}-1600-applied")


def narrow(j, shade):
    j.resize(1000, 800)
    strip = j.find("push button", "Workflows")
    j.screenshot(f"{shade}-1000-strip")
    j.press(strip)
    dialog = j.find("dialog", "Workflows")
    some(j, "label", RENAMED, within=dialog)
    j.screenshot(f"{shade}-1000-dialog")
    # "New" closes the list first, then opens the editor.
    j.press("push button", "New", within=dialog)
    editor = j.find("dialog", "New Workflow")
    j.press("push button", "Cancel", within=editor)
    j.wait_gone("dialog", "New Workflow")


def plant_sheets_workflow(j, kept):
    """A stored workflow with an Excel conversion, which a batch cannot run."""
    config = dict(kept[0]["config"], mode="convertOnly", conversionOp="xlsxToCsv")
    workflows = kept + [{"id": "6a3d1e8f9b0c4d2e3f40516273849506", "name": SHEETS,
                         "createdAt": "2026-01-06T10:00:00.000", "config": config}]
    with open(os.path.join(j.data_dir, "fenwa_workflows.json"), "w", encoding="utf-8") as f:
        json.dump(workflows, f)


def cannot_run(j, shade):
    """Its card says it runs on the Pipeline page only; its editor says why and what to do."""
    j.find("label", "Conversion runs on the Pipeline page only")
    j.press(j.find(None, "More actions dropdown", within=card(j, SHEETS)))
    j.press("list item", "Edit")
    dialog = j.find("dialog", "Edit Workflow")
    j.find("label", SHEETS_REFUSAL, within=dialog)
    if j.is_enabled(j.find("push button", "Save", within=dialog)):
        raise JourneyFailure("a workflow with an Excel conversion can be saved")
    j.screenshot(f"{shade}-editor-excel")
    j.press("push button", "Cancel", within=dialog)
    j.wait_gone("dialog", "Edit Workflow")


def main(j):
    j.plant_preferences({"fenwa_terms_version": 2})
    for sub in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, sub), exist_ok=True)
    first = os.path.join(j.home, "exports")
    second = os.path.join(j.home, "more")
    write_inputs(first, 3, 200)
    write_inputs(second, 2, 120)

    j.launch()
    wide(j)
    j.press("page tab", "Batch")
    j.find("label", "No workflows yet.\nRun a batch and save it.")
    j.screenshot("light-1600-empty")
    save_from_a_run(j, first, "light")
    edit(j, "light")
    apply_to_another(j, second, "light")
    narrow(j, "light")
    j.quit()

    kept = stored(j)
    if [w["name"] for w in kept] != [RENAMED]:
        raise JourneyFailure(f"the stored workflows are {kept}")
    if kept[0]["config"]["mode"] != "convertThenCompress":
        raise JourneyFailure(f"the stored workflow's config is {kept[0]['config']}")

    plant_sheets_workflow(j, kept)
    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "dark"})
    j.launch()
    wide(j)
    j.press("page tab", "Batch")
    some(j, "label", RENAMED)
    j.screenshot("dark-1600-restarted")
    cannot_run(j, "dark")
    j.press("push button", "Pick folder")
    choose_folder(j, first)
    j.find("label", "Matching (1)")
    j.screenshot("dark-1600-matching")
    j.press("push button", "Hide workflows")
    j.find("push button", "Workflows")
    j.screenshot("dark-1600-collapsed")
    j.press("push button", "Workflows")
    j.find("label", "Matching (1)")
    narrow(j, "dark")
    j.quit()


if __name__ == "__main__":
    run_journey("workflow", main)
