// The converters below 200 MiB, and the only ones for Parquet, Arrow, Avro and
// XML sources. Outputs are written as they are made, through a staged file
// (TextSink, or the Parquet writer with its spill files), and land only when
// complete. Typed sources (Parquet, Arrow, Avro) are read a slice of rows at a
// time and XML a row at a time, so their memory never follows the file's size;
// CSV and TSV texts are held once and walked twice (types, then rows); JSON and
// NDJSON texts are held once and their records parsed again for each pass.

#include <optional>

#include "conversion/converter.h"
#include "conversion/text_sink.h"
#include "core/cancel_token.h"
#include "formats/arrow/arrow_reader.h"
#include "formats/avro/avro_reader.h"
#include "formats/json/json_records.h"
#include "formats/parquet/parquet_reader.h"
#include "formats/parquet/parquet_writer.h"
#include "formats/row_source.h"
#include "formats/text/delimited_text.h"
#include "formats/type_inference.h"
#include "formats/utf8_text.h"
#include "formats/xml/xml_records.h"

namespace fenwa {
namespace {

using Rows = std::vector<TextRow>;
std::int64_t count(std::size_t n) { return std::int64_t(n); }

ParquetSchema schemaOf(const std::vector<std::string>& names, const std::vector<ColumnType>& types) {
    ParquetSchema schema;
    for (std::size_t j = 0; j < names.size(); ++j) schema.push_back({names[j], parquetTypeFor(types[j])});
    return schema;
}

// One row of objects of column name to value: a repeated name keeps the later
// value at the earlier position. Pretty rows go inside one list, compact ones
// on lines of their own.
class ObjectWriter {
public:
    ObjectWriter(TextSink& sink, const std::vector<std::string>& names, bool pretty)
        : sink_(sink), keys_(distinctColumns(names)), pretty_(pretty), list_(sink.buf, true) {
        if (pretty_) list_.beginArray();
    }
    template <class ValueOf>
    void write(ValueOf valueOf) {
        if (pretty_) {
            object(list_, valueOf);
        } else {
            JsonWriter line(sink_.buf, false);
            object(line, valueOf);
            sink_.buf += '\n';
        }
        sink_.maybeFlush();
    }
    void finish() {
        if (pretty_) list_.endArray();
        sink_.commit();
    }

private:
    template <class ValueOf>
    void object(JsonWriter& json, ValueOf& valueOf) {
        json.beginObject();
        for (const auto& [name, j] : keys_) {
            json.key(name);
            json.value(valueOf(j));
        }
        json.endObject();
    }

    TextSink& sink_;
    std::vector<std::pair<std::string, std::size_t>> keys_;
    bool pretty_;
    JsonWriter list_;
};

// --- CSV and TSV: the text once, walked twice ------------------------------

struct DelimitedText {
    std::string text;
    char delimiter;
};

DelimitedText csvText(const QString& in) {
    DelimitedText t{readTextFile(in), ','};
    std::string_view body = t.text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    t.delimiter = sniffDelimiter(body);
    return t;
}

DelimitedText tsvText(const QString& in) { return {readTextFile(in), '\t'}; }

// Header table: the first row names the columns, each typed over the data rows
// (a missing cell is none, extra cells are ignored).
struct HeaderTypes {
    std::vector<std::string> names;
    std::vector<ColumnType> types;
    std::int64_t rows = 0;
};

HeaderTypes typeHeader(const DelimitedText& t) {
    HeaderTypes h;
    CsvParser parser(t.text, t.delimiter);
    TextRow row;
    if (!parser.next(row)) return h;
    h.names = row;
    const std::size_t width = h.names.size();
    std::vector<ColumnTypeInference> inference(width);
    while (parser.next(row)) {
        if ((++h.rows & 1023) == 0) CancelScope::check();
        for (std::size_t j = 0; j < width; ++j) {
            if (inference[j].settled()) continue;
            inference[j].add(j < row.size() ? std::optional<std::string_view>(row[j]) : std::nullopt);
        }
    }
    for (const auto& i : inference) h.types.push_back(i.type());
    return h;
}

// Calls onRow(row) for every data row after the header.
template <class OnRow>
void forDataRows(const DelimitedText& t, OnRow onRow) {
    CsvParser parser(t.text, t.delimiter);
    TextRow row;
    if (!parser.next(row)) return;
    while (parser.next(row)) onRow(row);
}

std::int64_t headerTableToRecords(const DelimitedText& t, const QString& out, bool pretty) {
    const HeaderTypes h = typeHeader(t);
    TextSink sink(out);
    ObjectWriter objects(sink, h.names, pretty);
    static const std::string missing;
    forDataRows(t, [&](const TextRow& row) {
        objects.write([&](std::size_t j) { return coerceCellValue(j < row.size() ? row[j] : missing, h.types[j]); });
    });
    objects.finish();
    return h.rows;
}

std::int64_t headerTableToParquet(const DelimitedText& t, const QString& out) {
    const HeaderTypes h = typeHeader(t);
    ParquetWriter writer(schemaOf(h.names, h.types));
    ValueRow values(h.names.size());
    std::int64_t n = 0;
    forDataRows(t, [&](const TextRow& row) {
        for (std::size_t j = 0; j < values.size(); ++j)
            values[j] = coerceCellValue(j < row.size() ? std::string_view(row[j]) : std::string_view(), h.types[j]);
        writer.appendRow(values);
        if ((++n & 1023) == 0) CancelScope::check();
    });
    writer.finish(out);
    return h.rows;
}

// Every row as it is, header included; the data rows are returned.
std::int64_t delimitedToDelimited(const DelimitedText& t, const QString& out, bool tsvTarget) {
    TextSink sink(out);
    CsvParser parser(t.text, t.delimiter);
    TextRow row;
    std::int64_t rows = 0;
    while (parser.next(row)) {
        if (tsvTarget) {
            appendTsvRow(sink.buf, std::span<const std::string>(row));
        } else {
            if (rows > 0) sink.buf += "\r\n";
            appendCsvRow(sink.buf, std::span<const std::string>(row));
        }
        ++rows;
        sink.maybeFlush();
    }
    sink.commit();
    return rows > 0 ? rows - 1 : 0;
}

// --- JSON and NDJSON records -------------------------------------------------

// A JSON or NDJSON source held as its text, read as readJsonRecords or
// readNdjsonRecords read it; every pass parses the records again, one at a
// time, so the text is the only copy of the table in memory. The first pass
// meets every fault of the source before anything is written.
class RecordText {
public:
    RecordText(const QString& in, bool ndjson)
        : text_(ndjson ? readTextFileLossy(in) : readTextFile(in)), ndjson_(ndjson) {}
    void each(const RecordVisitor& visit) const {
        std::int64_t n = 0;
        const RecordVisitor polled = [&](Json& record) {
            if ((++n & 1023) == 0) CancelScope::check();
            visit(record);
        };
        if (ndjson_) forEachNdjsonRecord(text_, polled);
        else forEachJsonRecord(text_, polled);
    }
    // The column names of every record, as collectJsonColumns (flatten) or collectRecordKeys give them.
    std::vector<std::string> columns(bool flatten, std::int64_t* records) const {
        RecordColumns names(flatten);
        *records = 0;
        each([&](Json& record) {
            names.add(record);
            ++*records;
        });
        return names.take();
    }

private:
    std::string text_;
    bool ndjson_;
};

// The header row and a row of cell texts per record, CSV or TSV.
std::int64_t recordsToDelimited(const RecordText& source, bool flatten, const QString& out, bool tsv) {
    std::int64_t records = 0;
    const std::vector<std::string> columns = source.columns(flatten, &records);
    TextSink sink(out);
    if (!tsv && records == 0) {
        sink.commit();
        return 0;
    }
    if (tsv) appendTsvRow(sink.buf, std::span<const std::string>(columns));
    else appendCsvRow(sink.buf, std::span<const std::string>(columns));
    TextRow cells(columns.size());
    source.each([&](Json& r) {
        for (std::size_t j = 0; j < columns.size(); ++j) cells[j] = recordCellText(r, columns[j]);
        if (tsv) {
            appendTsvRow(sink.buf, std::span<const std::string>(cells));
        } else {
            sink.buf += "\r\n";
            appendCsvRow(sink.buf, std::span<const std::string>(cells));
        }
        sink.maybeFlush();
    });
    sink.commit();
    return records;
}

// One pass: a fault of the source met after some records drops what was staged.
std::int64_t recordsToRecords(const RecordText& source, const QString& out, bool pretty) {
    TextSink sink(out);
    JsonWriter list(sink.buf, true);
    if (pretty) list.beginArray();
    std::int64_t records = 0;
    source.each([&](Json& r) {
        if (pretty) {
            list.value(r);
        } else {
            JsonWriter(sink.buf, false).value(r);
            sink.buf += '\n';
        }
        ++records;
        sink.maybeFlush();
    });
    if (pretty) list.endArray();
    sink.commit();
    return records;
}

// Columns typed over every record's cell texts (an empty text counts as
// none). When every column is named by the first record, the pass that finds
// the columns types them too; otherwise a record could hold text for a column
// named only later, so a pass of its own types them.
std::int64_t recordsToParquet(const RecordText& source, bool flatten, const QString& out) {
    auto typeRecord = [](const Json& r, const std::vector<std::string>& columns, std::vector<ColumnTypeInference>& inference) {
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (inference[j].settled()) continue;
            const std::string text = recordCellText(r, columns[j]);
            inference[j].add(text.empty() ? std::nullopt : std::optional<std::string_view>(text));
        }
    };
    RecordColumns names(flatten);
    std::vector<ColumnTypeInference> inference;
    std::int64_t records = 0;
    bool late = false;  // a column first named after the first record
    source.each([&](Json& r) {
        const std::size_t known = names.names().size();
        names.add(r);
        if (records++ > 0 && names.names().size() != known) late = true;
        if (late) return;
        inference.resize(names.names().size());
        typeRecord(r, names.names(), inference);
    });
    const std::vector<std::string> columns = names.take();
    if (late) {
        inference.assign(columns.size(), ColumnTypeInference());
        source.each([&](Json& r) { typeRecord(r, columns, inference); });
    }
    std::vector<ColumnType> types;
    for (const auto& i : inference) types.push_back(i.type());
    ParquetWriter writer(schemaOf(columns, types));
    ValueRow values(columns.size());
    source.each([&](Json& r) {
        for (std::size_t j = 0; j < columns.size(); ++j) values[j] = coerceCellValue(recordCellText(r, columns[j]), types[j]);
        writer.appendRow(values);
    });
    writer.finish(out);
    return records;
}

// --- typed sources, a slice at a time --------------------------------------

// The header row and the value texts of every row. Without rows (when
// emptyWhenNoRows) the file is empty; normalise turns every line end, in cells
// too, into LF.
std::int64_t rowsToDelimited(RowSource& source, const QString& out, bool tsv, bool normalise, bool emptyWhenNoRows) {
    TextSink sink(out);
    LineEndNormaliser lineEnds;
    std::string line;
    auto put = [&](std::span<const Value> cells, bool first) {
        line.clear();
        if (tsv) {
            appendTsvRow(line, cells);
        } else {
            if (!first) line += "\r\n";
            appendCsvRow(line, cells);
        }
        if (normalise) lineEnds.append(sink.buf, line);
        else sink.buf += line;
        sink.maybeFlush();
    };
    ValueRow header;
    for (const auto& n : source.columnNames()) header.emplace_back(n);
    std::vector<ValueRow> rows;
    std::int64_t written = 0;
    bool headerDone = false;
    if (!emptyWhenNoRows) {
        put(header, true);
        headerDone = true;
    }
    while (source.next(rows)) {
        if (!headerDone) {
            put(header, true);
            headerDone = true;
        }
        for (const ValueRow& row : rows) put(row, false);
        written += count(rows.size());
    }
    if (normalise) lineEnds.finish(sink.buf);
    sink.commit();
    return written;
}

std::int64_t rowsToRecords(RowSource& source, const QString& out, bool pretty) {
    TextSink sink(out);
    ObjectWriter objects(sink, source.columnNames(), pretty);
    static const Value none;
    std::vector<ValueRow> rows;
    std::int64_t written = 0;
    while (source.next(rows)) {
        for (const ValueRow& row : rows) objects.write([&](std::size_t j) -> const Value& { return j < row.size() ? row[j] : none; });
        written += count(rows.size());
    }
    objects.finish();
    return written;
}

// Every value as its text first (none absent), typed over all rows; then the
// rows coerced to those types. The source is read twice; without rows the file
// has no columns either.
std::int64_t rowsToParquet(RowSourceOpener open, const QString& in, const QString& out) {
    std::vector<std::string> names;
    std::vector<ColumnTypeInference> inference;
    std::int64_t total = 0;
    std::vector<ValueRow> rows;
    std::string text;
    {
        const auto source = open(in);
        names = source->columnNames();
        inference.resize(names.size());
        while (source->next(rows)) {
            total += count(rows.size());
            for (const ValueRow& row : rows) {
                for (std::size_t j = 0; j < names.size(); ++j) {
                    if (inference[j].settled()) continue;
                    if (j >= row.size() || isNone(row[j])) {
                        inference[j].add(std::nullopt);
                        continue;
                    }
                    text.clear();
                    appendValueText(text, row[j]);
                    inference[j].add(text);
                }
            }
        }
    }
    if (total == 0) {
        ParquetWriter(ParquetSchema{}).finish(out);
        return 0;
    }
    std::vector<ColumnType> types;
    for (const auto& i : inference) types.push_back(i.type());
    ParquetWriter writer(schemaOf(names, types));
    const auto source = open(in);
    ValueRow values(names.size());
    while (source->next(rows)) {
        for (const ValueRow& row : rows) {
            for (std::size_t j = 0; j < names.size(); ++j) {
                if (j >= row.size() || isNone(row[j])) {
                    values[j] = coerceCellValue(std::string_view(), types[j]);
                    continue;
                }
                text.clear();
                appendValueText(text, row[j]);
                values[j] = coerceCellValue(text, types[j]);
            }
            writer.appendRow(values);
        }
    }
    writer.finish(out);
    return total;
}

// --- XML, a row at a time ----------------------------------------------------

// The XML rows as a typed source of texts, after a first pass for the columns;
// without columns there are no rows.
class XmlRowSource final : public RowSource {
public:
    explicit XmlRowSource(const QString& path) : path_(path) {
        XmlRows first(path);
        XmlColumns columns;
        XmlRow row;
        while (first.next(row)) columns.add(row);
        columns_ = std::move(columns);
        if (!columns_.names().empty()) rows_.emplace(path);
    }
    const std::vector<std::string>& columnNames() const override { return columns_.names(); }
    bool next(std::vector<ValueRow>& out) override {
        out.clear();
        CancelScope::check();
        if (!rows_) return false;
        XmlRow row;
        TextRow cells;
        std::size_t bytes = 0;
        while (out.size() < kSliceRows && bytes < kSliceBytes && rows_->next(row)) {
            columns_.cells(row, cells);
            ValueRow values;
            values.reserve(cells.size());
            for (std::string& c : cells) {
                bytes += c.size();
                values.emplace_back(std::move(c));
            }
            out.push_back(std::move(values));
        }
        return !out.empty();
    }

private:
    QString path_;
    XmlColumns columns_;
    std::optional<XmlRows> rows_;
};

std::unique_ptr<RowSource> openXmlRows(const QString& path) { return std::make_unique<XmlRowSource>(path); }

template <class Convert>
std::int64_t fromRows(RowSourceOpener open, const QString& in, Convert convert) {
    const auto source = open(in);
    return convert(*source);
}

}  // namespace

const ConverterTable& standardConverters() {
    static const ConverterTable table = [] {
        using Op = ConversionOp;
        using P = const QString&;
        ConverterTable t;
        t[Op::jsonToCsv] = [](P in, P out) { return recordsToDelimited(RecordText(in, false), true, out, false); };
        t[Op::jsonToTsv] = [](P in, P out) { return recordsToDelimited(RecordText(in, false), false, out, true); };
        t[Op::jsonToParquet] = [](P in, P out) { return recordsToParquet(RecordText(in, false), true, out); };
        t[Op::jsonToNdjson] = [](P in, P out) { return recordsToRecords(RecordText(in, false), out, false); };
        t[Op::csvToJson] = [](P in, P out) { return headerTableToRecords(csvText(in), out, true); };
        t[Op::csvToTsv] = [](P in, P out) { return delimitedToDelimited(csvText(in), out, true); };
        t[Op::csvToParquet] = [](P in, P out) { return headerTableToParquet(csvText(in), out); };
        t[Op::csvToNdjson] = [](P in, P out) { return headerTableToRecords(csvText(in), out, false); };
        t[Op::tsvToJson] = [](P in, P out) { return headerTableToRecords(tsvText(in), out, true); };
        t[Op::tsvToCsv] = [](P in, P out) { return delimitedToDelimited(tsvText(in), out, false); };
        t[Op::tsvToParquet] = [](P in, P out) { return headerTableToParquet(tsvText(in), out); };
        t[Op::ndjsonToJson] = [](P in, P out) { return recordsToRecords(RecordText(in, true), out, true); };
        t[Op::ndjsonToCsv] = [](P in, P out) { return recordsToDelimited(RecordText(in, true), false, out, false); };
        t[Op::ndjsonToParquet] = [](P in, P out) { return recordsToParquet(RecordText(in, true), false, out); };
        // The kinds of a typed source, each a slice at a time.
        struct TypedKinds {
            std::optional<Op> csv = {}, tsv = {}, json = {}, ndjson = {}, parquet = {};
            bool normalise = false;        // every line end of a CSV output becomes LF
            bool emptyWhenNoRows = false;  // no header line without rows
        };
        auto typed = [&t](const TypedKinds& k, RowSourceOpener open) {
            if (k.csv)
                t[*k.csv] = [open, k](P in, P out) {
                    return fromRows(open, in, [&](RowSource& s) { return rowsToDelimited(s, out, false, k.normalise, k.emptyWhenNoRows); });
                };
            if (k.tsv)
                t[*k.tsv] = [open](P in, P out) {
                    return fromRows(open, in, [&](RowSource& s) { return rowsToDelimited(s, out, true, false, false); });
                };
            if (k.json)
                t[*k.json] = [open](P in, P out) {
                    return fromRows(open, in, [&](RowSource& s) { return rowsToRecords(s, out, true); });
                };
            if (k.ndjson)
                t[*k.ndjson] = [open](P in, P out) {
                    return fromRows(open, in, [&](RowSource& s) { return rowsToRecords(s, out, false); });
                };
            if (k.parquet) t[*k.parquet] = [open](P in, P out) { return rowsToParquet(open, in, out); };
        };
        typed({.csv = Op::parquetToCsv, .tsv = Op::parquetToTsv, .json = Op::parquetToJson, .ndjson = Op::parquetToNdjson},
              openParquetRows);
        typed({.csv = Op::xmlToCsv, .json = Op::xmlToJson, .ndjson = Op::xmlToNdjson, .emptyWhenNoRows = true}, openXmlRows);
        typed({.csv = Op::avroToCsv, .json = Op::avroToJson, .parquet = Op::avroToParquet, .normalise = true,
               .emptyWhenNoRows = true},
              openAvroRows);
        typed({.csv = Op::arrowToCsv, .json = Op::arrowToJson, .parquet = Op::arrowToParquet, .normalise = true,
               .emptyWhenNoRows = true},
              openArrowRows);
        return t;
    }();
    return table;
}

}  // namespace fenwa
