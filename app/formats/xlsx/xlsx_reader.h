#pragma once

// Reads the worksheets of an XLSX workbook (the zip archive and its
// SpreadsheetML parts) into rows of cell values.
//
// Cell values: none for a missing or empty cell; text for shared, inline and
// formula-string cells (rich-text runs joined, phonetic runs left out) and
// for error cells ("#DIV/0!"); a signed 64-bit integer for a number written
// without fraction or exponent; a double for any other number; a boolean.
// Numbers styled with a date or time number format become text:
// "yyyy-MM-ddTHH:mm:ss" (date and time), "yyyy-MM-dd" (date) or "HH:mm:ss"
// (time), in the workbook's date system (1900, with its phantom 29 February,
// or 1904). A formula cell gives its cached value; its formula text (without
// "=") only when the workbook stores no value for it.
//
// Every row of a sheet is padded with none to the sheet's widest row, so
// cell j of any row is column j. Rows missing from the file are empty rows.
//
// Errors: FormatException for an archive that cannot be opened or a part
// that is not well-formed XML; a workbook without worksheets fails with
// "Corrupted Excel file.".

#include <QString>

#include <string>
#include <vector>

#include "formats/cell_value.h"

namespace fenwa {

struct XlsxSheet {
    std::string name;
    std::vector<ValueRow> rows;
};

// Every worksheet, in workbook order (chart sheets are not worksheets).
std::vector<XlsxSheet> readXlsxWorkbook(const QString& path);

// Calendar text of a serial day number with a time fraction; kind selects
// the form. Exposed for tests.
enum class XlsxDateKind { none, date, time, dateTime };
std::string xlsxSerialText(double serial, XlsxDateKind kind, bool date1904);

// The kind of a number format code ("yyyy-mm-dd", "h:mm AM/PM", "0.00").
XlsxDateKind xlsxFormatKind(const std::string& formatCode);

}  // namespace fenwa
