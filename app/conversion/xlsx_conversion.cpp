/*
 * Turns a workbook into one output file per worksheet. The five public writers each pass an
 * extension and a format function to writeSheets(), which reads a sheet, decides whether to take
 * it, picks a free file name and calls the function. The text formats build their output in a
 * string that is flushed into an AtomicFile and committed at the end, whereas Parquet goes over
 * the rows twice to settle column types first. Row 0 of a sheet is its header throughout.
 */
#include "conversion/xlsx_conversion.h"

#include <QDir>

#include <functional>
#include <optional>
#include <map>
#include <set>
#include <span>

#include "formats/conversion_notes.h"
#include "formats/text/delimited_text.h"
#include "formats/json/json_writer.h"
#include "core/atomic_file.h"
#include "core/cancel_token.h"
#include "formats/parquet/parquet_writer.h"
#include "formats/type_inference.h"
#include "core/errors.h"
#include "core/units.h"

namespace fenwa {
namespace {

using SheetWriter = std::function<void(const XlsxSheet& sheet, const QString& path)>;

// Runs writer for every taken sheet, one sheet in memory at a time, naming
// the files and collecting the outputs.
std::vector<SheetOutput> writeSheets(const QString& inputPath, const QString& outputDir, const QString& stem,
                                     const QString& extension, const SheetWriter& writer) {
    const XlsxWorkbook workbook(inputPath);
    std::vector<SheetOutput> outputs;
    std::set<QString> used;
    for (std::size_t s = 0; s < workbook.sheetCount(); ++s) {
        CancelScope::check();
        XlsxSheet sheet = workbook.readSheet(s);
        sheet.trimTrailingEmptyRows();
        // The trim must come first: a header followed only by empty rows counts as 1 row after it
        // and is skipped.
        if (sheet.rowCount() < 2) continue;
        const QString name = QString::fromStdString(sheet.name);
        QString path = sheetOutputPath(outputDir, stem, name, extension);
        // Compares finished paths, since different sheet names can clean to the same one. "Q1 A"
        // and "Q1-A" both become "Q1_A"; the second is retried as "Q1-A_2", which gives "Q1_A_2".
        // The loop goes on until the path is free, as a sheet may really be named that way.
        for (int n = 2; used.count(path) > 0; ++n) {
            path = sheetOutputPath(outputDir, stem, name + QStringLiteral("_") + QString::number(n), extension);
        }
        used.insert(path);
        // A fresh object for each sheet, made before the writer runs and emptied after it, keeps
        // one sheet's notes out of the next one's output.
        ConversionNotes notes;
        writer(sheet, path);
        // The header is not counted as a row: a sheet of 11 rows reports 10.
        outputs.push_back({path, std::int64_t(sheet.rowCount()) - 1, std::int64_t(sheet.columnCount()), notes.take()});
    }
    return outputs;
}

// Output text gathered in a buffer and written out whenever it grows past this.
constexpr std::size_t kFlushBytes = std::size_t(kMiB);

// Does nothing below the threshold, so callers must write the remainder themselves before
// commit(). Cancellation is checked only when a flush is due. The string is cleared in place
// because callers keep appending to the same one.
void flushWhenFull(AtomicFile& file, std::string& out) {
    if (out.size() < kFlushBytes) return;
    CancelScope::check();
    file.write(out);
    out.clear();
}

// Header names (text forms of the first row) and, per distinct name in
// first-appearance order, the last column that carries it.
struct Header {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::size_t>> keys;
};

// The map holds each name's place in keys, so a repeated name updates its entry instead of adding
// one. For the header "id", "name", "id", names keeps all three while keys becomes ("id", 2),
// ("name", 1): "id" stays first but takes its value from the last column.
Header sheetHeader(const XlsxSheet& sheet) {
    Header h;
    for (const Value& v : sheet.row(0)) h.names.push_back(valueText(v));
    std::map<std::string, std::size_t> position;
    for (std::size_t j = 0; j < h.names.size(); ++j) {
        const auto [it, inserted] = position.try_emplace(h.names[j], h.keys.size());
        if (inserted) h.keys.emplace_back(h.names[j], j);
        else h.keys[it->second].second = j;
    }
    return h;
}

// Goes through keys, not names, so an object never carries the same key twice. The row must be at
// least as wide as the header, since cells are indexed without a check.
void writeRecord(JsonWriter& json, const Header& header, const ValueRow& row) {
    json.beginObject();
    for (const auto& [name, column] : header.keys) {
        json.key(name);
        json.value(row[column]);
    }
    json.endObject();
}

// The header is written like any other row. The first line of a CSV file therefore comes from row
// 0.
void writeDelimitedSheet(const XlsxSheet& sheet, const QString& path, bool tsv) {
    AtomicFile file(path);
    std::string out;
    ValueRow row;
    for (std::size_t i = 0; i < sheet.rowCount(); ++i) {
        sheet.row(i, row);
        if (tsv) {
            appendTsvRow(out, std::span<const Value>(row));
        } else {
            // The line break goes before each row but the first, so a CSV file doesn't end with
            // one.
            if (i > 0) out += "\r\n";
            appendCsvRow(out, std::span<const Value>(row));
        }
        flushWhenFull(file, out);
    }
    file.write(out);
    file.commit();
}

void writeCsvSheet(const XlsxSheet& sheet, const QString& path) { writeDelimitedSheet(sheet, path, false); }
void writeTsvSheet(const XlsxSheet& sheet, const QString& path) { writeDelimitedSheet(sheet, path, true); }

void writeRecordsSheet(const XlsxSheet& sheet, const QString& path, bool pretty) {
    const Header header = sheetHeader(sheet);
    AtomicFile file(path);
    std::string out;
    // One writer spans the whole array, so it can keep track of the nesting and separators between
    // records even though the buffer is emptied along the way. It is used only for the pretty
    // form.
    JsonWriter array(out, true);
    if (pretty) array.beginArray();
    ValueRow row;
    for (std::size_t i = 1; i < sheet.rowCount(); ++i) {
        sheet.row(i, row);
        if (pretty) {
            writeRecord(array, header, row);
        } else {
            // Each NDJSON line is a complete value of its own, so each row gets a new writer.
            JsonWriter json(out, false);
            writeRecord(json, header, row);
            out += '\n';
        }
        flushWhenFull(file, out);
    }
    if (pretty) array.endArray();
    file.write(out);
    file.commit();
}

void writeJsonSheet(const XlsxSheet& sheet, const QString& path) { writeRecordsSheet(sheet, path, true); }
void writeNdjsonSheet(const XlsxSheet& sheet, const QString& path) { writeRecordsSheet(sheet, path, false); }

// The schema has to be known before the first row is appended, so the first pass only infers types
// and the second writes. Unlike the JSON formats, this uses names and thus keeps every column,
// repeated names included.
void writeParquetSheet(const XlsxSheet& sheet, const QString& path) {
    const Header header = sheetHeader(sheet);
    const std::size_t width = header.names.size();
    std::vector<ColumnTypeInference> inference(width);
    std::string text;
    ValueRow row;
    for (std::size_t i = 1; i < sheet.rowCount(); ++i) {
        sheet.row(i, row);
        for (std::size_t j = 0; j < width; ++j) {
            if (!isNone(row[j])) {
                text = valueText(row[j]);
                inference[j].add(std::string_view(text));
            } else {
                // An empty cell is reported as missing rather than as empty text, so inference can
                // tell the two apart.
                inference[j].add(std::nullopt);
            }
        }
    }
    ParquetSchema schema;
    std::vector<ColumnType> types;
    for (std::size_t j = 0; j < width; ++j) {
        types.push_back(inference[j].type());
        schema.push_back({header.names[j], parquetTypeFor(types[j])});
    }
    ParquetWriter writer(schema, path);
    ValueRow typed(width);
    for (std::size_t i = 1; i < sheet.rowCount(); ++i) {
        sheet.row(i, row);
        // Cells are coerced from the same text form that inference saw, to the type it settled on
        // for the column.
        for (std::size_t j = 0; j < width; ++j) typed[j] = coerceCellValue(valueText(row[j]), types[j]);
        writer.appendRow(typed);
        // True at rows 1024, 2048 and so on, which keeps the check cheap in a long sheet.
        if ((i & 1023) == 0) CancelScope::check();
    }
    writer.finishFile();
}

}  // namespace

// Applies the same rule as writeSheets() but holds all taken sheets in memory at once, moving each
// out of the workbook's list instead of copying it.
std::vector<XlsxSheet> readWorkbookSheets(const QString& path) {
    std::vector<XlsxSheet> taken;
    for (XlsxSheet& sheet : readXlsxWorkbook(path)) {
        sheet.trimTrailingEmptyRows();
        if (sheet.rowCount() >= 2) taken.push_back(std::move(sheet));
    }
    return taken;
}
QString sanitizeSheetName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (keep) {
            out.append(ch);
        } else if (!out.endsWith(u'_')) {
            out.append(u'_');
        }
    }
    return out;
}

QString sheetOutputPath(const QString& outputDir, const QString& stem, const QString& sheetName,
                        const QString& extension) {
    // Only the sheet name is cleaned; the stem is used as given. Stem "report", sheet "Q1 Sales"
    // and ".csv" give "report_Q1_Sales.csv".
    return QDir(outputDir).filePath(stem + QStringLiteral("_") + sanitizeSheetName(sheetName) + extension);
}

std::vector<SheetOutput> writeSheetsCsv(const QString& in, const QString& dir, const QString& stem) {
    return writeSheets(in, dir, stem, QStringLiteral(".csv"), writeCsvSheet);
}
std::vector<SheetOutput> writeSheetsTsv(const QString& in, const QString& dir, const QString& stem) {
    return writeSheets(in, dir, stem, QStringLiteral(".tsv"), writeTsvSheet);
}
std::vector<SheetOutput> writeSheetsJson(const QString& in, const QString& dir, const QString& stem) {
    return writeSheets(in, dir, stem, QStringLiteral(".json"), writeJsonSheet);
}
std::vector<SheetOutput> writeSheetsNdjson(const QString& in, const QString& dir, const QString& stem) {
    return writeSheets(in, dir, stem, QStringLiteral(".ndjson"), writeNdjsonSheet);
}
std::vector<SheetOutput> writeSheetsParquet(const QString& in, const QString& dir, const QString& stem) {
    return writeSheets(in, dir, stem, QStringLiteral(".parquet"), writeParquetSheet);
}

std::vector<SheetOutput> dispatchExcelConversion(const QString& inputPath, ConversionOp op, const QString& outputDir,
                                                 const QString& stem) {
    switch (op) {
    case ConversionOp::xlsxToCsv: return writeSheetsCsv(inputPath, outputDir, stem);
    case ConversionOp::xlsxToJson: return writeSheetsJson(inputPath, outputDir, stem);
    case ConversionOp::xlsxToTsv: return writeSheetsTsv(inputPath, outputDir, stem);
    case ConversionOp::xlsxToNdjson: return writeSheetsNdjson(inputPath, outputDir, stem);
    case ConversionOp::xlsxToParquet: return writeSheetsParquet(inputPath, outputDir, stem);
    default: throw ConversionException(QStringLiteral("Not an xlsx op: ") + enumText(op));
    }
}

}  // namespace fenwa
