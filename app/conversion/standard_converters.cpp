// The in-memory converters: the whole input is read, the whole output built
// and then written in one go (temporary file and rename).

#include <optional>

#include "formats/arrow/arrow_reader.h"
#include "formats/avro/avro_reader.h"
#include "conversion/converter.h"
#include "formats/text/delimited_text.h"
#include "formats/json/json_records.h"
#include "core/atomic_file.h"
#include "formats/parquet/parquet_reader.h"
#include "formats/parquet/parquet_writer.h"
#include "formats/type_inference.h"
#include "formats/utf8_text.h"
#include "formats/xml/xml_records.h"

namespace fenwa {
namespace {

// Columns with their types and rows of coerced values.
struct TypedTable {
    std::vector<std::string> names;
    std::vector<ColumnType> types;
    std::vector<ValueRow> rows;
};

// cell(row, column) gives the cell text or none; rowCount rows, names.size() columns.
template <class CellOf>
TypedTable typeCells(std::vector<std::string> names, std::size_t rowCount, CellOf cellOf) {
    TypedTable t;
    t.names = std::move(names);
    const std::size_t width = t.names.size();
    std::vector<ColumnTypeInference> inference(width);
    for (std::size_t r = 0; r < rowCount; ++r) {
        for (std::size_t j = 0; j < width; ++j) {
            if (inference[j].settled()) continue;
            const std::optional<std::string> cell = cellOf(r, j);
            inference[j].add(cell ? std::optional<std::string_view>(*cell) : std::nullopt);
        }
    }
    for (const auto& i : inference) t.types.push_back(i.type());
    t.rows.reserve(rowCount);
    for (std::size_t r = 0; r < rowCount; ++r) {
        ValueRow row(width);
        for (std::size_t j = 0; j < width; ++j) {
            const std::optional<std::string> cell = cellOf(r, j);
            row[j] = coerceCellValue(cell ? std::string_view(*cell) : std::string_view(), t.types[j]);
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Header table: the first row names the columns, a missing cell is none, extra cells are ignored.
TypedTable typeHeaderTable(const std::vector<TextRow>& rows) {
    if (rows.empty()) return {};
    return typeCells(rows.front(), rows.size() - 1, [&](std::size_t r, std::size_t j) -> std::optional<std::string> {
        const TextRow& row = rows[r + 1];
        if (j < row.size()) return row[j];
        return std::nullopt;
    });
}

// Record sources: an empty cell text counts as none for inference.
TypedTable typeRecords(const std::vector<Json>& records, std::vector<std::string> columns) {
    const std::vector<std::string> names = columns;
    return typeCells(std::move(columns), records.size(), [&](std::size_t r, std::size_t j) -> std::optional<std::string> {
        std::string text = recordCellText(records[r], names[j]);
        if (text.empty()) return std::nullopt;
        return text;
    });
}

// Binary sources: every value as its text first, none absent.
TypedTable typeValues(const ValueTable& table) {
    return typeCells(table.columns, table.rows.size(), [&](std::size_t r, std::size_t j) -> std::optional<std::string> {
        const ValueRow& row = table.rows[r];
        if (j >= row.size() || isNone(row[j])) return std::nullopt;
        return valueText(row[j]);
    });
}

void writeParquet(const QString& out, const TypedTable& t) {
    ParquetSchema schema;
    for (std::size_t j = 0; j < t.names.size(); ++j) schema.push_back({t.names[j], parquetTypeFor(t.types[j])});
    writeParquetFile(out, schema, t.rows);
}

// Objects of column name to value, as a pretty list or as compact lines.
// A repeated name keeps the later value at the earlier position.
std::string objectsText(const std::vector<std::string>& names, const std::vector<ValueRow>& rows, bool pretty) {
    const auto keys = distinctColumns(names);
    std::string out;
    if (pretty) {
        JsonWriter json(out, true);
        json.beginArray();
        for (const ValueRow& row : rows) {
            json.beginObject();
            for (const auto& [name, j] : keys) {
                json.key(name);
                json.value(j < row.size() ? row[j] : Value());
            }
            json.endObject();
        }
        json.endArray();
    } else {
        for (const ValueRow& row : rows) {
            JsonWriter json(out, false);
            json.beginObject();
            for (const auto& [name, j] : keys) {
                json.key(name);
                json.value(j < row.size() ? row[j] : Value());
            }
            json.endObject();
            out += '\n';
        }
    }
    return out;
}

std::string recordsText(const std::vector<Json>& records, bool pretty) {
    std::string out;
    if (pretty) {
        JsonWriter json(out, true);
        json.beginArray();
        for (const Json& r : records) json.value(r);
        json.endArray();
    } else {
        for (const Json& r : records) {
            JsonWriter(out, false).value(r);
            out += '\n';
        }
    }
    return out;
}

// Header row and the cell texts of every record for the columns.
std::vector<TextRow> recordRows(const std::vector<Json>& records, const std::vector<std::string>& columns) {
    std::vector<TextRow> rows;
    rows.reserve(records.size() + 1);
    rows.push_back(columns);
    for (const Json& r : records) {
        TextRow row;
        row.reserve(columns.size());
        for (const auto& c : columns) row.push_back(recordCellText(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ValueRow> withHeader(const std::vector<std::string>& names, const std::vector<ValueRow>& rows) {
    std::vector<ValueRow> out;
    out.reserve(rows.size() + 1);
    ValueRow header;
    for (const auto& n : names) header.emplace_back(n);
    out.push_back(std::move(header));
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// CR LF and then lone CR become LF everywhere.
std::string normaliseLineEnds(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Json> jsonRecords(const QString& in) { return readJsonRecords(readTextFile(in)); }
std::vector<TextRow> csvRows(const QString& in) { return readCsvRows(readTextFile(in)); }

using Rows = std::vector<TextRow>;
std::int64_t count(std::size_t n) { return std::int64_t(n); }
std::int64_t dataRows(const Rows& rows) { return rows.empty() ? 0 : std::int64_t(rows.size()) - 1; }

std::int64_t recordsToCsv(const std::vector<Json>& records, const std::vector<std::string>& columns, const QString& out) {
    writeFileAtomically(out, records.empty() ? std::string() : encodeCsv(recordRows(records, columns)));
    return count(records.size());
}

std::int64_t headerTableToRecords(const Rows& rows, const QString& out, bool pretty) {
    const TypedTable t = typeHeaderTable(rows);
    writeFileAtomically(out, objectsText(t.names, t.rows, pretty));
    return count(t.rows.size());
}

std::int64_t headerTableToParquet(const Rows& rows, const QString& out) {
    const TypedTable t = typeHeaderTable(rows);
    writeParquet(out, t);
    return count(t.rows.size());
}

std::int64_t valuesToDelimited(const ValueTable& t, const QString& out, bool tsv, bool normalise, bool emptyWhenNoRows) {
    if (emptyWhenNoRows && t.rows.empty()) {
        writeFileAtomically(out, std::string());
        return 0;
    }
    const auto rows = withHeader(t.columns, t.rows);
    std::string text = tsv ? writeTsv(rows) : encodeCsv(rows);
    if (normalise) text = normaliseLineEnds(std::move(text));
    writeFileAtomically(out, text);
    return count(t.rows.size());
}

std::int64_t valuesToRecords(const ValueTable& t, const QString& out, bool pretty) {
    writeFileAtomically(out, objectsText(t.columns, t.rows, pretty));
    return count(t.rows.size());
}

// Without rows the file has no columns either.
std::int64_t valuesToParquet(const ValueTable& t, const QString& out) {
    writeParquet(out, t.rows.empty() ? TypedTable{} : typeValues(t));
    return count(t.rows.size());
}

ValueTable textToValues(const TextTable& t) {
    ValueTable v;
    v.columns = t.columns;
    v.rows.reserve(t.rows.size());
    for (const TextRow& row : t.rows) {
        ValueRow out;
        out.reserve(t.columns.size());
        for (std::size_t j = 0; j < t.columns.size(); ++j) out.emplace_back(j < row.size() ? row[j] : std::string());
        v.rows.push_back(std::move(out));
    }
    return v;
}

}  // namespace

const ConverterTable& standardConverters() {
    static const ConverterTable table = [] {
        using Op = ConversionOp;
        using P = const QString&;
        ConverterTable t;
        t[Op::jsonToCsv] = [](P in, P out) {
            const auto records = jsonRecords(in);
            return recordsToCsv(records, collectJsonColumns(records), out);
        };
        t[Op::jsonToTsv] = [](P in, P out) {
            const auto records = jsonRecords(in);
            writeFileAtomically(out, writeTsv(recordRows(records, collectRecordKeys(records))));
            return count(records.size());
        };
        t[Op::jsonToParquet] = [](P in, P out) {
            const auto records = jsonRecords(in);
            writeParquet(out, typeRecords(records, collectJsonColumns(records)));
            return count(records.size());
        };
        t[Op::jsonToNdjson] = [](P in, P out) {
            const auto records = jsonRecords(in);
            writeFileAtomically(out, recordsText(records, false));
            return count(records.size());
        };
        t[Op::csvToJson] = [](P in, P out) { return headerTableToRecords(csvRows(in), out, true); };
        t[Op::csvToTsv] = [](P in, P out) {
            const Rows rows = csvRows(in);
            writeFileAtomically(out, writeTsv(rows));
            return dataRows(rows);
        };
        t[Op::csvToParquet] = [](P in, P out) { return headerTableToParquet(csvRows(in), out); };
        t[Op::csvToNdjson] = [](P in, P out) { return headerTableToRecords(csvRows(in), out, false); };
        t[Op::tsvToJson] = [](P in, P out) { return headerTableToRecords(readTsvRows(in), out, true); };
        t[Op::tsvToCsv] = [](P in, P out) {
            const Rows rows = readTsvRows(in);
            writeFileAtomically(out, encodeCsv(rows));
            return dataRows(rows);
        };
        t[Op::tsvToParquet] = [](P in, P out) { return headerTableToParquet(readTsvRows(in), out); };
        t[Op::ndjsonToJson] = [](P in, P out) {
            const auto records = readNdjsonRecords(in);
            writeFileAtomically(out, recordsText(records, true));
            return count(records.size());
        };
        t[Op::ndjsonToCsv] = [](P in, P out) {
            const auto records = readNdjsonRecords(in);
            return recordsToCsv(records, collectRecordKeys(records), out);
        };
        t[Op::ndjsonToParquet] = [](P in, P out) {
            const auto records = readNdjsonRecords(in);
            writeParquet(out, typeRecords(records, collectRecordKeys(records)));
            return count(records.size());
        };
        t[Op::parquetToCsv] = [](P in, P out) { return valuesToDelimited(readParquetFile(in), out, false, false, false); };
        t[Op::parquetToTsv] = [](P in, P out) { return valuesToDelimited(readParquetFile(in), out, true, false, false); };
        t[Op::parquetToJson] = [](P in, P out) { return valuesToRecords(readParquetFile(in), out, true); };
        t[Op::parquetToNdjson] = [](P in, P out) { return valuesToRecords(readParquetFile(in), out, false); };
        t[Op::xmlToCsv] = [](P in, P out) {
            const TextTable x = readXmlRecords(in);
            return valuesToDelimited(textToValues(x), out, false, false, true);
        };
        t[Op::xmlToJson] = [](P in, P out) { return valuesToRecords(textToValues(readXmlRecords(in)), out, true); };
        t[Op::xmlToNdjson] = [](P in, P out) { return valuesToRecords(textToValues(readXmlRecords(in)), out, false); };
        t[Op::avroToCsv] = [](P in, P out) { return valuesToDelimited(readAvroFile(in), out, false, true, true); };
        t[Op::avroToJson] = [](P in, P out) { return valuesToRecords(readAvroFile(in), out, true); };
        t[Op::avroToParquet] = [](P in, P out) { return valuesToParquet(readAvroFile(in), out); };
        t[Op::arrowToCsv] = [](P in, P out) { return valuesToDelimited(readArrowFile(in), out, false, true, true); };
        t[Op::arrowToJson] = [](P in, P out) { return valuesToRecords(readArrowFile(in), out, true); };
        t[Op::arrowToParquet] = [](P in, P out) { return valuesToParquet(readArrowFile(in), out); };
        return t;
    }();
    return table;
}

}  // namespace fenwa
