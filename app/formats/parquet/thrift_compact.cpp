/*
 * Turns Thrift compact metadata into bytes and back. The writer appends to one growing string, the
 * reader moves one position through a view it does not own, and both turn on the same state: the
 * previous field id, from which the next id is coded as a delta, and a stack that keeps the outer
 * struct's id while a nested one is open. Struct begins and ends must therefore pair up, and
 * fields must be read in the order they were written. Malformed input ends in a FormatException
 * that gives the offset.
 */
#include "formats/parquet/thrift_compact.h"

#include "core/errors.h"
#include "formats/utf8_text.h"

namespace fenwa {

namespace {
// Zigzag moves the sign to the lowest bit, so small negative numbers stay short as varints: 3
// becomes 6 and -3 becomes 5. The left shift is done unsigned because the top bit may drop out.
inline std::uint64_t zigzag64(std::int64_t n) { return (std::uint64_t(n) << 1) ^ std::uint64_t(n >> 63); }
inline std::uint32_t zigzag32(std::int32_t n) { return (std::uint32_t(n) << 1) ^ std::uint32_t(n >> 31); }
// Undoes zigzag: 5 gives 2 ^ -1 = -3, and 6 gives 3 ^ 0 = 3.
inline std::int64_t unzigzag(std::uint64_t n) { return std::int64_t(n >> 1) ^ -std::int64_t(n & 1); }

// Begins with a space because it is appended to a finished sentence.
const QString kExternalHint = QStringLiteral(
    " This file was likely created by an external tool (PyArrow, Spark, DuckDB). Convert it to CSV first, then "
    "re-import.");
}  // namespace

// Low seven bits go first, and the high bit marks that more bytes follow: 300 becomes AC 02.
void ThriftCompactWriter::varint(std::uint64_t value) {
    while (value >= 0x80) {
        out_ += char((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out_ += char(value);
}

void ThriftCompactWriter::i32(std::int32_t value) { varint(zigzag32(value)); }
void ThriftCompactWriter::i64(std::int64_t value) { varint(zigzag64(value)); }

void ThriftCompactWriter::binary(std::string_view bytes) {
    varint(bytes.size());
    out_.append(bytes);
}

// With previous id 1, an i32 field 3 is the single byte 0x25. Field 20 has a delta of 19, too
// large for four bits, so it becomes 0x05 and then 0x28, the zigzag of 20. A repeated or smaller
// id also takes the long form.
void ThriftCompactWriter::fieldHeader(int id, std::uint8_t type) {
    const int delta = id - lastId_;
    if (delta >= 1 && delta <= 15) {
        out_ += char((delta << 4) | type);
    } else {
        out_ += char(type);
        i32(std::int32_t(id));
    }
    lastId_ = id;
}

void ThriftCompactWriter::i32Field(int id, std::int32_t value) {
    fieldHeader(id, thrift::kI32);
    i32(value);
}

void ThriftCompactWriter::i64Field(int id, std::int64_t value) {
    fieldHeader(id, thrift::kI64);
    i64(value);
}

void ThriftCompactWriter::binaryField(int id, std::string_view bytes) {
    fieldHeader(id, thrift::kBinary);
    binary(bytes);
}

void ThriftCompactWriter::structField(int id) {
    // The header must come first, as its delta counts from the outer struct's last id, which
    // structBegin() resets.
    fieldHeader(id, thrift::kStruct);
    structBegin();
}

void ThriftCompactWriter::listField(int id, std::uint8_t elementType, std::size_t size) {
    fieldHeader(id, thrift::kList);
    listHeader(elementType, size);
}

// Three structs give 0x3C; twenty give 0xFC 0x14. The caller must then write exactly that many
// elements.
void ThriftCompactWriter::listHeader(std::uint8_t elementType, std::size_t size) {
    if (size <= 14) {
        out_ += char((size << 4) | elementType);
    } else {
        out_ += char(0xF0 | elementType);
        varint(size);
    }
}

void ThriftCompactWriter::structBegin() {
    idStack_.push_back(lastId_);
    lastId_ = 0;
}

void ThriftCompactWriter::structEnd() {
    out_ += char(0);
    // An empty stack means the outermost struct, which can be written without structBegin() since
    // the previous id starts at 0.
    if (!idStack_.empty()) {
        lastId_ = idStack_.back();
        idStack_.pop_back();
    } else {
        lastId_ = 0;
    }
}

ThriftCompactReader::ThriftCompactReader(std::string_view bytes, std::size_t depthLimit)
    : bytes_(bytes), depthLimit_(depthLimit) {}

void ThriftCompactReader::truncated() const {
    throw FormatException(QStringLiteral("Parquet file is not readable: metadata ends unexpectedly at offset %1.")
                              .arg(pos_) +
                          kExternalHint);
}

void ThriftCompactReader::structBegin() {
    // Checked before the push, so at most depthLimit_ levels are open; this also bounds the
    // recursion of skip().
    if (idStack_.size() >= depthLimit_)
        throw FormatException(QStringLiteral("Parquet file is not readable: metadata nested too deeply at offset %1.")
                                  .arg(pos_) +
                              kExternalHint);
    idStack_.push_back(lastId_);
    lastId_ = 0;
}

// Consumes nothing: readField() has already read the stop byte.
void ThriftCompactReader::structEnd() {
    if (!idStack_.empty()) {
        lastId_ = idStack_.back();
        idStack_.pop_back();
    } else {
        lastId_ = 0;
    }
}

std::uint8_t ThriftCompactReader::readByte() {
    // Each advance of pos_ is checked first, so it never passes the end and the size minus pos_
    // subtractions elsewhere cannot wrap.
    if (pos_ >= bytes_.size()) truncated();
    return static_cast<std::uint8_t>(bytes_[pos_++]);
}

std::uint64_t ThriftCompactReader::readVarint() {
    std::uint64_t result = 0;
    // Ten groups of seven bits are enough for 64 bits; a tenth byte that still asks for more is an
    // error.
    for (int i = 0; i < 10; ++i) {
        const std::uint8_t b = readByte();
        if (i < 10) result |= std::uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return result;
    }
    throw FormatException(
        QStringLiteral("Parquet varint exceeds 64 bits at offset %1 — file is malformed or truncated mid-field.")
            .arg(pos_ - 1));
}

std::int32_t ThriftCompactReader::readI32() { return std::int32_t(unzigzag(readVarint())); }
std::int64_t ThriftCompactReader::readI64() { return unzigzag(readVarint()); }

ThriftCompactReader::Field ThriftCompactReader::readField() {
    Field field;
    const std::uint8_t b = readByte();
    // A stop leaves lastId_ alone; structEnd() restores the outer id.
    if (b == 0) return field;
    field.type = b & 0x0F;
    const int delta = b >> 4;
    field.id = delta == 0 ? int(std::int16_t(readI32())) : lastId_ + delta;
    lastId_ = field.id;
    return field;
}

ThriftCompactReader::List ThriftCompactReader::readListHeader() {
    List list;
    const std::uint8_t b = readByte();
    list.elementType = b & 0x0F;
    const std::uint32_t small = b >> 4;
    if (small == 15) {
        // Every element takes at least one byte, so a count beyond the
        // remaining bytes cannot be real.
        const std::uint64_t size = readVarint();
        if (size > bytes_.size() - pos_) truncated();
        list.size = std::uint32_t(size);
    } else {
        list.size = small;
    }
    return list;
}

std::string_view ThriftCompactReader::readBinary() {
    const std::uint64_t length = readVarint();
    const std::int64_t signedLength = std::int64_t(length);
    // Comparing with the bytes that remain, not adding to pos_, keeps a huge length from wrapping
    // around.
    if (signedLength < 0 || length > bytes_.size() - pos_)
        throw FormatException(
            QStringLiteral("Parquet file is not readable: encoded string length %1 at offset %2 exceeds footer bounds.")
                .arg(signedLength)
                .arg(pos_ - 1) +
            kExternalHint);
    // The result points into the input and is valid only as long as those bytes are.
    const std::string_view out = bytes_.substr(pos_, std::size_t(length));
    pos_ += std::size_t(length);
    return out;
}

std::string ThriftCompactReader::readString() {
    const std::string_view raw = readBinary();
    requireUtf8(raw);
    return std::string(raw);
}

// Steps over one value whose header was already read, recursing into containers, so that unknown
// fields leave the reader at the next header.
void ThriftCompactReader::skip(std::uint8_t type) {
    switch (type) {
    case thrift::kBoolTrue:
    // A boolean field has its value in the type, so no bytes follow; as a list or map element it
    // takes one byte.
    case thrift::kBoolFalse: break;
    case thrift::kByte: readByte(); break;
    case thrift::kI16:
    case thrift::kI32:
    case thrift::kI64: readVarint(); break;
    case thrift::kDouble:
        if (bytes_.size() - pos_ < 8) truncated();
        pos_ += 8;
        break;
    case thrift::kBinary: readBinary(); break;
    case thrift::kList:
    case thrift::kSet: {
        const List list = readListHeader();
        structBegin();  // bounds the nesting depth
        for (std::uint32_t i = 0; i < list.size; ++i) {
            if (list.elementType == thrift::kBoolTrue || list.elementType == thrift::kBoolFalse) readByte();
            else skip(list.elementType);
        }
        structEnd();
        break;
    }
    case thrift::kMap: {
        const std::uint64_t size = readVarint();
        // An empty map is just its zero size, with no types byte to read.
        if (size == 0) break;
        if (size > bytes_.size() - pos_) truncated();
        const std::uint8_t types = readByte();
        structBegin();
        for (std::uint64_t i = 0; i < size; ++i) {
            // Key type is in the high half and value type in the low half, so 0x58 means i32 keys
            // with binary values.
            for (std::uint8_t t : {std::uint8_t(types >> 4), std::uint8_t(types & 0x0F)}) {
                if (t == thrift::kBoolTrue || t == thrift::kBoolFalse) readByte();
                else skip(t);
            }
        }
        structEnd();
        break;
    }
    case thrift::kStruct: {
        // Saving the outer id here lets the field after the skipped struct resolve its delta
        // correctly.
        structBegin();
        for (;;) {
            const Field f = readField();
            if (f.stop()) break;
            skip(f.type);
        }
        structEnd();
        break;
    }
    default:
        // The length of an unknown type cannot be told, so reading cannot go on past it.
        throw FormatException(QStringLiteral("Parquet file is not readable: unknown metadata field type %1 at offset %2.")
                                  .arg(type)
                                  .arg(pos_ - 1) +
                              kExternalHint);
    }
}

}  // namespace fenwa
