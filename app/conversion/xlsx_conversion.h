#pragma once

// Workbook to one file per worksheet: the sheets taken, their file names and
// the five sheet writers (CSV, TSV, JSON, NDJSON, Parquet).
//
// A sheet is taken when, after its trailing empty rows are removed, it still
// has a header row and at least one data row. Its output file is
// "<outputDir>/<stem>_<sanitised sheet name><extension>"; when two sheets
// clean to the same name, the later ones get "_2", "_3", ... so no output
// overwrites another of the same run. Each file is written whole (temporary
// file and rename).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/xlsx/xlsx_reader.h"
#include "model/enums.h"

namespace fenwa {

struct SheetOutput {
    QString path;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    QStringList notes;  // what writing the sheet changed (a renamed column, say)
};

// Sheets with a header and at least one data row, trailing empty rows removed.
std::vector<XlsxSheet> readWorkbookSheets(const QString& path);

// Every character other than an ASCII letter, digit or "_" becomes "_"; runs of "_" collapse.
QString sanitizeSheetName(const QString& name);
QString sheetOutputPath(const QString& outputDir, const QString& stem, const QString& sheetName,
                        const QString& extension);

std::vector<SheetOutput> writeSheetsCsv(const QString& inputPath, const QString& outputDir, const QString& stem);
std::vector<SheetOutput> writeSheetsTsv(const QString& inputPath, const QString& outputDir, const QString& stem);
std::vector<SheetOutput> writeSheetsJson(const QString& inputPath, const QString& outputDir, const QString& stem);
std::vector<SheetOutput> writeSheetsNdjson(const QString& inputPath, const QString& outputDir, const QString& stem);
std::vector<SheetOutput> writeSheetsParquet(const QString& inputPath, const QString& outputDir, const QString& stem);

// Picks the writer for an xlsx kind; any other kind fails with
// ConversionException "Not an xlsx op: ConversionOp.<name>".
std::vector<SheetOutput> dispatchExcelConversion(const QString& inputPath, ConversionOp op, const QString& outputDir,
                                                 const QString& stem);

}  // namespace fenwa
