/*
 * Decodes rows from flat Parquet files whose pages are uncompressed and PLAIN-encoded, or RLE for
 * booleans, and refuses other layouts with a message. Impl checks the magic bytes and reads the
 * Thrift footer into columns and row groups. readRows() then opens one group after another with a
 * ChunkCursor per column and takes one value from each to form a row. A cursor walks its pages,
 * asks a LevelReader whether the value is null and a PlainDecoder for the stored bytes. Cursors
 * refer to Impl's file, columns and budget, which must stay in place while rows are read.
 */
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

// Given to ByteView as its handler, so a read outside the bytes ends in the same exception as the
// explicit bounds checks here.
void outOfBounds(std::size_t, std::size_t, std::size_t) { cannotReadYet(kBoundaries); }

// These are the codes the file format stores, so they must not be renumbered.
enum PhysicalType { kBoolean = 0, kInt32 = 1, kInt64 = 2, kInt96 = 3, kFloat = 4, kDouble = 5, kByteArray = 6, kFixed = 7 };

ParquetType parquetTypeOfCode(int code) {
    switch (code) {
    case kBoolean: return ParquetType::boolean;
    case kInt32: return ParquetType::int32;
    case kInt64: return ParquetType::int64;
    case kDouble: return ParquetType::double_;
    // INT96, FLOAT and FIXED_LEN_BYTE_ARRAY are listed as byteArray in the schema. Decoding goes
    // by the stored code instead, so a FLOAT column still gives doubles.
    default: return ParquetType::byteArray;
    }
}

// How stored values read: as stored, or by their logical (or converted) type.
enum class Logical { none, unsignedInt, decimal, float16 };

// Fields missing from the footer keep these defaults. repetition and precision are optional
// because their absence is treated differently from a zero.
struct SchemaElement {
    int type = kByteArray;
    int typeLength = 0;
    std::optional<int> repetition;  // 0 REQUIRED, 1 OPTIONAL, 2 REPEATED
    std::string name;
    int numChildren = 0;
    Logical logical = Logical::none;
    int scale = 0;
    std::optional<int> precision;
};

struct ChunkMeta {
    // Stays false for a chunk without metadata in the footer. Its page offset is then 0, which
    // ChunkCursor refuses unless the group has no rows.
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
    // The callback returns true once it has consumed the field's value, and false, having read
    // nothing, to leave the field to readStruct. The type is tested along with the id because it
    // decides how many bytes are read; a known id with another type would otherwise put the reader
    // at the wrong byte.
    r.readStruct([&](const ThriftCompactReader::Field& f) {
        if (f.id == 2 && f.type == thrift::kList) {
            const auto list = r.readListHeader();
            for (std::uint32_t i = 0; i < list.size; ++i) {
                // Unwanted elements must be consumed too, or the next field would be read from the
                // middle of the list.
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
                // Chunks keep their order in the file, since openGroup() matches them to columns
                // by position.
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
                if (g.type != thrift::kI32) return false;
                // DECIMAL's inner fields: 1 is the scale, 2 the precision.
                if (g.id == 1) e.scale = r.readI32();
                else if (g.id == 2) e.precision = r.readI32();
                else return false;
                return true;
            });
        } else if (f.id == 10) {
            r.readStruct([&](const ThriftCompactReader::Field& g) {
                if (g.id == 2 && (g.type == thrift::kBoolTrue || g.type == thrift::kBoolFalse)) {
                    // A compact Thrift boolean field carries its value in the field type, so there
                    // are no bytes to read. The flag says whether the integer is signed.
                    if (!g.boolValue()) e.logical = Logical::unsignedInt;
                    return true;
                }
                return false;
            });
        } else if (f.id == 15) {
            e.logical = Logical::float16;
            // FLOAT16 has nothing to read, but its struct still has to be consumed.
            r.skip(f.type);
        } else {
            return false;
        }
        return true;
    });
}

SchemaElement readSchemaElement(ThriftCompactReader& r) {
    SchemaElement e;
    // The converted type with its scale and precision and the newer logical type fill the same
    // members, so where both set one, the later field in the struct wins.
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
        else if (f.id == 8 && f.type == thrift::kI32) e.precision = r.readI32();
        else if (f.id == 10 && f.type == thrift::kStruct) readLogicalType(r, e);
        else return false;
        return true;
    });
    return e;
}

struct PageHeader {
    // The -1 defaults make a header that lacks one of these fields fail the checks in nextPage()
    // instead of passing as zero.
    int type = -1;
    std::int32_t compressedSize = -1;
    // DATA_PAGE and DATA_PAGE_V2
    std::int32_t numValues = -1;
    int encoding = -1;
    // V2 headers have no such field, and nextPage() looks at it for V1 pages only.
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
            // The two page headers number their fields differently: id 2 is the encoding in V1 but
            // the null count in V2, where it is left to be skipped.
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

// Each byte gives seven bits, lowest first, and its top bit says that more follow. AC 02 gives 44
// + (2 << 7) = 300. Ten bytes cover 64 bits; a number still going on after that is refused.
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

// Levels of bit width 1 (definition levels, RLE booleans) from the RLE/bit-packed hybrid in
// [pos, end), decoded as they are asked for: a page never costs a byte per value up front.
class LevelReader {
public:
    // A reader without data refuses the first level asked of it, through the null v_ in refill().
    LevelReader() = default;
    LevelReader(const ByteView& v, std::size_t pos, std::size_t end) : v_(&v), pos_(pos), end_(end) {}

    // Refilling is a loop because a packed run of zero groups leaves nothing to hand out. Padding
    // bits at the end of a packed run do no harm: the page's value count decides how many levels
    // are asked for.
    std::uint8_t next() {
        while (left_ == 0) refill();
        --left_;
        if (!packed_) return value_;
        // Bits are used from the lowest up. Index 10 is bit 2 of the second packed byte.
        const std::uint8_t bit = (v_->u8(packedAt_ + (index_ >> 3)) >> (index_ & 7)) & 1;
        ++index_;
        return bit;
    }

private:
    void refill() {
        if (!v_) cannotReadYet(kBoundaries);
        const std::uint64_t header = readVarint(*v_, pos_, end_);
        // The lowest header bit tells the kind of run. Header 3 is one packed group, eight levels
        // in the next byte; header 10 is a run of five levels that share the one value in the next
        // byte.
        if (header & 1) {
            const std::uint64_t groups = header >> 1;
            // At bit width 1 a group of eight levels takes one byte, so groups can be compared
            // with the bytes left. The same test keeps groups * 8 from overflowing.
            if (groups > end_ - pos_) cannotReadYet(kBoundaries);
            packed_ = true;
            packedAt_ = pos_;
            index_ = 0;
            left_ = groups * 8;
            pos_ += std::size_t(groups);
        } else {
            const std::uint64_t run = header >> 1;
            if (pos_ >= end_) cannotReadYet(kBoundaries);
            value_ = v_->u8(pos_++) & 1;
            if (run == 0) cannotReadYet(kPages);
            packed_ = false;
            left_ = run;
        }
    }

    const ByteView* v_ = nullptr;
    std::size_t pos_ = 0, end_ = 0;
    std::uint64_t left_ = 0;  // levels left in the current run
    bool packed_ = false;
    std::size_t packedAt_ = 0;
    std::uint64_t index_ = 0;
    std::uint8_t value_ = 0;
};

std::string hexText(std::string_view bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps c >> 4 within 0 to 15: byte 0xAB becomes "ab".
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
            // Going through uint32 keeps large values positive: a stored FF FF FF FF reads as
            // 4294967295, not -1.
            if (type_ == kInt32) return std::int64_t(std::uint32_t(load<std::int32_t>()));
            // The upper half of the unsigned 64-bit range does not fit the int64 of a Value, so
            // these are not simply cast.
            if (type_ == kInt64) return unsignedValue(std::uint64_t(load<std::int64_t>()));
            // A logical type on a physical type it does not fit is ignored, and the value reads as
            // stored.
            return stored(row);
        case Logical::float16:
            if (type_ == kFixed && typeLength_ == 2) return halfFloatValue(load<std::uint16_t>());
            return stored(row);
        case Logical::decimal:
            switch (type_) {
            case kInt32: return decimalValue(std::int64_t(load<std::int32_t>()), column_.scale);
            case kInt64: return decimalValue(load<std::int64_t>(), column_.scale);
            case kFixed:
                // The length comes from the footer. A negative one would turn into a huge size,
                // and zero would read values without ever moving on.
                if (typeLength_ <= 0) cannotReadYet(kPages);
                return bytesDecimal(take(std::size_t(typeLength_)), row);
            case kByteArray: return bytesDecimal(lengthPrefixed(), row);
            default: return stored(row);
            }
        }
        return stored(row);
    }

private:
    // A two's-complement value wider than 256 bits (past the sign bytes) is
    // beyond any precision a column may declare; it is not decoded.
    Value bytesDecimal(std::string_view bigEndian, std::int64_t row) {
        const bool negative = !bigEndian.empty() && (bigEndian[0] & 0x80);
        const char fill = negative ? char(0xFF) : char(0);
        std::size_t sign = 0;
        // Drops leading bytes that merely repeat the sign, as long as the next byte still shows
        // the same sign. 00 00 7F shrinks to 7F and FF FF 80 to 80, but 00 80 stays whole, since
        // 80 alone would be negative. At least one byte is left of a non-empty value.
        while (sign + 1 < bigEndian.size() && bigEndian[sign] == fill && bool(bigEndian[sign + 1] & 0x80) == negative)
            ++sign;
        if (bigEndian.size() - sign > 32)
            notReadable(QStringLiteral("row %1 of column \"%2\" holds a DECIMAL value wider than 256 bits.")
                            .arg(row)
                            .arg(toQString(column_.name)));
        return decimalValue(bigEndian.substr(sign), column_.scale);
    }

    Value stored(std::int64_t row) {
        switch (type_) {
        case kBoolean:
            // One whole byte per boolean, as in the older layout and in decodePlainValues().
            if (byteBooleans_) return take(1)[0] != 0;
            // Booleans are packed eight to a byte, lowest bit first, so a new byte is taken when
            // bit_ has wrapped to 0. Byte 05 gives true, false, true and then five times false.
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
        // An INT96 timestamp is eight bytes of nanoseconds within the day, then a four-byte Julian
        // day; day 2440588 is 1970-01-01. Julian day 2440589 with 1500000000 ns gives 1 * 86400000
        // + 1500 = 86401500 ms. Anything finer than a millisecond is cut off.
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
            // Fixed-length bytes need not be text, so they are shown as hex digits.
            return hexText(take(std::size_t(typeLength_)));
        default: {
            const std::string_view text = lengthPrefixed();
            // Checked before the copy, so that malformed text is reported with its column and row.
            requireUtf8Value(text, column_.name, row);
            return std::string(text);
        }
        }
    }
    // Reads a four-byte length and the bytes after it. The first check makes sure the subtraction
    // of 4 in the second cannot wrap around, and pos_ moves past the prefix only when both have
    // passed.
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
    // pos_ never exceeds end_, so the difference cannot wrap, while pos_ + n could overflow. The
    // result is a view into the file's bytes, not a copy.
    std::string_view take(std::size_t n) {
        if (end_ - pos_ < n) cannotReadYet(kBoundaries);
        const std::string_view out = v_.slice(pos_, n);
        pos_ += n;
        return out;
    }
    // Values can start at any offset, so they are copied out instead of read through a cast
    // pointer. The bytes are taken in the machine's own order, which has to be little-endian like
    // the file's.
    template <class T>
    T load() {
        const std::string_view b = take(sizeof(T));
        T value;
        std::memcpy(&value, b.data(), sizeof(T));
        return value;
    }

    // This view and column_ are borrowed and must outlive the decoder.
    const ByteView& v_;
    std::size_t pos_, end_;
    int type_, typeLength_;
    const SchemaElement& column_;
    bool byteBooleans_;
    std::uint8_t byte_ = 0;
    int bit_ = 0;
};

// The values of one column chunk, decoded a page at a time as they are asked for.
class ChunkCursor {
public:
    // firstRow: the 1-based row number of the chunk's first value.
    ChunkCursor(const ByteView& file, CellBudget& budget, const ChunkMeta& meta, const SchemaElement& column,
                std::int64_t rows, std::int64_t firstRow)
        : file_(file), budget_(budget), column_(column), row_(firstRow) {
        // A chunk of no rows may hold no pages at all (pyarrow lists only RLE
        // and points nowhere) or an empty compressed dictionary: nothing to decode.
        if (rows == 0) {
            // A value count other than zero contradicts the empty row group.
            if (meta.present && meta.numValues != 0) cannotReadYet(kBoundaries);
            return;
        }
        if (meta.present) {
            // Codec 0 is uncompressed, the one kind of page data decoded here.
            if (meta.codec != 0) cannotReadYet(kCompression);
            if (meta.dictionaryPageOffset && *meta.dictionaryPageOffset > 0) cannotReadYet(kCompression);
            // 2 and 8 are the dictionary encodings. Looking for them in the footer refuses the
            // chunk before any of its pages is read.
            for (int e : meta.encodings)
                if (e == 2 || e == 8) cannotReadYet(kCompression);
        }
        const std::size_t size = file.size();
        const std::int64_t o = meta.dataPageOffset;
        // The first four bytes of the file are the magic, so no page starts before offset 4. A
        // negative offset fails the first test and never reaches the unsigned cast. The four bytes
        // from o on must exist, since they may be read as a u32 below.
        if (o < 4 || std::uint64_t(o) + 4 > size) cannotReadYet(kCompression);
        if (rows < 0) cannotReadYet(kBoundaries);
        // A compact Thrift page header starts with its field 1 as an i32, which is the byte 0x15.
        // Another first byte means the older layout.
        if (file.u8(std::uint64_t(o)) != 0x15) {
            // The application's older layout: a u32 header length, then the column's one page.
            const std::uint64_t next = std::uint64_t(o) + 4 + file.u32(std::uint64_t(o));
            // With the chunk at offset 4 and a header length of 20, the values start at 28.
            if (next > size) cannotReadYet(kPages);
            // Charged before any value is decoded, so a row count beyond the budget is refused at
            // once.
            if (!budget.take(std::uint64_t(rows))) cannotReadYet(kBoundaries);
            legacy_ = true;
            // This layout has no definition levels, and its booleans take a byte each.
            decoder_.emplace(file, std::size_t(next), size, column, true);
            return;
        }
        // A column that does not state its repetition is read as optional, so its pages must carry
        // definition levels.
        optional_ = column.repetition.value_or(1) == 1;
        total_ = meta.present ? meta.numValues : rows;
        // In a flat column each row has one value, nulls included, so the two counts must agree.
        if (total_ != rows) cannotReadYet(kBoundaries);
        pos_ = std::size_t(o);
    }

    // The definition level comes first because a null takes no space among the stored values;
    // asking the decoder for it would shift all values after it. The row number moves on for nulls
    // too, so messages name the right row. Refilling is a loop, as a page may hold no values.
    Value next() {
        if (legacy_) return decoder_->next(row_++);
        while (pageLeft_ == 0) nextPage();
        --pageLeft_;
        const std::int64_t row = row_++;
        if (optional_ && levels_.next() == 0) return std::monostate();
        if (rleBooleans_) return bits_.next() != 0;
        return decoder_->next(row);
    }

private:
    // Finds the next data page and sets up the readers for its levels and values. Each pass moves
    // pos_ past a whole page before judging it, so skipping an index page makes progress.
    void nextPage() {
        for (;;) {
            // Another value was asked for although the declared ones are used up or the file has
            // ended.
            if (produced_ >= total_ || pos_ >= file_.size()) cannotReadYet(kBoundaries);
            // The header's length is not stored anywhere; where the Thrift reader stops is where
            // the page's data begins.
            ThriftCompactReader r(file_.bytes().substr(pos_));
            const PageHeader h = readPageHeader(r);
            const std::size_t dataStart = pos_ + r.position();
            if (h.compressedSize < 0 || !file_.contains(dataStart, std::uint64_t(h.compressedSize)))
                cannotReadYet(kBoundaries);
            const std::size_t dataEnd = dataStart + std::size_t(h.compressedSize);
            pos_ = dataEnd;
            if (h.type == 1) continue;  // index page
            // Type 0 is a V1 data page and 3 a V2 one. A dictionary page is refused here even when
            // the footer did not mention it.
            if (h.type != 0 && h.type != 3) cannotReadYet(kPages);
            // PLAIN, or RLE for booleans (written by some tools in V2 pages).
            rleBooleans_ = h.encoding == 3 && column_.type == kBoolean;
            if (h.encoding != 0 && !rleBooleans_) cannotReadYet(kPages);
            // With 100 values declared and 60 in earlier pages, a page of 41 is refused.
            if (h.numValues < 0 || h.numValues > total_ - produced_) cannotReadYet(kBoundaries);
            const std::size_t count = std::size_t(h.numValues);
            if (!budget_.take(count)) cannotReadYet(kBoundaries);
            std::size_t valuesStart = dataStart;
            // V1 puts a four-byte length before the definition levels, while V2 states it in the
            // page header. With V1 data at 100 and a length of 6, the levels lie in 104 to 110 and
            // the values start at 110.
            if (h.type == 0) {
                if (optional_) {
                    if (h.definitionEncoding != 3) cannotReadYet(kPages);
                    if (dataEnd - dataStart < 4) cannotReadYet(kBoundaries);
                    const std::uint32_t length = file_.u32(dataStart);
                    if (length > dataEnd - dataStart - 4) cannotReadYet(kBoundaries);
                    levels_ = LevelReader(file_, dataStart + 4, dataStart + 4 + length);
                    valuesStart = dataStart + 4 + length;
                }
            } else {
                // Repetition levels occur only in nested or repeated columns.
                if (h.repetitionBytes != 0) cannotReadYet(kNested);
                if (h.definitionBytes < 0 || std::size_t(h.definitionBytes) > dataEnd - dataStart)
                    cannotReadYet(kBoundaries);
                if (optional_) levels_ = LevelReader(file_, dataStart, dataStart + std::size_t(h.definitionBytes));
                // Level bytes are stepped over even when the column is not optional, or they would
                // be read as values.
                valuesStart = dataStart + std::size_t(h.definitionBytes);
            }
            // RLE booleans carry a length of their own. They need a reader apart from levels_,
            // since levels_ advances for each row and bits_ only for rows that are not null.
            if (rleBooleans_) {
                if (dataEnd - valuesStart < 4) cannotReadYet(kBoundaries);
                const std::uint32_t length = file_.u32(valuesStart);
                if (length > dataEnd - valuesStart - 4) cannotReadYet(kBoundaries);
                bits_ = LevelReader(file_, valuesStart + 4, valuesStart + 4 + length);
            } else {
                decoder_.emplace(file_, valuesStart, dataEnd, column_, false);
            }
            pageLeft_ = count;
            produced_ += std::int64_t(count);
            return;
        }
    }

    const ByteView& file_;
    CellBudget& budget_;
    const SchemaElement& column_;
    // The 1-based number of the row the next value belongs to, counted over the whole file.
    std::int64_t row_;
    bool legacy_ = false;
    bool optional_ = false;
    std::size_t pos_ = 0;  // the next page header
    std::int64_t total_ = 0;
    std::int64_t produced_ = 0;  // values of the pages begun
    std::size_t pageLeft_ = 0;
    bool rleBooleans_ = false;
    LevelReader levels_;
    LevelReader bits_;
    std::optional<PlainDecoder> decoder_;
};

}  // namespace

// Built once by the constructor; later calls only move the position and the cursors. columns must
// not change after that, because cursors hold references to its elements.
struct ParquetFileReader::Impl {
    ByteView file;
    std::vector<SchemaElement> columns;
    ParquetSchema schema;
    std::vector<RowGroup> rowGroups;
    bool nested = false;
    CellBudget budget;

    explicit Impl(std::string_view bytes) : file(bytes, outOfBounds), budget(bytes.size()) {
        const std::size_t size = bytes.size();
        // Keeps size - 4 and size - 8 below from wrapping around.
        if (size < 8) throw FormatException(QStringLiteral("Not a valid Parquet file (bad magic bytes)"));
        if (bytes.substr(0, 4) != "PAR1" || bytes.substr(size - 4) != "PAR1")
            throw FormatException(QStringLiteral("Not a valid Parquet file (bad magic bytes)"));
        // The file ends with the footer, its four-byte length and the magic. At 1000 bytes and a
        // length of 200 the footer starts at 792. The limit of size - 12 leaves room for both
        // magics and the length, and the test of size < 12 comes first so that it cannot wrap.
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
                    // The first schema element is the root that holds the columns, not a column
                    // itself.
                    if (!rootSeen) {
                        rootSeen = true;
                        continue;
                    }
                    // Noted but not refused yet, so the schema can still be asked for; openGroup()
                    // throws when rows are wanted.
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
        for (const auto& c : columns) {
            checkDecimal(c);
            schema.push_back({c.name, parquetTypeOfCode(c.type)});
        }
    }

    // The digits a DECIMAL of each physical type may declare; a scale from 0
    // to the precision. Values are written with exactly scale decimals.
    static void checkDecimal(const SchemaElement& c) {
        if (c.logical != Logical::decimal) return;
        // The most decimal digits the stored type can hold for certain: 9 in 32 bits, 18 in 64,
        // and 76 in the 256 bits that bytesDecimal() accepts.
        int most = 0;
        const char* stored = "";
        switch (c.type) {
        case kInt32: most = 9, stored = "INT32"; break;
        case kInt64: most = 18, stored = "INT64"; break;
        case kFixed: most = 76, stored = "FIXED_LEN_BYTE_ARRAY"; break;
        case kByteArray: most = 76, stored = "BYTE_ARRAY"; break;
        default: return;  // read as stored
        }
        // Without a declared precision just the scale is limited: INT32 with scale 4 passes, while
        // INT32 with precision 12 is refused.
        const int precision = c.precision.value_or(most);
        if (precision >= 1 && precision <= most && c.scale >= 0 && c.scale <= precision) return;
        const QString declared = c.precision ? QStringLiteral("precision %1 and scale %2").arg(*c.precision).arg(c.scale)
                                             : QStringLiteral("scale %1").arg(c.scale);
        notReadable(QStringLiteral("column \"%1\" declares a DECIMAL of %2; stored as %3 a DECIMAL has a precision of "
                                   "1 to %4 and a scale of 0 to its precision.")
                        .arg(toQString(c.name), declared, QLatin1String(stored))
                        .arg(most));
    }

    // Where the rows handed out stand: the group, its rows left and one cursor per column.
    std::size_t nextGroup = 0;
    std::int64_t groupLeft = 0;
    // Counts over all groups, so rowsRead + 1 is the number of the first row of the group being
    // opened.
    std::int64_t rowsRead = 0;
    std::vector<ChunkCursor> cursors;

    void openGroup(std::size_t index) {
        const RowGroup& group = rowGroups.at(index);
        if (nested) cannotReadYet(kNested);
        if (group.chunks.size() != columns.size())
            notReadable(QStringLiteral("a row group holds %1 column chunks for %2 schema columns.")
                            .arg(group.chunks.size())
                            .arg(columns.size()));
        cursors.clear();
        groupLeft = 0;
        // A group without columns gives no rows, whatever count it declares.
        if (group.chunks.empty()) return;
        cursors.reserve(group.chunks.size());
        for (std::size_t i = 0; i < group.chunks.size(); ++i)
            cursors.emplace_back(file, budget, group.chunks[i], columns[i], group.numRows, rowsRead + 1);
        // Set last, so rows count as available only when each column has its cursor.
        groupLeft = group.numRows;
    }

    // Appends to rows without clearing it. A slice ends at either limit; the size is tested before
    // a row is read, so the last row may go past kSliceBytes. Empty groups are passed over, and
    // false means that no rows are left.
    bool readRows(std::vector<ValueRow>& rows) {
        std::size_t taken = 0, bytes = 0;
        while (taken < kSliceRows && bytes < kSliceBytes) {
            if (groupLeft <= 0) {
                if (nextGroup >= rowGroups.size()) break;
                openGroup(nextGroup++);
                continue;
            }
            ValueRow row;
            row.reserve(cursors.size());
            // One value from each cursor per row keeps the columns in step.
            for (ChunkCursor& c : cursors) row.push_back(c.next());
            bytes += textBytes(row);
            rows.push_back(std::move(row));
            --groupLeft;
            ++rowsRead;
            ++taken;
        }
        return taken > 0;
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

bool ParquetFileReader::readRows(std::vector<ValueRow>& rows) { return impl_->readRows(rows); }

ValueTable readParquetBytes(std::string_view bytes) { return readAllRows<ParquetFileReader>(bytes); }

std::unique_ptr<RowSource> openParquetRows(const QString& path) { return std::make_unique<MappedRows<ParquetFileReader>>(path); }

// Holds the whole file in memory during the call. The texts in the table are copies, so the bytes
// can go afterwards.
ValueTable readParquetFile(const QString& path) {
    const QByteArray bytes = readFileBytes(path);
    return readParquetBytes(view(bytes));
}

std::vector<Value> decodePlainValues(ParquetType type, std::string_view bytes, std::size_t offset, std::size_t count) {
    const ByteView file(bytes, outOfBounds);
    // An offset equal to the size is allowed and works for a count of zero.
    if (offset > bytes.size()) cannotReadYet(kBoundaries);
    // Indexed by ParquetType, so the order must follow its enumerators.
    static const int codes[] = {kBoolean, kInt32, kInt64, kDouble, kByteArray};
    SchemaElement column;
    column.type = codes[int(type)];
    // The column has no logical type, so values come back as stored, with booleans read as one
    // byte each.
    PlainDecoder decoder(file, offset, bytes.size(), column, true);
    std::vector<Value> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(decoder.next(std::int64_t(i) + 1));
    return values;
}

}  // namespace fenwa
