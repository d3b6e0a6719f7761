#include "formats/parquet/parquet_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "formats/byte_view.h"
#include "core/errors.h"
#include "formats/parquet/thrift_compact.h"
#include "formats/time_text.h"
#include "formats/utf8_text.h"

namespace fenwa {

namespace {

const QString kExternalHint = QStringLiteral(
    " This file was likely created by an external tool (PyArrow, Spark, DuckDB). Convert it to CSV first, then "
    "re-import.");

[[noreturn]] void cannotReadYet(const char* reason) {
    throw FormatException(QStringLiteral("This Parquet file uses features Fenwa cannot read yet (") +
                          QString::fromUtf8(reason) +
                          QStringLiteral("). Convert it to CSV first — e.g. with DuckDB:\n"
                                         "COPY (SELECT * FROM read_parquet('file.parquet')) TO 'file.csv';"));
}
const char* const kCompression = "likely Snappy/Gzip compression or dictionary encoding";
const char* const kPages = "likely compressed or dictionary-encoded pages";
const char* const kBoundaries = "column data extends beyond expected boundaries";
const char* const kNested = "nested or repeated columns";

[[noreturn]] void notReadable(const QString& what) {
    throw FormatException(QStringLiteral("Parquet file is not readable: ") + what + kExternalHint);
}

void outOfBounds(std::size_t, std::size_t, std::size_t) { cannotReadYet(kBoundaries); }

enum PhysicalType { kBoolean = 0, kInt32 = 1, kInt64 = 2, kInt96 = 3, kFloat = 4, kDouble = 5, kByteArray = 6, kFixed = 7 };

ParquetType parquetTypeOfCode(int code) {
    switch (code) {
    case kBoolean: return ParquetType::boolean;
    case kInt32: return ParquetType::int32;
    case kInt64: return ParquetType::int64;
    case kDouble: return ParquetType::double_;
    default: return ParquetType::byteArray;
    }
}

// How stored values read: as stored, or by their logical (or converted) type.
enum class Logical { none, unsignedInt, decimal, float16 };

struct SchemaElement {
    int type = kByteArray;
    int typeLength = 0;
    std::optional<int> repetition;  // 0 REQUIRED, 1 OPTIONAL, 2 REPEATED
    std::string name;
    int numChildren = 0;
    Logical logical = Logical::none;
    int scale = 0;
};

struct ChunkMeta {
    bool present = false;
    int codec = 0;
    std::vector<int> encodings;
    std::int64_t numValues = 0;
    std::int64_t dataPageOffset = 0;
    std::optional<std::int64_t> dictionaryPageOffset;
};

struct RowGroup {
    std::vector<ChunkMeta> chunks;
    std::int64_t numRows = 0;
};

ChunkMeta readColumnMetaData(ThriftCompactReader& r) {
    ChunkMeta m;
    m.present = true;
    r.readStruct([&](const ThriftCompactReader::Field& f) {
        if (f.id == 2 && f.type == thrift::kList) {
            const auto list = r.readListHeader();
            for (std::uint32_t i = 0; i < list.size; ++i) {
                if (list.elementType == thrift::kI32) m.encodings.push_back(r.readI32());
                else r.skip(list.elementType);
            }
        } else if (f.id == 4 && f.type == thrift::kI32) {
            m.codec = r.readI32();
        } else if (f.id == 5 && f.type == thrift::kI64) {
            m.numValues = r.readI64();
        } else if (f.id == 9 && f.type == thrift::kI64) {
            m.dataPageOffset = r.readI64();
        } else if (f.id == 11 && f.type == thrift::kI64) {
            m.dictionaryPageOffset = r.readI64();
        } else {
            return false;
        }
        return true;
    });
    return m;
}

ChunkMeta readColumnChunk(ThriftCompactReader& r) {
    ChunkMeta m;
    r.readStruct([&](const ThriftCompactReader::Field& f) {
        if (f.id != 3 || f.type != thrift::kStruct) return false;
        m = readColumnMetaData(r);
        return true;
    });
    return m;
}

RowGroup readRowGroupMeta(ThriftCompactReader& r) {
    RowGroup g;
    r.readStruct([&](const ThriftCompactReader::Field& f) {
        if (f.id == 1 && f.type == thrift::kList) {
            const auto list = r.readListHeader();
            for (std::uint32_t i = 0; i < list.size; ++i) {
                if (list.elementType == thrift::kStruct) g.chunks.push_back(readColumnChunk(r));
                else r.skip(list.elementType);
            }
        } else if (f.id == 3 && f.type == thrift::kI64) {
            g.numRows = r.readI64();
        } else {
            return false;
        }
        return true;
    });
    return g;
}

// The LogicalType union: DECIMAL (5) with its scale, INTEGER (10) unsigned, FLOAT16 (15).
void readLogicalType(ThriftCompactReader& r, SchemaElement& e) {
    r.readStruct([&](const ThriftCompactReader::Field& f) {
        if (f.type != thrift::kStruct) return false;
        if (f.id == 5) {
            e.logical = Logical::decimal;
            r.readStruct([&](const ThriftCompactReader::Field& g) {
                if (g.id != 1 || g.type != thrift::kI32) return false;
                e.scale = r.readI32();
                return true;
            });
        } else if (f.id == 10) {
            r.readStruct([&](const ThriftCompactReader::Field& g) {
                if (g.id == 2 && (g.type == thrift::kBoolTrue || g.type == thrift::kBoolFalse)) {
                    if (!g.boolValue()) e.logical = Logical::unsignedInt;
                    return true;
                }
                return false;
            });
        } else if (f.id == 15) {
            e.logical = Logical::float16;
            r.skip(f.type);
        } else {
            return false;
        }
        return true;
    });
}

SchemaElement readSchemaElement(ThriftCompactReader& r) {
    SchemaElement e;
    r.readStruct([&](const ThriftCompactReader::Field& f) {
        if (f.id == 1 && f.type == thrift::kI32) e.type = r.readI32();
        else if (f.id == 2 && f.type == thrift::kI32) e.typeLength = r.readI32();
        else if (f.id == 3 && f.type == thrift::kI32) e.repetition = r.readI32();
        else if (f.id == 4 && f.type == thrift::kBinary) e.name = r.readString();
        else if (f.id == 5 && f.type == thrift::kI32) e.numChildren = r.readI32();
        else if (f.id == 6 && f.type == thrift::kI32) {
            // Converted types: DECIMAL 5, UINT_8 .. UINT_64 11 .. 14.
            const int converted = r.readI32();
            if (converted == 5) e.logical = Logical::decimal;
            else if (converted >= 11 && converted <= 14) e.logical = Logical::unsignedInt;
        } else if (f.id == 7 && f.type == thrift::kI32) e.scale = r.readI32();
        else if (f.id == 10 && f.type == thrift::kStruct) readLogicalType(r, e);
        else return false;
        return true;
    });
    return e;
}

struct PageHeader {
    int type = -1;
    std::int32_t compressedSize = -1;
    // DATA_PAGE and DATA_PAGE_V2
    std::int32_t numValues = -1;
    int encoding = -1;
    int definitionEncoding = 3;
    // DATA_PAGE_V2
    std::int32_t definitionBytes = 0;
    std::int32_t repetitionBytes = 0;
    bool compressed = true;
};

PageHeader readPageHeader(ThriftCompactReader& r) {
    PageHeader h;
    r.readStruct([&](const ThriftCompactReader::Field& f) {
        if (f.id == 1 && f.type == thrift::kI32) {
            h.type = r.readI32();
        } else if (f.id == 3 && f.type == thrift::kI32) {
            h.compressedSize = r.readI32();
        } else if ((f.id == 5 || f.id == 8) && f.type == thrift::kStruct) {
            const bool v2 = f.id == 8;
            r.readStruct([&](const ThriftCompactReader::Field& g) {
                const bool isI32 = g.type == thrift::kI32;
                if (g.id == 1 && isI32) h.numValues = r.readI32();
                else if (!v2 && g.id == 2 && isI32) h.encoding = r.readI32();
                else if (!v2 && g.id == 3 && isI32) h.definitionEncoding = r.readI32();
                else if (v2 && g.id == 4 && isI32) h.encoding = r.readI32();
                else if (v2 && g.id == 5 && isI32) h.definitionBytes = r.readI32();
                else if (v2 && g.id == 6 && isI32) h.repetitionBytes = r.readI32();
                else if (v2 && g.id == 7 && (g.type == thrift::kBoolTrue || g.type == thrift::kBoolFalse))
                    h.compressed = g.boolValue();
                else return false;
                return true;
            });
        } else {
            return false;
        }
        return true;
    });
    return h;
}

std::uint64_t readVarint(const ByteView& v, std::size_t& pos, std::size_t end) {
    std::uint64_t result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= end) cannotReadYet(kBoundaries);
        const std::uint8_t b = v.u8(pos++);
        result |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return result;
    }
    cannotReadYet(kBoundaries);
}

// Definition levels (bit width 1) of count values from the RLE/bit-packed
// hybrid in [pos, end).
std::vector<std::uint8_t> decodeLevels(const ByteView& v, std::size_t pos, std::size_t end, std::size_t count) {
    std::vector<std::uint8_t> levels;
    levels.reserve(count);
    while (levels.size() < count) {
        const std::uint64_t header = readVarint(v, pos, end);
        if (header & 1) {
            const std::uint64_t groups = header >> 1;
            if (groups > end - pos) cannotReadYet(kBoundaries);
            for (std::uint64_t g = 0; g < groups && levels.size() < count; ++g) {
                const std::uint8_t byte = v.u8(pos + g);
                for (int bit = 0; bit < 8 && levels.size() < count; ++bit) levels.push_back((byte >> bit) & 1);
            }
            pos += std::size_t(groups);
        } else {
            const std::uint64_t run = header >> 1;
            if (pos >= end) cannotReadYet(kBoundaries);
            const std::uint8_t value = v.u8(pos++) & 1;
            if (run == 0) cannotReadYet(kPages);
            const std::size_t take = std::size_t(std::min<std::uint64_t>(run, count - levels.size()));
            levels.insert(levels.end(), take, value);
        }
    }
    return levels;
}

std::string hexText(std::string_view bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Decodes PLAIN values from [pos, end) and appends them to out.
class PlainDecoder {
public:
    PlainDecoder(const ByteView& v, std::size_t pos, std::size_t end, const SchemaElement& column, bool byteBooleans)
        : v_(v), pos_(pos), end_(end), type_(column.type), typeLength_(column.typeLength), column_(column),
          byteBooleans_(byteBooleans) {}

    // The value of the given 1-based row (named when its text is malformed).
    Value next(std::int64_t row) {
        switch (column_.logical) {
        case Logical::none: return stored(row);
        case Logical::unsignedInt:
            if (type_ == kInt32) return std::int64_t(std::uint32_t(load<std::int32_t>()));
            if (type_ == kInt64) return unsignedValue(std::uint64_t(load<std::int64_t>()));
            return stored(row);
        case Logical::float16:
            if (type_ == kFixed && typeLength_ == 2) return halfFloatValue(load<std::uint16_t>());
            return stored(row);
        case Logical::decimal:
            switch (type_) {
            case kInt32: return decimalValue(std::int64_t(load<std::int32_t>()), column_.scale);
            case kInt64: return decimalValue(load<std::int64_t>(), column_.scale);
            case kFixed:
                if (typeLength_ <= 0) cannotReadYet(kPages);
                return decimalValue(take(std::size_t(typeLength_)), column_.scale);
            case kByteArray: return decimalValue(lengthPrefixed(), column_.scale);
            default: return stored(row);
            }
        }
        return stored(row);
    }

private:
    Value stored(std::int64_t row) {
        switch (type_) {
        case kBoolean:
            if (byteBooleans_) return take(1)[0] != 0;
            if (bit_ == 0) byte_ = std::uint8_t(take(1)[0]);
            {
                const bool value = (byte_ >> bit_) & 1;
                bit_ = (bit_ + 1) & 7;
                return value;
            }
        case kInt32: return std::int64_t(load<std::int32_t>());
        case kInt64: return load<std::int64_t>();
        case kFloat: return double(load<float>());
        case kDouble: return load<double>();
        case kInt96: {
            const std::string_view b = take(12);
            std::int64_t nanos;
            std::uint32_t julian;
            std::memcpy(&nanos, b.data(), 8);
            std::memcpy(&julian, b.data() + 8, 4);
            const std::int64_t days = std::int64_t(julian) - 2440588;
            return utcMillisText(days * 86400000 + nanos / 1000000);
        }
        case kFixed:
            if (typeLength_ <= 0) cannotReadYet(kPages);
            return hexText(take(std::size_t(typeLength_)));
        default: {
            const std::string_view text = lengthPrefixed();
            requireUtf8Value(text, column_.name, row);
            return std::string(text);
        }
        }
    }
    std::string_view lengthPrefixed() {
        const std::size_t at = pos_;
        if (end_ - pos_ < 4) cannotReadYet(kBoundaries);
        const std::uint32_t length = v_.u32(pos_);
        if (std::uint64_t(length) > end_ - pos_ - 4)
            throw FormatException(QStringLiteral("Corrupt Parquet: BYTE_ARRAY length %1 at offset %2 exceeds page "
                                                 "boundary (%3 bytes).")
                                      .arg(length)
                                      .arg(at)
                                      .arg(end_));
        pos_ += 4;
        return take(length);
    }
    std::string_view take(std::size_t n) {
        if (end_ - pos_ < n) cannotReadYet(kBoundaries);
        const std::string_view out = v_.slice(pos_, n);
        pos_ += n;
        return out;
    }
    template <class T>
    T load() {
        const std::string_view b = take(sizeof(T));
        T value;
        std::memcpy(&value, b.data(), sizeof(T));
        return value;
    }

    const ByteView& v_;
    std::size_t pos_, end_;
    int type_, typeLength_;
    const SchemaElement& column_;
    bool byteBooleans_;
    std::uint8_t byte_ = 0;
    int bit_ = 0;
};

}  // namespace

struct ParquetFileReader::Impl {
    ByteView file;
    std::vector<SchemaElement> columns;
    ParquetSchema schema;
    std::vector<RowGroup> rowGroups;
    bool nested = false;
    CellBudget budget;

    explicit Impl(std::string_view bytes) : file(bytes, outOfBounds), budget(bytes.size()) {
        const std::size_t size = bytes.size();
        if (size < 8) throw FormatException(QStringLiteral("Not a valid Parquet file (bad magic bytes)"));
        if (bytes.substr(0, 4) != "PAR1" || bytes.substr(size - 4) != "PAR1")
            throw FormatException(QStringLiteral("Not a valid Parquet file (bad magic bytes)"));
        const std::uint32_t n = file.u32(size - 8);
        if (n < 1 || size < 12 || std::uint64_t(n) > size - 12)
            notReadable(QStringLiteral("invalid footer length %1.").arg(n));
        ThriftCompactReader r(bytes.substr(size - 8 - n, n));
        bool rootSeen = false;
        for (;;) {
            const auto f = r.readField();
            if (f.stop()) break;
            if (f.id == 2 && f.type == thrift::kList) {
                const auto list = r.readListHeader();
                for (std::uint32_t i = 0; i < list.size; ++i) {
                    if (list.elementType != thrift::kStruct) {
                        r.skip(list.elementType);
                        continue;
                    }
                    SchemaElement e = readSchemaElement(r);
                    if (!rootSeen) {
                        rootSeen = true;
                        continue;
                    }
                    if (e.numChildren > 0 || e.repetition == 2) nested = true;
                    columns.push_back(std::move(e));
                }
            } else if (f.id == 4 && f.type == thrift::kList) {
                const auto list = r.readListHeader();
                for (std::uint32_t i = 0; i < list.size; ++i) {
                    if (list.elementType == thrift::kStruct) rowGroups.push_back(readRowGroupMeta(r));
                    else r.skip(list.elementType);
                }
            } else {
                r.skip(f.type);
            }
        }
        for (const auto& c : columns) schema.push_back({c.name, parquetTypeOfCode(c.type)});
    }

    // Values of one column chunk.
    // firstRow: the 1-based row number of the chunk's first value.
    std::vector<Value> readChunk(const ChunkMeta& meta, const SchemaElement& column, std::int64_t rows,
                                 std::int64_t firstRow) {
        // A chunk of no rows may hold no pages at all (pyarrow lists only RLE
        // and points nowhere) or an empty compressed dictionary: nothing to decode.
        if (rows == 0) {
            if (meta.present && meta.numValues != 0) cannotReadYet(kBoundaries);
            return {};
        }
        if (meta.present) {
            if (meta.codec != 0) cannotReadYet(kCompression);
            if (meta.dictionaryPageOffset && *meta.dictionaryPageOffset > 0) cannotReadYet(kCompression);
            for (int e : meta.encodings)
                if (e == 2 || e == 8) cannotReadYet(kCompression);
        }
        const std::size_t size = file.size();
        const std::int64_t o = meta.dataPageOffset;
        if (o < 4 || std::uint64_t(o) + 4 > size) cannotReadYet(kCompression);
        if (rows < 0) cannotReadYet(kBoundaries);
        if (file.u8(std::uint64_t(o)) == 0x15) return readStandardChunk(std::size_t(o), meta, column, rows, firstRow);
        return readLegacyChunk(std::size_t(o), column, rows, firstRow);
    }

    std::vector<Value> readLegacyChunk(std::size_t o, const SchemaElement& column, std::int64_t rows,
                                       std::int64_t firstRow) {
        const std::uint64_t next = std::uint64_t(o) + 4 + file.u32(o);
        if (next > file.size()) cannotReadYet(kPages);
        if (!budget.take(std::uint64_t(rows))) cannotReadYet(kBoundaries);
        std::vector<Value> values;
        PlainDecoder decoder(file, std::size_t(next), file.size(), column, true);
        for (std::int64_t i = 0; i < rows; ++i) values.push_back(decoder.next(firstRow + i));
        return values;
    }

    std::vector<Value> readStandardChunk(std::size_t o, const ChunkMeta& meta, const SchemaElement& column,
                                         std::int64_t rows, std::int64_t firstRow) {
        const bool optional = column.repetition.value_or(1) == 1;
        const std::int64_t total = meta.present ? meta.numValues : rows;
        if (total != rows) cannotReadYet(kBoundaries);
        std::vector<Value> values;
        std::size_t pos = o;
        while (std::int64_t(values.size()) < total) {
            if (pos >= file.size()) cannotReadYet(kBoundaries);
            ThriftCompactReader r(file.bytes().substr(pos));
            const PageHeader h = readPageHeader(r);
            const std::size_t dataStart = pos + r.position();
            if (h.compressedSize < 0 || !file.contains(dataStart, std::uint64_t(h.compressedSize)))
                cannotReadYet(kBoundaries);
            const std::size_t dataEnd = dataStart + std::size_t(h.compressedSize);
            pos = dataEnd;
            if (h.type == 1) continue;  // index page
            if (h.type != 0 && h.type != 3) cannotReadYet(kPages);
            // PLAIN, or RLE for booleans (written by some tools in V2 pages).
            const bool rleBooleans = h.encoding == 3 && column.type == kBoolean;
            if (h.encoding != 0 && !rleBooleans) cannotReadYet(kPages);
            if (h.numValues < 0 || h.numValues > total - std::int64_t(values.size())) cannotReadYet(kBoundaries);
            const std::size_t count = std::size_t(h.numValues);
            if (!budget.take(count)) cannotReadYet(kBoundaries);
            std::vector<std::uint8_t> levels;
            std::size_t valuesStart = dataStart;
            if (h.type == 0) {
                if (optional) {
                    if (h.definitionEncoding != 3) cannotReadYet(kPages);
                    if (dataEnd - dataStart < 4) cannotReadYet(kBoundaries);
                    const std::uint32_t length = file.u32(dataStart);
                    if (length > dataEnd - dataStart - 4) cannotReadYet(kBoundaries);
                    levels = decodeLevels(file, dataStart + 4, dataStart + 4 + length, count);
                    valuesStart = dataStart + 4 + length;
                }
            } else {
                if (h.repetitionBytes != 0) cannotReadYet(kNested);
                if (h.definitionBytes < 0 || std::size_t(h.definitionBytes) > dataEnd - dataStart)
                    cannotReadYet(kBoundaries);
                if (optional) levels = decodeLevels(file, dataStart, dataStart + std::size_t(h.definitionBytes), count);
                valuesStart = dataStart + std::size_t(h.definitionBytes);
            }
            if (rleBooleans) {
                std::size_t defined = count;
                if (optional) defined = std::size_t(std::count(levels.begin(), levels.end(), 1));
                if (dataEnd - valuesStart < 4) cannotReadYet(kBoundaries);
                const std::uint32_t length = file.u32(valuesStart);
                if (length > dataEnd - valuesStart - 4) cannotReadYet(kBoundaries);
                const auto bits = decodeLevels(file, valuesStart + 4, valuesStart + 4 + length, defined);
                std::size_t next = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    if (optional && levels[i] == 0) values.emplace_back();
                    else values.push_back(bits[next++] != 0);
                }
                continue;
            }
            PlainDecoder decoder(file, valuesStart, dataEnd, column, false);
            for (std::size_t i = 0; i < count; ++i) {
                if (optional && levels[i] == 0) values.emplace_back();
                else values.push_back(decoder.next(firstRow + std::int64_t(values.size())));
            }
        }
        return values;
    }
};

ParquetFileReader::ParquetFileReader(std::string_view bytes) : impl_(std::make_unique<Impl>(bytes)) {}
ParquetFileReader::~ParquetFileReader() = default;

const ParquetSchema& ParquetFileReader::schema() const { return impl_->schema; }

std::vector<std::string> ParquetFileReader::columnNames() const {
    std::vector<std::string> names;
    for (const auto& c : impl_->schema) names.push_back(c.name);
    return names;
}

std::size_t ParquetFileReader::rowGroupCount() const { return impl_->rowGroups.size(); }

void ParquetFileReader::readRowGroup(std::size_t index, std::vector<ValueRow>& rows) {
    const RowGroup& group = impl_->rowGroups.at(index);
    if (impl_->nested) cannotReadYet(kNested);
    if (group.chunks.size() != impl_->columns.size())
        notReadable(QStringLiteral("a row group holds %1 column chunks for %2 schema columns.")
                        .arg(group.chunks.size())
                        .arg(impl_->columns.size()));
    if (group.chunks.empty()) return;
    std::vector<std::vector<Value>> columns;
    for (std::size_t i = 0; i < group.chunks.size(); ++i)
        columns.push_back(impl_->readChunk(group.chunks[i], impl_->columns[i], group.numRows, std::int64_t(rows.size()) + 1));
    const std::size_t count = std::size_t(group.numRows);
    rows.reserve(rows.size() + count);
    for (std::size_t j = 0; j < count; ++j) {
        ValueRow row;
        row.reserve(columns.size());
        for (auto& column : columns) row.push_back(std::move(column[j]));
        rows.push_back(std::move(row));
    }
}

ValueTable readParquetBytes(std::string_view bytes) {
    ParquetFileReader reader(bytes);
    ValueTable table;
    table.columns = reader.columnNames();
    for (std::size_t g = 0; g < reader.rowGroupCount(); ++g) reader.readRowGroup(g, table.rows);
    return table;
}

ValueTable readParquetFile(const QString& path) {
    const QByteArray bytes = readFileBytes(path);
    return readParquetBytes(view(bytes));
}

std::vector<Value> decodePlainValues(ParquetType type, std::string_view bytes, std::size_t offset, std::size_t count) {
    const ByteView file(bytes, outOfBounds);
    if (offset > bytes.size()) cannotReadYet(kBoundaries);
    static const int codes[] = {kBoolean, kInt32, kInt64, kDouble, kByteArray};
    SchemaElement column;
    column.type = codes[int(type)];
    PlainDecoder decoder(file, offset, bytes.size(), column, true);
    std::vector<Value> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(decoder.next(std::int64_t(i) + 1));
    return values;
}

}  // namespace fenwa
