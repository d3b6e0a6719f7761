#include "conversion/xlsx_conversion.h"

#include <QDir>

#include <functional>
#include <optional>
#include <set>

#include "formats/text/delimited_text.h"
#include "formats/json/json_writer.h"
#include "core/atomic_file.h"
#include "formats/parquet/parquet_writer.h"
#include "formats/type_inference.h"
#include "core/errors.h"

namespace fenwa {
namespace {

bool isEmptyCell(const Value& v) {
    return isNone(v) || (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty());
}

bool isEmptyRow(const ValueRow& row) {
    for (const Value& v : row) {
        if (!isEmptyCell(v)) return false;
    }
    return true;
}

using SheetWriter = std::function<void(const XlsxSheet& sheet, const QString& path)>;

// Runs writer for every taken sheet, naming the files and collecting the outputs.
std::vector<SheetOutput> writeSheets(const QString& inputPath, const QString& outputDir, const QString& stem,
                                     const QString& extension, const SheetWriter& writer) {
    const std::vector<XlsxSheet> sheets = readWorkbookSheets(inputPath);
    std::vector<SheetOutput> outputs;
    std::set<QString> used;
    for (const XlsxSheet& sheet : sheets) {
        const QString name = QString::fromStdString(sheet.name);
        QString path = sheetOutputPath(outputDir, stem, name, extension);
        for (int n = 2; used.count(path) > 0; ++n) {
            path = sheetOutputPath(outputDir, stem, name + QStringLiteral("_") + QString::number(n), extension);
        }
        used.insert(path);
        writer(sheet, path);
        outputs.push_back({path, std::int64_t(sheet.rows.size()) - 1, std::int64_t(sheet.rows.front().size())});
    }
    return outputs;
}

// Header names (text forms of the first row) and, per distinct name in
// first-appearance order, the last column that carries it.
struct Header {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::size_t>> keys;
};

Header sheetHeader(const XlsxSheet& sheet) {
    Header h;
    for (const Value& v : sheet.rows.front()) h.names.push_back(valueText(v));
    for (std::size_t j = 0; j < h.names.size(); ++j) {
        bool found = false;
        for (auto& [name, column] : h.keys) {
            if (name == h.names[j]) {
                column = j;
                found = true;
                break;
            }
        }
        if (!found) h.keys.emplace_back(h.names[j], j);
    }
    return h;
}

void writeRecord(JsonWriter& json, const Header& header, const ValueRow& row) {
    json.beginObject();
    for (const auto& [name, column] : header.keys) {
        json.key(name);
        if (column < row.size()) {
            json.value(row[column]);
        } else {
            json.null();
        }
    }
    json.endObject();
}

void writeCsvSheet(const XlsxSheet& sheet, const QString& path) {
    writeFileAtomically(path, encodeCsv(sheet.rows));
}

void writeTsvSheet(const XlsxSheet& sheet, const QString& path) {
    writeFileAtomically(path, writeTsv(sheet.rows));
}

void writeJsonSheet(const XlsxSheet& sheet, const QString& path) {
    const Header header = sheetHeader(sheet);
    std::string out;
    JsonWriter json(out, true);
    json.beginArray();
    for (std::size_t i = 1; i < sheet.rows.size(); ++i) writeRecord(json, header, sheet.rows[i]);
    json.endArray();
    writeFileAtomically(path, out);
}

void writeNdjsonSheet(const XlsxSheet& sheet, const QString& path) {
    const Header header = sheetHeader(sheet);
    AtomicFile file(path);
    std::string out;
    for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
        JsonWriter json(out, false);
        writeRecord(json, header, sheet.rows[i]);
        out += '\n';
        if (out.size() >= (1u << 20)) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
    file.commit();
}

void writeParquetSheet(const XlsxSheet& sheet, const QString& path) {
    const Header header = sheetHeader(sheet);
    const std::size_t width = header.names.size();
    std::vector<ColumnTypeInference> inference(width);
    std::string text;
    for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
        const ValueRow& row = sheet.rows[i];
        for (std::size_t j = 0; j < width; ++j) {
            if (j < row.size() && !isNone(row[j])) {
                text = valueText(row[j]);
                inference[j].add(std::string_view(text));
            } else {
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
    ParquetWriter writer(schema);
    ValueRow typed(width);
    for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
        const ValueRow& row = sheet.rows[i];
        for (std::size_t j = 0; j < width; ++j) {
            text = j < row.size() ? valueText(row[j]) : std::string();
            typed[j] = coerceCellValue(text, types[j]);
        }
        writer.appendRow(typed);
    }
    writer.finish(path);
}

}  // namespace

std::vector<XlsxSheet> readWorkbookSheets(const QString& path) {
    std::vector<XlsxSheet> sheets = readXlsxWorkbook(path);
    std::vector<XlsxSheet> taken;
    for (XlsxSheet& sheet : sheets) {
        while (!sheet.rows.empty() && isEmptyRow(sheet.rows.back())) sheet.rows.pop_back();
        if (sheet.rows.size() >= 2) taken.push_back(std::move(sheet));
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
