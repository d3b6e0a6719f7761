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
// or 1904). Elapsed-time formats keep their whole count: [h]:mm:ss writes
// the full hours ("25:30:00" for 1.0625), [mm]:ss the full minutes
// ("1530:00"), [ss] the full seconds ("91800"). A formula cell gives its
// cached value; its formula text (without "=") only when the workbook stores
// no value for it.
//
// A sheet holds only the cells that have values, so a sparse sheet costs what
// its values cost. row(i) gives row i padded with none to the sheet's width
// (up to its rightmost value), so cell j of any row is column j; rows missing
// from the file are empty rows.
//
// Parts are unpacked as they are parsed, never held whole. Refused with
// FormatException: a part larger than kXlsxMaxPartBytes unpacked, a text
// longer than kMaxValueBytes, more values than a file of its size can hold
// (the binary readers' cell budget), a document type declaration, a row
// beyond 1,048,576 or a column beyond XFD, and a sheet whose rows times
// columns exceed kXlsxMaxSheetCells. An archive that cannot be opened or a
// part that is not well-formed XML is a FormatException too; a workbook
// without worksheets fails with "Corrupted Excel file.".

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/units.h"
#include "formats/cell_value.h"

namespace fenwa {

inline constexpr std::int64_t kXlsxMaxPartBytes = 512 * kMiB;
inline constexpr std::int64_t kXlsxMaxSheetCells = 250000000;

class XlsxSheet {
public:
    std::string name;

    // Rows up to the last that holds a value, and columns up to the rightmost one.
    std::size_t rowCount() const { return rowCount_; }
    std::size_t columnCount() const { return columnCount_; }
    // Row index (0-based) as columnCount() values.
    void row(std::size_t index, ValueRow& out) const;
    ValueRow row(std::size_t index) const;
    // Drops trailing rows whose every value is an empty text; the width stays.
    void trimTrailingEmptyRows();

    struct Data;

private:
    friend class XlsxSheetBuilder;
    std::shared_ptr<const Data> data_;
    std::size_t rows_ = 0;  // stored rows kept (a prefix of data_'s rows)
    std::size_t rowCount_ = 0;
    std::size_t columnCount_ = 0;
};

// An open workbook; sheets are read one at a time.
class XlsxWorkbook {
public:
    // maxPartBytes: the unpacked size at which a part is refused.
    explicit XlsxWorkbook(const QString& path, std::int64_t maxPartBytes = kXlsxMaxPartBytes);
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // Worksheets in workbook order (chart sheets are not worksheets).
    std::size_t sheetCount() const;
    const std::string& sheetName(std::size_t index) const;
    XlsxSheet readSheet(std::size_t index) const;

private:
    friend std::vector<XlsxSheet> readXlsxBytes(std::string_view bytes);
    XlsxWorkbook(std::string_view bytes, int);  // an archive in memory
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every worksheet, in workbook order.
std::vector<XlsxSheet> readXlsxWorkbook(const QString& path);
// The same for the bytes of a workbook in memory.
std::vector<XlsxSheet> readXlsxBytes(std::string_view bytes);

// Calendar text of a serial day number with a time fraction; kind selects
// the form. Exposed for tests.
enum class XlsxDateKind { none, date, time, dateTime, elapsedHours, elapsedMinutes, elapsedSeconds };
std::string xlsxSerialText(double serial, XlsxDateKind kind, bool date1904);

// The kind of a number format code ("yyyy-mm-dd", "h:mm AM/PM", "[h]:mm", "0.00").
XlsxDateKind xlsxFormatKind(const std::string& formatCode);

}  // namespace fenwa
