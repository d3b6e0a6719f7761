"""Writes the workbooks of the spreadsheet tests with openpyxl into a folder."""
import datetime as dt
import sys

from openpyxl import Workbook
from openpyxl.styles import Font
from openpyxl.utils.datetime import CALENDAR_MAC_1904

out = sys.argv[1]

# Typed cells, an empty sheet, a one-row sheet, a name to clean, trailing empty rows.
wb = Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["name", "when", "day", "at", "flag", "n", "big", "f", "formula", "", "blank"])
ws.append(["alpha", dt.datetime(2024, 3, 5, 7, 8, 9), dt.date(2024, 3, 5), dt.time(7, 8, 9), True, 42,
           3000000000, 2.5, "=F2*2", "x", None])
ws.append(["beta, \"quoted\"", dt.datetime(1999, 12, 31, 23, 59, 59), dt.date(1900, 1, 1), dt.time(0, 0, 0),
           False, -7, 1, 0.1, None, None, None])
ws.append([])
ws.append(["gamma\ttab", None, None, None, None, 0, 2, 1e20, None, None, None])
for r in range(6, 9):
    ws.cell(row=r, column=1).font = Font(bold=True)  # styled cells without values
wb.create_sheet("Empty")
notes = wb.create_sheet("Notes")
notes.append(["only", "a header"])
q1 = wb.create_sheet("Q1 Sales (EU)")
q1.append(["region", "amount"])
q1.append(["north", 10])
wb.save(f"{out}/typed.xlsx")

wb = Workbook()
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws.title = "Mac"
ws.append(["day", "stamp"])
ws.append([dt.date(2024, 3, 5), dt.datetime(2024, 3, 5, 7, 8, 9)])
ws.append([dt.date(1904, 1, 1), dt.datetime(1904, 1, 2, 12, 0, 0)])
wb.save(f"{out}/mac1904.xlsx")

wb = Workbook()
wb.active.title = "None"
wb.active.append(["header only"])
wb.save(f"{out}/no_sheets_taken.xlsx")

# Elapsed-time formats beside a time of day: 1.0625 days is 25:30:00.
wb = Workbook()
ws = wb.active
ws.title = "Times"
ws.append(["[h]:mm:ss", "[h]:mm:ss", "[mm]:ss", "[ss]", "h:mm:ss", "[h]:mm"])
ws.append([1.0625, 2.5, 1.0625, 1.0625, 1.0625, -0.5])
for cell, code in zip(ws[2], ["[h]:mm:ss", "[h]:mm:ss", "[mm]:ss", "[ss]", "h:mm:ss", "[h]:mm"]):
    cell.number_format = code
wb.save(f"{out}/durations.xlsx")

def header_and_one_value(title, cell, value, name):
    wb = Workbook()
    ws = wb.active
    ws.title = title
    ws["A1"] = "h"
    ws[cell] = value
    wb.save(f"{out}/{name}")


# One value far from the header: a sparse sheet of 2,000 rows and 16,384 columns; one in the
# last cell of a sheet: 17 billion cells.
header_and_one_value("Far", "XFD2000", 7, "far.xlsx")
header_and_one_value("Last", "XFD1048576", 1, "last_cell.xlsx")
