/*
 * Encodes rows into uncompressed, PLAIN-encoded Parquet, one buffer set per column. Each cell goes
 * into its column's open page; a full page is framed with its header and definition levels and
 * queued in that column's chunk. Without an output path, large chunks overflow to temporary files
 * and a finish call writes everything as a single row group. With an output path, the buffers are
 * written out as a row group whenever they reach the group size, and finishFile must be called to
 * add the footer and commit. Offsets and sizes are collected while chunks are written, because the
 * footer at the end of the file has to point back at them.
 */
#include "formats/parquet/parquet_writer.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "formats/conversion_notes.h"
#include "core/cancel_token.h"
#include "core/errors.h"
#include "formats/parquet/thrift_compact.h"
#include "formats/utf8_text.h"

namespace fenwa {

// Types without a case of their own become byteArray, so their cells are stored as text.
ParquetType parquetTypeFor(ColumnType type) {
    switch (type) {
    case ColumnType::boolean: return ParquetType::boolean;
    case ColumnType::integer: return ParquetType::int64;
    case ColumnType::float_: return ParquetType::double_;
    default: return ParquetType::byteArray;
    }
}

int parquetTypeCode(ParquetType type) {
    switch (type) {
    case ParquetType::boolean: return 0;
    case ParquetType::int32: return 1;
    case ParquetType::int64: return 2;
    case ParquetType::double_: return 5;
    case ParquetType::byteArray: return 6;
    }
    return 6;
}

namespace {

// Copies the object's raw bytes, so T must be a plain number, and its width decides how many bytes
// are written. Callers cast to a fixed-width type first for that reason.
template <class T>
void appendLe(std::string& out, T value) {
    char buf[sizeof(T)];
    std::memcpy(buf, &value, sizeof(T));  // little-endian host
    out.append(buf, sizeof(T));
}

// Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02.
void appendVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += char((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += char(v);
}

std::int64_t truncateForInteger(double d) {
    // NaN and the infinities have no integer counterpart, and casting them would be undefined, so
    // they stop the conversion with a message.
    if (!std::isfinite(d))
        throw ConversionException(QStringLiteral("Cannot write the non-finite number %1 to an integer column")
                                      .arg(QString::fromStdString(doubleText(d))));
    // The literal rounds to 2^63 as a double, so >= catches every value the cast could not hold.
    // Out-of-range numbers are clamped to the nearest limit; the rest lose their fraction towards
    // zero, so -2.7 gives -2.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

// Appends v's PLAIN encoding (not for booleans); false when v is written as null.
bool appendPlain(std::string& out, ParquetType type, const Value& v) {
    switch (type) {
    case ParquetType::int32:
    case ParquetType::int64: {
        std::int64_t i;
        // Only integers and floats are stored in an integer column; any other kind of value, text
        // and booleans included, returns false and becomes a null.
        if (const auto* p = std::get_if<std::int64_t>(&v)) i = *p;
        else if (const auto* d = std::get_if<double>(&v)) i = truncateForInteger(*d);
        else return false;
        // Going through unsigned types keeps the low 32 bits.
        if (type == ParquetType::int32) appendLe(out, std::int32_t(std::uint32_t(std::uint64_t(i))));
        else appendLe(out, i);
        return true;
    }
    case ParquetType::double_: {
        double d;
        if (const auto* p = std::get_if<double>(&v)) d = *p;
        else if (const auto* i = std::get_if<std::int64_t>(&v)) d = double(*i);
        else return false;
        appendLe(out, d);
        return true;
    }
    case ParquetType::byteArray: {
        // Only a none value is null here. An empty string is written as a defined value of length
        // 0, and non-text values are stored as the text valueText gives them.
        if (isNone(v)) return false;
        if (const auto* s = std::get_if<std::string>(&v)) {
            appendLe(out, std::uint32_t(s->size()));
            out += *s;
        } else {
            const std::string text = valueText(v);
            appendLe(out, std::uint32_t(text.size()));
            out += text;
        }
        return true;
    }
    case ParquetType::boolean: break;
    }
    return false;
}

// PLAIN booleans: one bit per value, least significant bit first.
struct BitPacker {
    // The unfinished byte and how many of its bits are used. Adding true, false, true leaves byte
    // at 5 and bits at 3; nothing reaches out until the eighth bit or a flush.
    std::uint8_t byte = 0;
    int bits = 0;
    void add(std::string& out, bool value) {
        if (value) byte |= std::uint8_t(1u << bits);
        if (++bits == 8) flush(out);
    }
    void flush(std::string& out) {
        // Returning early on an empty byte keeps a flush after exactly 8, 16, ... values from
        // appending a stray zero byte.
        if (bits == 0) return;
        out += char(byte);
        byte = 0;
        bits = 0;
    }
};

// Boolean value of v, or false when v is written as null.
bool booleanOf(const Value& v, bool* isTrue) {
    if (isNone(v)) return false;
    // Only the integer 1 and the float 1.0 count as true. Other numbers and text become false, not
    // null.
    if (const auto* b = std::get_if<bool>(&v)) *isTrue = *b;
    else if (const auto* i = std::get_if<std::int64_t>(&v)) *isTrue = *i == 1;
    else if (const auto* d = std::get_if<double>(&v)) *isTrue = *d == 1.0;
    else *isTrue = false;
    return true;
}

}  // namespace

// Buffers of one column. Cells build up in values and levels, flushPage turns them into two
// entries of chunk, and drain hands the finished pages over in the order they were made. A null
// adds a level bit but nothing to values, so pageRows can exceed the number of stored values.
struct ParquetWriter::Column {
    explicit Column(ParquetType t) : type(t) {}
    ParquetType type;
    std::vector<std::string> chunk;  // finished pages not yet spilled: header and levels, then values, ...
    // Becomes the chunk size in the footer. Spilling and draining leave it alone, unlike inMemory;
    // only writeRowGroup resets it, for the next group.
    std::size_t chunkSize = 0;       // every finished page, spilled ones included
    std::size_t inMemory = 0;        // the bytes of chunk
    std::unique_ptr<QTemporaryFile> spill;  // earlier finished pages
    qint64 spilled = 0;
    std::string values;  // PLAIN values of the open page
    std::string levels;  // definition bits of the open page, LSB first
    std::uint32_t pageRows = 0;
    bool pageHasNull = false;
    bool streaming = false;  // row groups bound the memory instead of spill files
    BitPacker booleans;

    // A text value (byteArray columns) without building a Value.
    void addText(std::string_view text) {
        appendLe(values, std::uint32_t(text.size()));
        values.append(text);
        defined();
    }

    void add(const Value& v) {
        bool defined;
        if (type == ParquetType::boolean) {
            bool isTrue = false;
            defined = booleanOf(v, &isTrue);
            if (defined) booleans.add(values, isTrue);
        } else {
            defined = appendPlain(values, type, v);
        }
        if (defined) this->defined();
        else undefined();
    }

    void defined() {
        const std::uint32_t bit = pageRows & 7;
        // A new level byte starts at every eighth row, so levels always holds pageRows / 8 bytes
        // rounded up. Row 10 of a page sets bit 2 of the second byte.
        if (bit == 0) levels += char(0);
        levels.back() = char(std::uint8_t(levels.back()) | (1u << bit));
        endValue();
    }
    void undefined() {
        if ((pageRows & 7) == 0) levels += char(0);
        pageHasNull = true;
        endValue();
    }
    void endValue() {
        ++pageRows;
        // Checked after the value is added, so a page may exceed kPageBytes by part of its last
        // value. The row limit closes pages whose values hardly grow, such as a column of nulls.
        if (values.size() >= kPageBytes || pageRows >= (1u << 20)) flushPage();
    }
    std::size_t buffered() const { return inMemory + values.size(); }

    void flushPage() {
        // The last boolean byte may be partly filled. It must be in values before the size is
        // computed, and the next page has to start on a fresh byte.
        booleans.flush(values);
        // Definition levels: one RLE run when every row is defined, else one
        // bit-packed run (bit width 1), behind a u32 byte length.
        std::string rle;
        if (pageRows > 0) {
            if (!pageHasNull) {
                // The run header is the count shifted left with a low bit of 0, followed by the
                // repeated level: 10 defined rows give the bytes 20 and 1.
                appendVarint(rle, std::uint64_t(pageRows) << 1);
                rle += char(1);
            } else {
                // Bit-packed runs count in groups of eight and set the low bit of the header. 10
                // rows make 2 groups, so the header is 5 and two level bytes follow; the 6 spare
                // bits stay 0 and pageRows tells readers to ignore them.
                const std::uint64_t groups = (pageRows + 7) / 8;
                appendVarint(rle, (groups << 1) | 1);
                rle.append(levels.data(), std::size_t(groups));
            }
        }
        // Covers the level length, the levels and the values, but not the Thrift header. Ten
        // defined int64 rows give 4 + 2 + 80 = 86.
        const std::size_t dataSize = 4 + rle.size() + values.size();
        ThriftCompactWriter header;
        header.i32Field(1, 0);  // DATA_PAGE
        header.i32Field(2, std::int32_t(dataSize));
        header.i32Field(3, std::int32_t(dataSize));
        header.structField(5);
        // Counts rows, nulls included, not stored values.
        header.i32Field(1, std::int32_t(pageRows));
        header.i32Field(2, 0);  // PLAIN
        header.i32Field(3, 3);  // RLE definition levels
        header.i32Field(4, 3);  // RLE repetition levels (none written)
        header.structEnd();
        header.structEnd();
        std::string head = header.bytes();
        appendLe(head, std::uint32_t(rle.size()));
        head += rle;
        chunkSize += head.size() + values.size();
        inMemory += head.size() + values.size();
        chunk.push_back(std::move(head));
        chunk.push_back(std::move(values));  // moved, not copied
        // A moved-from string has no guaranteed content, so it is replaced by an empty one. The
        // reservation follows the size of the page just closed, which keeps small columns from
        // holding a full page buffer.
        values = std::string();
        values.reserve(std::min<std::size_t>(kPageBytes + 64, chunk.back().size() + 64));
        levels.clear();
        pageRows = 0;
        pageHasNull = false;
        // When streaming, writeRowGroup empties the buffers instead, so no temporary file is
        // needed.
        if (!streaming && inMemory >= kSpillBytes) spillChunk();
    }

    void spillChunk() {
        // The temporary file is created on the first spill and later spills append to it, which
        // keeps the pages in order.
        if (!spill) {
            spill = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/fenwa_parquet_XXXXXX"));
            if (!spill->open()) throw FileSystemException(QStringLiteral("Cannot open file"), spill->fileTemplate());
        }
        for (std::string& part : chunk) {
            if (spill->write(part.data(), qint64(part.size())) != qint64(part.size())) {
                throw FileSystemException(QStringLiteral("Cannot write file: ") + spill->errorString(), spill->fileName());
            }
        }
        // drain reads back exactly this many bytes, so it must equal the sum of the parts just
        // written.
        spilled += qint64(inMemory);
        chunk.clear();
        inMemory = 0;
    }

    // Hands the finished pages, spilled ones first, to sink in pieces.
    template <class Sink>
    void drain(Sink&& sink) {
        if (spill) {
            if (!spill->seek(0)) throw FileSystemException(QStringLiteral("Cannot read file"), spill->fileName());
            std::string block(std::size_t(4) << 20, '\0');
            for (qint64 left = spilled; left > 0;) {
                const qint64 n = spill->read(block.data(), std::min<qint64>(left, qint64(block.size())));
                if (n <= 0) throw FileSystemException(QStringLiteral("Cannot read file"), spill->fileName());
                sink(std::string_view(block.data(), std::size_t(n)));
                left -= n;
            }
            // Destroying the QTemporaryFile also deletes it from disk; a later spill would create
            // a new one.
            spill.reset();
            spilled = 0;
        }
        for (std::string& part : chunk) {
            sink(std::string_view(part));
            // Frees each part as soon as the sink has taken it, so the output and the whole chunk
            // need not be in memory together.
            std::string().swap(part);
        }
        chunk.clear();
        inMemory = 0;
    }
};

ParquetWriter::ParquetWriter(ParquetSchema schema) : schema_(std::move(schema)) {
    // Names are made unique before the columns are built and the footer is written, so the schema
    // in the file carries the new names.
    for (const auto& [from, to] : makeColumnNamesUnique(schema_)) {
        ConversionNotes::add(QStringLiteral("Column \"%1\" appears more than once; the repeat is named \"%2\".")
                                 .arg(toQString(from), toQString(to)));
    }
    for (const auto& c : schema_) columns_.push_back(std::make_unique<Column>(c.type));
}

std::vector<std::pair<std::string, std::string>> makeColumnNamesUnique(ParquetSchema& schema) {
    std::vector<std::pair<std::string, std::string>> renamed;
    std::unordered_set<std::string> taken;
    // All original names are reserved first, so a new name cannot collide with a later column: a,
    // a, a_2 becomes a, a_3, a_2.
    for (const auto& c : schema) taken.insert(c.name);
    std::unordered_set<std::string> seen;
    for (auto& c : schema) {
        if (seen.insert(c.name).second) continue;
        std::string name;
        for (int n = 2;; ++n) {
            name = c.name + "_" + std::to_string(n);
            if (!taken.count(name)) break;
        }
        taken.insert(name);
        seen.insert(name);
        renamed.emplace_back(c.name, name);
        c.name = std::move(name);
    }
    return renamed;
}

// Sets up streaming output. The magic goes out before any page, so the first chunk starts at
// offset 4.
ParquetWriter::ParquetWriter(ParquetSchema schema, const QString& path, std::size_t rowGroupBytes)
    : ParquetWriter(std::move(schema)) {
    rowGroupBytes_ = rowGroupBytes;
    out_ = std::make_unique<AtomicFile>(path);
    out_->write("PAR1");
    for (auto& c : columns_) c->streaming = true;
}

ParquetWriter::~ParquetWriter() = default;

void ParquetWriter::appendRow(std::span<const Value> row) {
    static const Value none;
    // Every column must receive one value per row to stay aligned. Short rows are padded with a
    // default Value and surplus cells are ignored.
    for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i]->add(i < row.size() ? row[i] : none);
    rowAppended();
}

void ParquetWriter::appendTextRow(std::span<const std::string_view> cells, std::span<const ColumnType> types) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // A row may have fewer cells than columns, the missing ones being read as empty text, but
        // types must have an entry for every column.
        const std::string_view cell = i < cells.size() ? cells[i] : std::string_view();
        Column& c = *columns_[i];
        // Text bound for a text column skips building a Value. addText always marks the cell as
        // defined, so an empty cell on this path is an empty string, not a null.
        if (c.type == ParquetType::byteArray && parquetTypeFor(types[i]) == ParquetType::byteArray) {
            c.addText(trimWhiteSpace(cell));
        } else {
            c.add(coerceCellValue(cell, types[i]));
        }
    }
    rowAppended();
}

void ParquetWriter::rowAppended() {
    ++rows_;
    ++groupRows_;
    if (!out_) return;
    std::size_t bytes = 0;  // after every row, so long rows cannot pile up past the group's size
    for (const auto& c : columns_) bytes += c->buffered();
    // Row groups are cut only between rows, when all columns hold the same number of them.
    if (bytes >= rowGroupBytes_) writeRowGroup();
}

void ParquetWriter::writeRowGroup() {
    RowGroupMeta group;
    group.rows = groupRows_;
    for (auto& c : columns_) {
        // Closes the open page. A column without any finished page still gets one, with zero rows,
        // so every chunk has a page for its offset to point at.
        if (c->pageRows > 0 || c->chunkSize == 0) c->flushPage();
        // The offset must be taken before drain moves the write position.
        group.offsets.push_back(out_->written());
        group.sizes.push_back(std::int64_t(c->chunkSize));
        c->drain([&](std::string_view bytes) { out_->write(bytes); });
        c->chunkSize = 0;
    }
    groups_.push_back(std::move(group));
    groupRows_ = 0;
}

void ParquetWriter::finishFile() {
    CancelScope::check();
    // A table without rows still gets one row group, holding an empty page per column.
    if (groupRows_ > 0 || groups_.empty()) writeRowGroup();
    std::string tail = writeFileMetaData(groups_, schema_);
    // A file ends with the footer, its length as a u32 and the magic; readers start from the end
    // and use the length to find the footer.
    appendLe(tail, std::uint32_t(tail.size()));
    tail += "PAR1";
    out_->write(tail);
    out_->commit();
}

// Builds the whole file in memory as one row group. Draining empties the columns, so the rows
// cannot be written a second time.
std::string ParquetWriter::finish() {
    std::string file = "PAR1";
    std::vector<std::int64_t> offsets, sizes;
    for (auto& c : columns_) {
        if (c->pageRows > 0 || c->chunkSize == 0) c->flushPage();
        offsets.push_back(std::int64_t(file.size()));
        sizes.push_back(std::int64_t(c->chunkSize));
        c->drain([&](std::string_view bytes) { file += bytes; });
    }
    const std::string footer = writeFileMetaData(offsets, sizes, rows_, schema_);
    file += footer;
    appendLe(file, std::uint32_t(footer.size()));
    file += "PAR1";
    return file;
}

void ParquetWriter::finish(const QString& path) {
    CancelScope::check();
    AtomicFile out(path);
    out.write("PAR1");
    std::vector<std::int64_t> offsets, sizes;
    // Starts after the four magic bytes and grows by each chunk's full size, spilled pages
    // included, so it matches the position in the file.
    std::int64_t offset = 4;
    for (auto& c : columns_) {
        if (c->pageRows > 0 || c->chunkSize == 0) c->flushPage();
        offsets.push_back(offset);
        sizes.push_back(std::int64_t(c->chunkSize));
        offset += std::int64_t(c->chunkSize);
        c->drain([&](std::string_view bytes) { out.write(bytes); });
    }
    std::string tail = writeFileMetaData(offsets, sizes, rows_, schema_);
    appendLe(tail, std::uint32_t(tail.size()));
    tail += "PAR1";
    out.write(tail);
    out.commit();
}

void writeParquetFile(const QString& path, const ParquetSchema& schema, const std::vector<ValueRow>& rows) {
    ParquetWriter writer(schema);
    for (const auto& row : rows) writer.appendRow(row);
    writer.finish(path);
}

// Returns bare values without page header or levels. Nulls leave no trace, so the result can hold
// fewer values than there are rows.
std::string encodePlainColumn(ParquetType type, const std::vector<ValueRow>& rows, std::size_t column) {
    std::string out;
    BitPacker booleans;
    static const Value none;
    for (const auto& row : rows) {
        const Value& v = column < row.size() ? row[column] : none;
        if (type == ParquetType::boolean) {
            bool isTrue = false;
            if (booleanOf(v, &isTrue)) booleans.add(out, isTrue);
        } else {
            appendPlain(out, type, v);
        }
    }
    booleans.flush(out);
    return out;
}

std::string writeFileMetaData(const std::vector<std::int64_t>& chunkOffsets, const std::vector<std::int64_t>& chunkSizes,
                              std::int64_t rowCount, const ParquetSchema& schema) {
    return writeFileMetaData({ParquetWriter::RowGroupMeta{rowCount, chunkOffsets, chunkSizes}}, schema);
}

// Every group needs one offset and one size per schema column, in schema order, since both are
// indexed by column below.
std::string writeFileMetaData(const std::vector<ParquetWriter::RowGroupMeta>& groups, const ParquetSchema& schema) {
    std::int64_t rowCount = 0;
    for (const auto& g : groups) rowCount += g.rows;
    ThriftCompactWriter w;
    w.i32Field(1, 2);  // version
    // The schema is a flat list: the root element, which gives the number of its children, and
    // then one element per column.
    w.listField(2, thrift::kStruct, schema.size() + 1);
    w.structBegin();  // root
    w.i32Field(3, 1);
    w.binaryField(4, "schema");
    w.i32Field(5, std::int32_t(schema.size()));
    w.structEnd();
    for (const auto& column : schema) {
        w.structBegin();
        w.i32Field(1, parquetTypeCode(column.type));
        w.i32Field(3, 1);  // OPTIONAL
        w.binaryField(4, column.name);
        if (column.type == ParquetType::byteArray) w.i32Field(6, 0);  // UTF8
        w.structEnd();
    }
    w.i64Field(3, rowCount);
    w.listField(4, thrift::kStruct, groups.size());
    for (const auto& g : groups) {
        w.structBegin();  // a row group
        w.listField(1, thrift::kStruct, schema.size());
        std::int64_t total = 0;
        for (std::size_t i = 0; i < schema.size(); ++i) {
            total += g.sizes[i];
            w.structBegin();
            w.i64Field(2, g.offsets[i]);
            w.structField(3);
            w.i32Field(1, parquetTypeCode(schema[i].type));
            w.listField(2, thrift::kI32, 2);
            w.i32(0);  // PLAIN values
            w.i32(3);  // RLE levels
            w.listField(3, thrift::kBinary, 1);
            w.binary(schema[i].name);
            w.i32Field(4, 0);  // UNCOMPRESSED
            // The value count includes nulls, so it is the group's row count for every column.
            w.i64Field(5, g.rows);
            // Uncompressed and compressed size are the same number because no codec is applied.
            w.i64Field(6, g.sizes[i]);
            w.i64Field(7, g.sizes[i]);
            // The first data page opens the chunk, as no dictionary page precedes it, so this
            // repeats the chunk's own offset.
            w.i64Field(9, g.offsets[i]);
            w.structEnd();
            w.structEnd();
        }
        w.i64Field(2, total);
        w.i64Field(3, g.rows);
        w.structEnd();
    }
    w.structEnd();  // FileMetaData
    return w.take();
}

}  // namespace fenwa
