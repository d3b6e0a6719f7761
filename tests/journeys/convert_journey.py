#!/usr/bin/python3
"""The convert step from the screen alone: a CSV chosen through the file dialog, its preview, CSV to
Parquet read back by DuckDB, a refused extension, a workbook of three sheets, a workbook with no data
row that is refused when chosen, and a renamed column said on the done face, in both brightnesses."""

import csv
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey import JourneyFailure, run_journey  # noqa: E402
from pipeline_steps import compress_after_conversion, run_button, run_pipeline  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER_PYTHON = os.environ.get("FENWA_PEER_PYTHON", os.path.join(SOURCE_DIR, ".venv-peers", "bin", "python"))
ROWS = [[str(i), f"name {i}", f"{i * 0.5:.1f}"] for i in range(1, 51)]
ZONE = "Drop file or browse. CSV · TSV · JSON  · Parquet · More"
GZ_MESSAGE = (".gz files cannot be converted — use a supported format: CSV, TSV, JSON, NDJSON, Parquet, "
              "Excel (.xlsx), XML, Avro, Arrow.")


def peer(code, *args):
    done = subprocess.run([PEER_PYTHON, "-c", code, *args], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise JourneyFailure(f"peer failed: {done.stderr}")
    return done.stdout


def write_inputs(folder):
    people = os.path.join(folder, "people.csv")
    with open(people, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(["id", "name", "score"])
        w.writerows(ROWS)
    with open(os.path.join(folder, "notes.gz"), "wb") as f:
        f.write(b"\x1f\x8b\x08\x00")
    book = os.path.join(folder, "book.xlsx")
    peer("import sys, openpyxl\n"
         "wb = openpyxl.Workbook(); wb.active.title = 'A'\n"
         "for name, n in (('A', 4), ('B', 3), ('C', 2)):\n"
         "    ws = wb[name] if name in wb.sheetnames else wb.create_sheet(name)\n"
         "    ws.append(['k', 'v'])\n"
         "    for i in range(n): ws.append([f'{name}{i}', i])\n"
         "wb.save(sys.argv[1])\n", book)
    # A workbook whose one sheet has a header and then only empty texts: no data row to export.
    peer("import sys, zipfile, openpyxl\n"
         "wb = openpyxl.Workbook(); ws = wb.active; ws.append(['k', 'v']); ws['A3'] = 'x'; ws['B5'] = 'x'\n"
         "wb.save(sys.argv[1])\n"
         "src = zipfile.ZipFile(sys.argv[1]); parts = {n: src.read(n) for n in src.namelist()}; src.close()\n"
         "k = 'xl/worksheets/sheet1.xml'; parts[k] = parts[k].replace(b'<t>x</t>', b'<t></t>')\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    for n, d in parts.items(): z.writestr(n, d)\n", os.path.join(folder, "empty.xlsx"))
    with open(os.path.join(folder, "twice.csv"), "w", encoding="utf-8") as f:
        f.write("city,total,city\nLagos,3,Accra\n")
    return people, book


def find_output(home, name):
    for root, _dirs, files in os.walk(home):
        if name in files:
            return os.path.join(root, name)
    raise JourneyFailure(f"no {name} under the home folder")


def choose(j, path):
    j.press("push button", ZONE)
    j.choose_file(path)


def convert_csv(j, people, shade):
    choose(j, people)
    j.find("label", "50 rows")
    j.find("label", "3 columns")
    j.find("label", "people.csv")
    j.find("combo box", "Target format")
    j.screenshot(f"{shade}-preview")
    # The conversion alone: the run bar's COMPRESS switch off.
    compress_after_conversion(j, False)
    mark = j.stall_mark()
    run_pipeline(j, "Convert")
    j.find("push button", "New file", timeout=30)
    j.check_stalls(mark, "converting a CSV to Parquet")
    j.find("label", "rows: 50")
    j.find("label", j.regex(r"ratio: \d+\.\d\d×"))
    j.find("label", "people.parquet")
    j.screenshot(f"{shade}-done")


def main(j):
    j.plant_preferences({"fenwa_terms_version": 2})
    # The output folder is the Documents folder, as on a user's machine.
    for folder in ("Documents", "Downloads"):
        os.makedirs(os.path.join(j.home, folder), exist_ok=True)
    people, book = write_inputs(j.home)
    j.launch()
    j.find("push button", ZONE)
    j.screenshot("light-empty")

    convert_csv(j, people, "light")
    output = find_output(j.home, "people.parquet")
    seen = json.loads(peer("import sys, json, duckdb\n"
                           "rows = duckdb.sql(f\"SELECT * FROM read_parquet('{sys.argv[1]}') ORDER BY id\").fetchall()\n"
                           "print(json.dumps([[str(c) for c in r] for r in rows]))\n", output))
    if seen != ROWS:
        raise JourneyFailure(f"DuckDB read other values: {seen[:3]} ...")

    # A refused extension: the message floats, the drop zone stays.
    j.press("push button", "New file")
    choose(j, os.path.join(j.home, "notes.gz"))
    j.find("label", GZ_MESSAGE)
    j.find("push button", ZONE)
    j.screenshot("light-refused")

    # A workbook of three sheets.
    choose(j, book)
    j.find("push button", "Change", timeout=20)
    j.screenshot("light-workbook-chosen")
    compress_after_conversion(j, False)
    run_pipeline(j, "Convert")
    j.find("label", "3 sheets exported", timeout=30)
    j.find("label", "rows: 9")
    j.find("label", "sheets: 3")
    j.screenshot("light-workbook-done")
    j.press("push button", "New file")

    # A workbook with no data row is refused when chosen, and there is nothing to run.
    choose(j, os.path.join(j.home, "empty.xlsx"))
    j.find("label", "Could not read file as xlsx: Excel file contains no readable sheets", timeout=20)
    if j.is_enabled(run_button(j, "Run Pipeline")):
        raise JourneyFailure("Run is offered for a workbook the selection refused")
    j.screenshot("light-workbook-refused")
    j.press("push button", "Try again")

    # A column named twice is renamed in Parquet, and the done face says so.
    choose(j, os.path.join(j.home, "twice.csv"))
    j.find("label", "1 rows", timeout=20)
    compress_after_conversion(j, False)
    run_pipeline(j, "Convert")
    j.find("label", 'Column "city" appears more than once; the repeat is named "city_2".', timeout=30)
    j.screenshot("light-renamed-column")
    j.press("push button", "New file")
    j.quit()

    # Dark: the same faces again.
    j.plant_preferences({"fenwa_terms_version": 2, "fenwa_theme_mode": "dark"})
    j.launch()
    j.find("push button", ZONE)
    j.screenshot("dark-empty")
    os.remove(output)
    convert_csv(j, people, "dark")
    j.quit()


if __name__ == "__main__":
    run_journey("convert", main)
