/*
 * Converts tables between CSV, TSV, JSON, NDJSON and Parquet while reading the input row by row or
 * object by object. Delimited input is split into string views and passed on as text, as typed
 * JSON or to a Parquet writer. Record input is walked object by object, and targets with columns
 * need a first pass that gathers the column names. Text output collects in a sink's buffer that is
 * flushed as rows arrive and committed once at the end, so an exception on the way skips the
 * commit. Callers reach the conversions through a table keyed by operation, and each returns the
 * number of data rows or records written.
 */
#include "conversion/streaming_converters.h"

#include <QFile>

#include <cstring>
#include <span>
#include <unordered_map>

#include "conversion/converter.h"
#include "conversion/text_sink.h"
#include "formats/text/delimited_text.h"
#include "core/errors.h"
#include "formats/byte_view.h"
#include "formats/json/json_records.h"
#include "core/atomic_file.h"
#include "formats/parquet/parquet_writer.h"
#include "formats/type_inference.h"

namespace fenwa {

// --- readers ---------------------------------------------------------------

namespace {
// A CSV or TSV line (so any field) longer than this fails instead of being held.
constexpr std::size_t kMaxDelimitedLine = kMaxValueBytes;
}  // namespace

// Decides from the first line that has text: leading line breaks are skipped, the rest of that
// line is fed to the counter piece by piece, and reading stops at its end. An empty file feeds
// nothing, so the result is whatever the counter gives without input.
char streamingDelimiter(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot open file"), path);
    // Each block is scanned once, up to the first line break after some text.
    DelimiterCounts counts;
    bool inLine = false;
    char block[65536];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        if (n <= 0) break;
        std::string_view rest(block, std::size_t(n));
        if (!inLine) {
            const std::size_t start = rest.find_first_not_of("\r\n");
            // A block made only of line breaks leaves inLine false, so the search for text goes on
            // in the next block.
            if (start == std::string_view::npos) continue;
            rest.remove_prefix(start);
            inLine = true;
        }
        // The line may span blocks. Since inLine stays true, a line break at the very start of a
        // later block ends the line here instead of being skipped as a leading one.
        const std::size_t stop = rest.find_first_of("\r\n");
        counts.feed(rest.substr(0, stop));
        if (stop != std::string_view::npos) break;
    }
    return counts.winner();
}

// Splits one line into views that point into the line itself, or into scratch for fields that had
// to be rebuilt. Both must outlive the views, and the next call with the same scratch invalidates
// them. An empty line gives one empty field. A quote counts as opening only at the start of a
// field, so a"b is taken as it stands.
void splitDelimitedLine(std::string_view line, char delimiter, std::vector<std::string_view>& fields,
                        std::string& scratch) {
    fields.clear();
    scratch.clear();
    scratch.reserve(line.size());  // unescaped fields are never longer, so views into it stay valid
    const std::size_t n = line.size();
    std::size_t i = 0;
    for (;;) {
        if (i < n && line[i] == '"') {
            ++i;
            const std::size_t start = i;
            const std::size_t scratchStart = scratch.size();
            bool escaped = false;  // a doubled quote: the field is built in scratch
            bool closed = false;
            while (i < n) {
                const std::size_t q = line.find('"', i);
                if (q == std::string_view::npos) {
                    i = n;
                    break;
                }
                // A doubled quote stands for one quote. For "a""b"x, this step puts a" into
                // scratch and goes on after the pair, then the closing step adds b and the
                // trailing x, giving a"bx.
                if (q + 1 < n && line[q + 1] == '"') {
                    if (!escaped) scratch.append(line.data() + start, i - start);
                    escaped = true;
                    scratch.append(line.data() + i, q + 1 - i);
                    i = q + 2;
                    continue;
                }
                // The closing quote; plain text after it up to the delimiter joins the field.
                std::size_t rest = q + 1;
                while (rest < n && line[rest] != delimiter) ++rest;
                // Text after the closing quote is not adjacent to the quoted part in the line, so
                // one view cannot cover both and the field moves to scratch. With nothing after
                // the quote and no doubled quotes, the view into the line is enough.
                if (rest > q + 1 && !escaped) {
                    scratch.append(line.data() + start, q - start);
                    escaped = true;
                } else if (escaped) {
                    scratch.append(line.data() + i, q - i);
                }
                if (escaped) {
                    scratch.append(line.data() + q + 1, rest - q - 1);
                    fields.emplace_back(scratch.data() + scratchStart, scratch.size() - scratchStart);
                } else {
                    fields.emplace_back(line.data() + start, q - start);
                }
                i = rest;
                closed = true;
                break;
            }
            // The splitter sees a single line, so a quoted field still open at its end cannot be
            // continued and the whole conversion fails.
            if (!closed) throw FormatException(QString::fromUtf8(kMultiLineMessage));
        } else {
            // Fields are short: a plain loop beats a library search per field.
            const std::size_t start = i;
            while (i < n && line[i] != delimiter) ++i;
            fields.emplace_back(line.data() + start, i - start);
        }
        if (i >= n) break;
        ++i;  // the delimiter
        // A delimiter at the very end still opens a field: "a," gives "a" and an empty one.
        // Without this step the loop would have to treat the end of the line as a field itself.
        if (i == n) {
            fields.emplace_back();
            break;
        }
    }
}

void splitDelimitedLine(std::string_view line, char delimiter, TextRow& fields) {
    // The buffers are kept per thread so that their capacity is reused from line to line. The
    // fields are copied out of the views, so the caller's row stays valid after the next call.
    thread_local std::vector<std::string_view> views;
    thread_local std::string scratch;
    splitDelimitedLine(line, delimiter, views, scratch);
    fields.assign(views.begin(), views.end());
}

namespace {

constexpr std::size_t kTypeSample = 1000;
// Bounds the memory of the sample when rows are wide, since the row limit alone would let 1,000
// very long lines pile up.
constexpr std::size_t kTypeSampleBytes = std::size_t(16) << 20;

using Sink = TextSink;

// CSV line of the streaming writers: quoted when holding LF, CR, a quote or a comma; ends with LF.
void appendCsvLine(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t j = 0; j < cells.size(); ++j) {
        if (j > 0) out += ',';
        const std::string& c = cells[j];
        if (c.find_first_of("\n\r\",") == std::string::npos) {
            out += c;
        } else {
            out += '"';
            for (const char ch : c) {
                // A quote inside a quoted cell is doubled, so a"b is written as "a""b", which
                // splitDelimitedLine turns back into a"b.
                if (ch == '"') out += '"';
                out += ch;
            }
            out += '"';
        }
    }
    out += '\n';
}

void appendLine(std::string& out, const std::vector<std::string>& cells, bool tsv) {
    if (tsv) {
        appendTsvRow(out, std::span<const std::string>(cells));
    } else {
        appendCsvLine(out, cells);
    }
}

// Types each column on its own and stops reading rows once its type is settled. A row too short
// for the column counts as a null there, and fields beyond the width are ignored.
std::vector<ColumnType> inferTypes(const std::vector<TextRow>& rows, std::size_t width) {
    std::vector<ColumnType> types(width, ColumnType::nullType);
    for (std::size_t j = 0; j < width; ++j) {
        ColumnTypeInference inference;
        for (const TextRow& row : rows) {
            if (inference.settled()) break;
            inference.add(j < row.size() ? std::optional<std::string_view>(row[j]) : std::nullopt);
        }
        types[j] = inference.type();
    }
    return types;
}

// The JSON value of a cell of a typed column. With checkFit, a cell whose own
// type does not fit the column (the types were fixed from earlier rows)
// keeps its text instead of becoming a default.
void appendTypedCell(std::string& out, std::string_view cell, ColumnType type, bool checkFit) {
    switch (type) {
    case ColumnType::boolean:
    case ColumnType::integer:
    case ColumnType::float_: {
        // Plain decimal integers (no sign but "-", no leading zero) are written as they stand.
        const std::string_view t = trimWhiteSpace(cell);
        // An integer column writes 42 as 42, a float column as 42.0. The limit of 15 characters
        // keeps the value below 2^53, where a double holds every integer exactly; longer ones take
        // the general path through coerceCellValue.
        if ((type == ColumnType::integer || (type == ColumnType::float_ && t.size() <= 15)) &&
            isPlainDecimalInteger(t)) {
            out.append(t);
            if (type == ColumnType::float_) out += ".0";
            return;
        }
        // If adding this cell would have widened the column's type, the cell does not fit: text
        // such as abc in an integer column is written as a JSON string, untrimmed. Null cells skip
        // this and are coerced.
        if (checkFit) {
            const ColumnType own = inferValueType(cell);
            if (own != ColumnType::nullType && widenColumnType(type, own) != type) {
                appendJsonString(out, cell);
                return;
            }
        }
        appendJsonValue(out, coerceCellValue(cell, type));
        return;
    }
    default:
        // Every other column type, nullType included, is written as trimmed text, so an empty cell
        // becomes an empty string here.
        appendJsonString(out, trimWhiteSpace(cell));
        return;
    }
}

// Writes rows of a delimited source as typed compact records.
class TypedRecordWriter {
public:
    // Builds the fixed text before each value once, so that rows only append it. A header of id,
    // name, id gives the prefixes {"id": and ,"name": with source columns 2 and 1, because the
    // last of several equal names supplies the value.
    explicit TypedRecordWriter(std::span<const std::string_view> header) {
        for (const auto& [name, column] : distinctColumns(std::vector<std::string>(header.begin(), header.end()))) {
            std::string prefix = prefixes_.empty() ? "{" : ",";
            appendJsonString(prefix, name);
            prefix += ':';
            prefixes_.push_back(std::move(prefix));
            columns_.push_back(column);
        }
    }
    void write(std::string& out, std::span<const std::string_view> row, const std::vector<ColumnType>& types,
               bool checkFit) const {
        // The opening brace is part of the first prefix, so without columns the whole object has
        // to be written here.
        if (prefixes_.empty()) {
            out += "{}";
            return;
        }
        for (std::size_t k = 0; k < prefixes_.size(); ++k) {
            out += prefixes_[k];
            // The index refers to the source row, not to the output order, and types must cover
            // the full header width. A row that ends early supplies an empty cell.
            const std::size_t j = columns_[k];
            appendTypedCell(out, j < row.size() ? row[j] : std::string_view(), types[j], checkFit);
        }
        out += '}';
    }

private:
    // Runs parallel to columns_: entry k of both describes the same output key.
    std::vector<std::string> prefixes_;
    std::vector<std::size_t> columns_;
};

using Fields = std::vector<std::string_view>;
using RowSink =
    std::function<void(std::span<const std::string_view> row, const std::vector<ColumnType>& types, bool checkFit)>;

// Header first, then data rows typed from the first 1,000 of them, or from
// fewer when their fields reach 16 MiB first; returns the data rows.
std::int64_t walkRows(const QString& path, char delimiter, const std::function<void(const Fields&)>& onHeader,
                      const RowSink& onRow) {
    LineReader lines(path, LineReader::Utf8::strict, kMaxDelimitedLine);
    std::string_view line;
    // For an input without lines neither callback runs, so callers must not count on onHeader
    // having been called.
    if (!lines.next(line)) return 0;
    Fields fields;
    std::string scratch;
    splitDelimitedLine(line, delimiter, fields, scratch);
    const std::size_t width = fields.size();
    onHeader(fields);
    std::vector<TextRow> buffer;
    std::vector<ColumnType> types;
    auto handOnBuffer = [&] {
        // Runs once per file, either when the sample is full or at the end of a shorter input. The
        // rows go out with checkFit off because the types were inferred from these same rows.
        types = inferTypes(buffer, width);
        for (const TextRow& row : buffer) {
            fields.assign(row.begin(), row.end());
            onRow(fields, types, false);
        }
        // Swapping with an empty vector gives the sample's memory back, which clear() would not
        // do. The views in fields dangle from here on, but the next split replaces them before
        // they are read.
        std::vector<TextRow>().swap(buffer);
    };
    bool frozen = false;
    std::int64_t rows = 0;
    std::size_t bufferedBytes = 0;
    while (lines.next(line)) {
        splitDelimitedLine(line, delimiter, fields, scratch);
        ++rows;
        if (frozen) {
            onRow(fields, types, true);
            continue;
        }
        // The row is copied because its views may point into scratch, which the next split clears.
        buffer.emplace_back(fields.begin(), fields.end());
        for (const std::string_view f : fields) bufferedBytes += f.size();
        // The row that fills the sample still belongs to it. With short rows, row 1,000 is typed
        // with the others and row 1,001 is the first to be checked against the fixed types.
        if (buffer.size() == kTypeSample || bufferedBytes >= kTypeSampleBytes) {
            handOnBuffer();
            frozen = true;
        }
    }
    // An input that never filled the sample still has all its rows waiting in the buffer; without
    // this call they would be lost.
    if (!frozen) handOnBuffer();
    return rows;
}

// The header callback creates the writer before the first row arrives, so the row callback can use
// it unchecked. Without data rows the array form is still valid JSON, an empty array.
std::int64_t delimitedToRecords(const QString& in, const QString& out, char delimiter, bool array) {
    Sink sink(out);
    std::unique_ptr<TypedRecordWriter> writer;
    bool first = true;
    if (array) sink.buf += "[\n";
    const std::int64_t rows = walkRows(
        in, delimiter, [&](const Fields& header) { writer = std::make_unique<TypedRecordWriter>(header); },
        [&](std::span<const std::string_view> row, const std::vector<ColumnType>& types, bool checkFit) {
            // The comma goes in front of every row but the first, so none is left before the
            // closing bracket and the last row need not be known in advance.
            if (array) sink.buf += first ? "  " : ",\n  ";
            first = false;
            writer->write(sink.buf, row, types, checkFit);
            if (!array) sink.buf += '\n';
            sink.maybeFlush();
        });
    if (array) sink.buf += "\n]\n";
    sink.commit();
    return rows;
}

// Copies the cells as text without typing them, and rows keep their own number of fields. The
// header is written like any other line, so it is subtracted from the count; an empty input gives
// 0.
std::int64_t delimitedToDelimited(const QString& in, const QString& out, char delimiter, bool tsvTarget) {
    Sink sink(out);
    LineReader lines(in, LineReader::Utf8::strict, kMaxDelimitedLine);
    std::string_view line;
    TextRow fields;
    std::int64_t written = 0;
    while (lines.next(line)) {
        splitDelimitedLine(line, delimiter, fields);
        appendLine(sink.buf, fields, tsvTarget);
        ++written;
        sink.maybeFlush();
    }
    sink.commit();
    return written > 0 ? written - 1 : 0;
}

void writeEmptyParquet(const QString& out) { ParquetWriter(ParquetSchema{}).finish(out); }

// Two passes: every row types its columns, then every row is coerced and written.
std::int64_t delimitedToParquet(const QString& in, const QString& out, char delimiter) {
    std::vector<std::string_view> header;
    std::vector<std::string> names;
    std::vector<ColumnTypeInference> inference;
    std::int64_t rows = 0;
    std::vector<std::string_view> fields;
    std::string scratch;
    {
        LineReader lines(in, LineReader::Utf8::strict, kMaxDelimitedLine);
        std::string_view line;
        if (lines.next(line)) {
            splitDelimitedLine(line, delimiter, header, scratch);
            // Copies the names, since the header views refer to a line that the reader moves past.
            names.assign(header.begin(), header.end());
            inference.resize(names.size());
            std::vector<std::size_t> open(names.size());  // columns not settled yet
            for (std::size_t j = 0; j < open.size(); ++j) open[j] = j;
            while (lines.next(line)) {
                ++rows;
                // Once every column is settled, the remaining lines are only counted. An unclosed
                // quote in one of them therefore shows up in the second pass.
                if (open.empty()) continue;
                splitDelimitedLine(line, delimiter, fields, scratch);
                std::size_t kept = 0;
                for (const std::size_t j : open) {
                    inference[j].add(j < fields.size() ? std::optional<std::string_view>(fields[j]) : std::nullopt);
                    // Compacts the list in place while it is read. The write position never passes
                    // the read position, and open {0, 1, 2} becomes {0, 2} when column 1 settles.
                    if (!inference[j].settled()) open[kept++] = j;
                }
                open.resize(kept);
            }
        }
    }
    // Covers an empty input and one with only a header; in both cases the file gets a schema
    // without columns.
    if (rows == 0) {
        writeEmptyParquet(out);
        return 0;
    }
    ParquetSchema schema;
    std::vector<ColumnType> types;
    for (std::size_t j = 0; j < names.size(); ++j) {
        types.push_back(inference[j].type());
        schema.push_back({names[j], parquetTypeFor(types[j])});
    }
    ParquetWriter writer(schema, out);
    // The second pass reads the file from the start again, so the input must not change in
    // between: the types hold for the rows the first pass saw.
    LineReader lines(in, LineReader::Utf8::strict, kMaxDelimitedLine);
    std::string_view line;
    lines.next(line);  // the header
    while (lines.next(line)) {
        splitDelimitedLine(line, delimiter, fields, scratch);
        writer.appendTextRow(fields, types);
    }
    writer.finishFile();
    return writer.rowCount();
}

// --- record sources --------------------------------------------------------

// Iterates the objects of either record source.
class ObjectSource {
public:
    // Exactly one of the two pointers is set here, and next() relies on that to choose the reader.
    ObjectSource(const QString& path, bool ndjson) {
        if (ndjson) nd_ = std::make_unique<NdjsonObjects>(path);
        else json_ = std::make_unique<JsonArrayObjects>(path);
    }
    bool next(Json& object) { return nd_ ? nd_->next(object) : json_->next(object); }

private:
    std::unique_ptr<NdjsonObjects> nd_;
    std::unique_ptr<JsonArrayObjects> json_;
};

// Keeps column names in order of first appearance, with index mapping each name to its position in
// names.
struct ColumnSet {
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> index;
    // Adds the object's columns; returns the indexes it touched.
    void add(const Json& object, bool ndjson, std::vector<std::size_t>* touched) {
        auto one = [&](std::string name) {
            auto [it, inserted] = index.try_emplace(std::move(name), names.size());
            // The name has been moved into the map by now, so it is copied back from the map's
            // key.
            if (inserted) names.push_back(it->first);
            if (touched) touched->push_back(it->second);
        };
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Objects nested in JSON are flattened by one level: {"a":{"b":1}} gives the column
            // a.b, and an empty inner object gives none. For NDJSON the same record keeps the
            // single column a.
            if (!ndjson && it->is_object()) {
                for (auto inner = it->begin(); inner != it->end(); ++inner) one(it.key() + "." + inner.key());
            } else {
                one(it.key());
            }
        }
    }
};

// The first pass only collects the columns, because a later object may add one and the header has
// to come first. The output is opened after that pass, so an input that fails to parse in it
// throws before the sink exists.
std::int64_t recordsToDelimited(const QString& in, const QString& out, bool ndjson, bool tsvTarget) {
    ColumnSet columns;
    Json object;
    {
        ObjectSource source(in, ndjson);
        while (source.next(object)) columns.add(object, ndjson, nullptr);
    }
    Sink sink(out);
    // Objects without any keys give no columns, so the output stays empty and the count is 0
    // however many there were.
    if (columns.names.empty()) {
        sink.commit();
        return 0;
    }
    appendLine(sink.buf, columns.names, tsvTarget);
    ObjectSource source(in, ndjson);
    std::vector<std::string> cells(columns.names.size());
    std::int64_t rows = 0;
    while (source.next(object)) {
        for (std::size_t j = 0; j < cells.size(); ++j) cells[j] = recordCellText(object, columns.names[j]);
        appendLine(sink.buf, cells, tsvTarget);
        ++rows;
        sink.maybeFlush();
    }
    sink.commit();
    return rows;
}

// Writes each object whole, without flattening or typing, so one pass is enough. The ndjson flag
// describes the source, and the target is the opposite form.
std::int64_t recordsToRecords(const QString& in, const QString& out, bool ndjson) {
    Sink sink(out);
    ObjectSource source(in, ndjson);
    Json object;
    std::int64_t rows = 0;
    const bool array = ndjson;  // NDJSON to a JSON array, JSON to lines
    if (array) sink.buf += "[\n";
    while (source.next(object)) {
        if (array) sink.buf += rows == 0 ? "  " : ",\n  ";
        JsonWriter(sink.buf, false).value(object);
        if (!array) sink.buf += '\n';
        ++rows;
        sink.maybeFlush();
    }
    if (array) sink.buf += "\n]\n";
    sink.commit();
    return rows;
}

std::int64_t recordsToParquet(const QString& in, const QString& out, bool ndjson) {
    ColumnSet columns;
    std::vector<ColumnTypeInference> inference;
    Json object;
    {
        ObjectSource source(in, ndjson);
        std::vector<std::size_t> touched;
        while (source.next(object)) {
            touched.clear();
            columns.add(object, ndjson, &touched);
            // The object may have brought new columns, so inference must grow before the touched
            // indexes are used on it.
            inference.resize(columns.names.size());
            for (const std::size_t j : touched) {
                if (inference[j].settled()) continue;
                const std::string text = recordCellText(object, columns.names[j]);
                // Empty text counts as a null and does not push the column towards a text type.
                // Columns that the object lacks are not touched and get no entry at all.
                inference[j].add(text.empty() ? std::nullopt : std::optional<std::string_view>(text));
            }
        }
    }
    if (columns.names.empty()) {
        writeEmptyParquet(out);
        return 0;
    }
    ParquetSchema schema;
    std::vector<ColumnType> types;
    for (std::size_t j = 0; j < columns.names.size(); ++j) {
        types.push_back(inference[j].type());
        schema.push_back({columns.names[j], parquetTypeFor(types[j])});
    }
    ParquetWriter writer(schema, out);
    ObjectSource source(in, ndjson);
    // One row is reused for all objects. Every cell is assigned for each object, so no value
    // carries over from the one before.
    ValueRow row(columns.names.size());
    while (source.next(object)) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            row[j] = coerceCellValue(recordCellText(object, columns.names[j]), types[j]);
        }
        writer.appendRow(row);
    }
    writer.finishFile();
    return writer.rowCount();
}

char csvDelimiterOf(const QString& in) { return streamingDelimiter(in); }

}  // namespace

// The table is built on the first call and shared afterwards; the language makes that
// initialisation safe across threads. Each entry takes the input path, then the output path.
const ConverterTable& streamingConverters() {
    static const ConverterTable table = [] {
        using Op = ConversionOp;
        ConverterTable t;
        t[Op::jsonToCsv] = [](const QString& i, const QString& o) { return recordsToDelimited(i, o, false, false); };
        t[Op::jsonToTsv] = [](const QString& i, const QString& o) { return recordsToDelimited(i, o, false, true); };
        t[Op::jsonToParquet] = [](const QString& i, const QString& o) { return recordsToParquet(i, o, false); };
        t[Op::jsonToNdjson] = [](const QString& i, const QString& o) { return recordsToRecords(i, o, false); };
        // The CSV entries open the input once more beforehand to find its delimiter, while the TSV
        // entries always split at tabs.
        t[Op::csvToJson] = [](const QString& i, const QString& o) {
            return delimitedToRecords(i, o, csvDelimiterOf(i), true);
        };
        t[Op::csvToTsv] = [](const QString& i, const QString& o) {
            return delimitedToDelimited(i, o, csvDelimiterOf(i), true);
        };
        t[Op::csvToParquet] = [](const QString& i, const QString& o) {
            return delimitedToParquet(i, o, csvDelimiterOf(i));
        };
        t[Op::csvToNdjson] = [](const QString& i, const QString& o) {
            return delimitedToRecords(i, o, csvDelimiterOf(i), false);
        };
        t[Op::tsvToJson] = [](const QString& i, const QString& o) { return delimitedToRecords(i, o, '\t', true); };
        t[Op::tsvToCsv] = [](const QString& i, const QString& o) { return delimitedToDelimited(i, o, '\t', false); };
        t[Op::tsvToParquet] = [](const QString& i, const QString& o) { return delimitedToParquet(i, o, '\t'); };
        t[Op::ndjsonToJson] = [](const QString& i, const QString& o) { return recordsToRecords(i, o, true); };
        t[Op::ndjsonToCsv] = [](const QString& i, const QString& o) { return recordsToDelimited(i, o, true, false); };
        t[Op::ndjsonToParquet] = [](const QString& i, const QString& o) { return recordsToParquet(i, o, true); };
        return t;
    }();
    return table;
}

// Merges equal names: the key keeps the place of its first appearance but points to the last
// column of that name. The names id, name, id give (id, 2), (name, 1).
std::vector<std::pair<std::string, std::size_t>> distinctColumns(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t j = 0; j < names.size(); ++j) {
        // The mapped value is the slot the name would take in keys, so a repeated name finds its
        // existing entry and only the column index is replaced.
        auto [it, inserted] = position.try_emplace(names[j], keys.size());
        if (inserted) keys.emplace_back(names[j], j);
        else keys[it->second].second = j;
    }
    return keys;
}

}  // namespace fenwa
