#!/usr/bin/python3
"""Watch folders from the screen alone: a saved compress workflow in the store, a folder added
through the dialog (its checks first), three CSV files copied in with cp and carried into
"_processed" with their ".zl" outputs, the card's counters and the activity log, pause and
resume, the edit and delete dialogs, and the tab's faces in both brightnesses."""

import csv
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402

WORKFLOW = "Compress inbox"
FOLDER = "Reports inbox"
EXCEL_WORKFLOW = "Sheets to CSV"
EXCEL_NOTE = "Workflows with an Excel conversion run on the Pipeline page only and are not listed."


def plant_workflow(j):
    os.makedirs(j.data_dir, exist_ok=True)
    config = {"mode": "compressOnly", "conversionOp": None, "cloudProviderType": None, "cloudProfileId": None,
              "cloudRemotePrefix": "", "saveConvertedLocally": True, "saveCompressedLocally": True}
    # A workflow with an Excel conversion, which a watch folder cannot run: not offered, and said why.
    sheets = dict(config, mode="convertOnly", conversionOp="xlsxToCsv")
    workflows = [{"id": "5f2c0d7e8a9b4c1d2e3f405162738495", "name": WORKFLOW,
                  "createdAt": "2026-01-05T10:00:00.000", "config": config},
                 {"id": "6a3d1e8f9b0c4d2e3f40516273849506", "name": EXCEL_WORKFLOW,
                  "createdAt": "2026-01-06T10:00:00.000", "config": sheets}]
    with open(os.path.join(j.data_dir, "fenwa_workflows.json"), "w", encoding="utf-8") as f:
        json.dump(workflows, f)


def write_sources(folder, count, first=0):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for n in range(first, first + count):
        path = os.path.join(folder, f"report_{n}.csv")
        with open(path, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(["id", "region", "amount"])
            for i in range(300 + 100 * n):
                w.writerow([i, ("north", "south", "east")[i % 3], f"{i * 0.75:.2f}"])
        paths.append(path)
    return paths


def files_in(folder):
    return sorted(f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f))) if os.path.isdir(folder) else []


def card_processed(j, text, timeout=60):
    return j.find("label", text, timeout=timeout)


def ask_delete(j, shot, answer):
    j.press("push button", "Delete")
    ask = j.find("dialog", "Delete Watch Folder")
    j.find("label", f'Remove "{FOLDER}"?\n\nThe watched directory is not deleted — only this configuration.', within=ask)
    j.screenshot(shot)
    j.press("push button", answer, within=ask)
    j.wait_gone("dialog", "Delete Watch Folder")


def quit_while_watching(j):
    """Quitting with a watching folder asks first."""
    j.close_window()
    ask = j.find("dialog", "Quit Fenwa?")
    j.find("label", "1 watch folder(s) are actively monitoring for new files. Quitting now will stop them.", within=ask)
    j.press("push button", "Quit Anyway", within=ask)
    if j.wait_exit() != 0:
        raise JourneyFailure("fenwa did not end cleanly after Quit Anyway")


def open_tab(j):
    j.press("page tab", "Watch Folders")


def add_folder(j, inbox, out, shade):
    j.press("push button", "Add Watch Folder")
    dialog = j.find("dialog", "Add Watch Folder")
    j.screenshot(f"{shade}-dialog")
    # Nothing filled in: every required field says so, the number fields keep 5 and 3.
    j.press("push button", "Add", within=dialog)
    for message in ("Name is required", "Watch directory is required", "Please select a workflow",
                    "Output directory is required"):
        j.find("label", message, within=dialog)
    if j.text(j.find("text", "Debounce (secs)", within=dialog)) != "5":
        raise JourneyFailure("the debounce field does not keep 5")
    j.screenshot(f"{shade}-dialog-checks")

    j.type_text(j.find("text", "Name", within=dialog), FOLDER)
    j.type_text(j.find("text", "Watch directory", within=dialog), inbox)
    # A relative output folder is refused; a missing one is named as one that will be made.
    output = j.find("text", "Output directory", within=dialog)
    j.type_text(output, "out")
    j.press("push button", "Add", within=dialog)
    j.find("label", "Must be a full path, starting with /", within=dialog)
    j.type_text(output, os.path.join(out, "later"))
    j.find("label", "This folder does not exist yet; it will be created when the first file is processed.",
           within=dialog)
    j.screenshot(f"{shade}-dialog-output-note")
    j.type_text(output, out)
    j.wait_gone("label", "This folder does not exist yet; it will be created when the first file is processed.")
    debounce = j.find("text", "Debounce (secs)", within=dialog)
    j.type_text(debounce, "0")
    j.press("push button", "Add", within=dialog)
    j.find("label", "Min 1 second", within=dialog)
    j.type_text(debounce, "7200")
    j.type_text(j.find("text", "Max retries", within=dialog), "11")
    j.press("push button", "Add", within=dialog)
    j.find("label", "Max 3600 seconds", within=dialog)
    j.find("label", "Max 10", within=dialog)
    j.type_text(debounce, "1")
    j.type_text(j.find("text", "Max retries", within=dialog), "1")

    j.find("label", EXCEL_NOTE, within=dialog)
    j.press("combo box", "Select a saved workflow dropdown", within=dialog)
    if j.find_all("list item", EXCEL_WORKFLOW):
        raise JourneyFailure("a workflow with an Excel conversion is offered to a watch folder")
    j.press("list item", WORKFLOW)
    j.find("combo box", f"{WORKFLOW} dropdown", within=dialog)
    j.screenshot(f"{shade}-dialog-filled")
    j.press("push button", "Add", within=dialog)
    j.wait_gone("dialog", "Add Watch Folder")


def main(j):
    inbox = os.path.join(j.home, "inbox")
    out = os.path.join(j.home, "out")
    staging = os.path.join(j.home, "staging")
    os.makedirs(inbox)
    os.makedirs(out)
    sources = write_sources(staging, 4)

    j.plant_preferences({"fenwa_terms_version": 2})
    plant_workflow(j)
    j.launch()
    open_tab(j)
    j.find("label", "No watch folders yet")
    j.screenshot("light-empty")
    add_folder(j, inbox, out, "light")

    j.find("label", FOLDER)
    j.find("label", "Watching")
    card_processed(j, "0 done")
    j.find("push button", "Pause")
    j.screenshot("light-watching")

    # Three files arrive the way a user drops them in: cp from elsewhere.
    mark = j.stall_mark()
    subprocess.run(["cp", *sources[:3], inbox], check=True)
    card_processed(j, "3 done")
    j.find("label", "Watching")
    j.check_stalls(mark, "processing three arrivals")
    processed = files_in(os.path.join(inbox, "_processed"))
    if processed != ["report_0.csv", "report_1.csv", "report_2.csv"]:
        raise JourneyFailure(f"_processed holds {processed}")
    if files_in(inbox):
        raise JourneyFailure(f"files left in the watched folder: {files_in(inbox)}")
    outputs = files_in(out)
    if outputs != ["report_0.csv.zl", "report_1.csv.zl", "report_2.csv.zl"]:
        raise JourneyFailure(f"the output folder holds {outputs}")
    with open(os.path.join(j.data_dir, "fenwa_activity.csv"), encoding="utf-8") as f:
        log = f.read()
    if "3 files" not in log or "watch" not in log or FOLDER not in log:
        raise JourneyFailure(f"the activity log has no entry of the run:\n{log}")
    j.screenshot("light-processed")

    # Pause, then resume; a file after the resume is processed again.
    j.press("push button", "Pause")
    j.find("label", "Paused")
    j.find("push button", "Resume")
    j.screenshot("light-paused")
    j.press("push button", "Resume")
    j.find("label", "Watching")
    subprocess.run(["cp", sources[3], inbox], check=True)
    card_processed(j, "4 done")

    # The edit dialog opens on the folder; the delete question is asked and declined.
    j.press("push button", "Edit")
    edit = j.find("dialog", "Edit Watch Folder")
    if j.text(j.find("text", "Name", within=edit)) != FOLDER:
        raise JourneyFailure("the edit dialog does not show the folder's name")
    j.find("combo box", f"{WORKFLOW} dropdown", within=edit)
    j.screenshot("light-edit")
    j.press("push button", "Cancel", within=edit)
    j.wait_gone("dialog", "Edit Watch Folder")
    ask_delete(j, "light-delete", "Cancel")
    j.find("label", FOLDER)
    quit_while_watching(j)

    # Dark: the stored folder starts watching again with fresh counters.
    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "dark"})
    j.launch()
    open_tab(j)
    j.find("label", FOLDER)
    j.find("label", "Watching", timeout=20)
    card_processed(j, "0 done")
    j.screenshot("dark-watching")
    j.press("push button", "Pause")
    j.find("label", "Paused")
    j.screenshot("dark-paused")
    j.press("push button", "Add Watch Folder")
    dialog = j.find("dialog", "Add Watch Folder")
    j.press("push button", "Add", within=dialog)
    j.find("label", "Name is required", within=dialog)
    j.screenshot("dark-dialog-checks")
    j.press("push button", "Cancel", within=dialog)
    j.wait_gone("dialog", "Add Watch Folder")
    ask_delete(j, "dark-delete", "Delete")
    j.find("label", "No watch folders yet")
    j.screenshot("dark-empty")
    if not os.path.isdir(inbox):
        raise JourneyFailure("deleting the folder's configuration removed the watched directory")
    j.quit()
    shutil.rmtree(staging)


if __name__ == "__main__":
    run_journey("watch_folder", main)
