#include "formats/arrow/arrow_reader.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "formats/byte_view.h"
#include "core/errors.h"
#include "formats/time_text.h"
#include "formats/utf8_text.h"

namespace fenwa {

namespace {

[[noreturn]] void outOfBounds(std::size_t offset, std::size_t length, std::size_t size) {
    throw FormatException(QStringLiteral("Arrow file is truncated or corrupt: %1 bytes at offset %2 lie outside its %3 bytes.")
                              .arg(length)
                              .arg(offset)
                              .arg(size));
}

[[noreturn]] void corrupt(const QString& what) {
    throw FormatException(QStringLiteral("Arrow file is corrupt: ") + what);
}

// A FlatBuffers table inside the file.
class Table {
public:
    Table(const ByteView& v, std::uint64_t pos) : v_(&v), pos_(pos) {
        const std::int64_t vtable = std::int64_t(pos) - std::int64_t(v.i32(pos));
        if (vtable < 0) outOfBounds(std::size_t(pos), 4, v.size());
        vtable_ = std::uint64_t(vtable);
        vtableSize_ = v.u16(vtable_);
        v.require(vtable_, vtableSize_);
    }

    // Position of a slot's value, or 0 when absent.
    std::uint64_t field(int slot) const {
        const std::uint64_t entry = 4 + 2 * std::uint64_t(slot);
        if (entry + 2 > vtableSize_) return 0;
        const std::uint16_t offset = v_->u16(vtable_ + entry);
        return offset == 0 ? 0 : pos_ + offset;
    }
    template <class T>
    T scalar(int slot, T fallback) const {
        const std::uint64_t at = field(slot);
        return at ? v_->get<T>(at) : fallback;
    }
    std::optional<Table> table(int slot) const {
        const std::uint64_t at = field(slot);
        if (!at) return std::nullopt;
        return Table(*v_, at + v_->u32(at));
    }
    // Start of a vector's elements and its length; the elements are checked.
    struct Vector {
        std::uint64_t start = 0;
        std::uint32_t size = 0;
    };
    std::optional<Vector> vector(int slot, std::uint64_t elementSize) const {
        const std::uint64_t at = field(slot);
        if (!at) return std::nullopt;
        const std::uint64_t vec = at + v_->u32(at);
        Vector out{vec + 4, v_->u32(vec)};
        v_->require(out.start, std::uint64_t(out.size) * elementSize);
        return out;
    }
    Table tableAt(const Vector& vec, std::uint32_t i) const {
        const std::uint64_t at = vec.start + 4 * std::uint64_t(i);
        return Table(*v_, at + v_->u32(at));
    }
    std::string string(int slot) const {
        const std::uint64_t at = field(slot);
        if (!at) return {};
        const std::uint64_t s = at + v_->u32(at);
        const std::string_view bytes = v_->slice(s + 4, v_->u32(s));
        requireUtf8(bytes);
        return std::string(bytes);
    }

private:
    const ByteView* v_;
    std::uint64_t pos_;
    std::uint64_t vtable_ = 0;
    std::uint16_t vtableSize_ = 0;
};

enum TypeId {
    kNull = 1, kInt = 2, kFloatingPoint = 3, kBinary = 4, kUtf8 = 5, kBool = 6, kDecimal = 7, kDate = 8, kTime = 9,
    kTimestamp = 10, kInterval = 11, kList = 12, kStruct = 13, kUnion = 14, kFixedSizeBinary = 15,
    kFixedSizeList = 16, kMap = 17, kDuration = 18, kLargeBinary = 19, kLargeUtf8 = 20, kLargeList = 21,
    kRunEndEncoded = 22, kBinaryView = 23, kUtf8View = 24, kListView = 25, kLargeListView = 26,
};

struct Column {
    std::string name;
    int typeId = 0;
    std::optional<Table> type;
    std::vector<Column> children;
};

Column readField(const Table& field, int depth) {
    if (depth > 64) corrupt(QStringLiteral("nested types go too deep."));
    Column c;
    c.name = field.string(0);
    c.typeId = field.scalar<std::uint8_t>(2, 0);
    c.type = field.table(3);
    if (depth == 0 && field.field(4))
        throw FormatException(QStringLiteral("This Arrow file uses dictionary-encoded columns (\"%1\"), which Fenwa "
                                             "cannot read yet. Re-save it without dictionary encoding.")
                                  .arg(toQString(c.name)));
    if (auto children = field.vector(5, 4))
        for (std::uint32_t i = 0; i < children->size; ++i) c.children.push_back(readField(field.tableAt(*children, i), depth + 1));
    return c;
}

// Buffers a column and its children own in a record batch.
std::uint64_t bufferCount(const Column& c, const std::vector<std::int64_t>& variadic, std::size_t& nextVariadic) {
    std::uint64_t own;
    switch (c.typeId) {
    case kNull:
    case kRunEndEncoded: own = 0; break;
    case kBinary:
    case kUtf8:
    case kLargeBinary:
    case kLargeUtf8:
    case kListView:
    case kLargeListView: own = 3; break;
    case kStruct:
    case kFixedSizeList: own = 1; break;
    case kUnion: own = (c.type && c.type->scalar<std::int16_t>(0, 0) == 1) ? 2 : 1; break;
    case kBinaryView:
    case kUtf8View: {
        if (nextVariadic >= variadic.size() || variadic[nextVariadic] < 0)
            corrupt(QStringLiteral("a view column lacks its buffer count."));
        own = 2 + std::uint64_t(variadic[nextVariadic++]);
        break;
    }
    case kInt: case kFloatingPoint: case kBool: case kDecimal: case kDate: case kTime: case kTimestamp:
    case kInterval: case kList: case kFixedSizeBinary: case kMap: case kDuration: case kLargeList: own = 2; break;
    default: corrupt(QStringLiteral("unknown column type %1.").arg(c.typeId));
    }
    for (const Column& child : c.children) own += bufferCount(child, variadic, nextVariadic);
    return own;
}

struct Buffer {
    std::int64_t offset, length;
};

}  // namespace

struct ArrowIpcReader::Impl {
    ByteView file;
    std::vector<Column> columns;
    std::vector<std::string> names;
    std::vector<std::uint64_t> blocks;  // positions of the Block structs
    CellBudget budget;

    explicit Impl(std::string_view bytes) : file(bytes, outOfBounds), budget(bytes.size()) {
        const std::size_t size = bytes.size();
        if (size < 14 || bytes.substr(0, 8) != std::string_view("ARROW1\0\0", 8) || bytes.substr(size - 6) != "ARROW1")
            throw FormatException(QStringLiteral("Not a valid Arrow IPC file — magic bytes do not match."));
        const std::int32_t footerLength = file.i32(size - 10);
        if (footerLength <= 0 || std::uint64_t(footerLength) > size - 10 - 8)
            corrupt(QStringLiteral("invalid footer length %1.").arg(footerLength));
        const std::uint64_t start = size - 10 - std::uint64_t(footerLength);
        const Table footer(file, start + file.u32(start));
        const auto schema = footer.table(1);
        if (!schema) corrupt(QStringLiteral("the footer has no schema."));
        if (auto fields = schema->vector(1, 4)) {
            for (std::uint32_t i = 0; i < fields->size; ++i) {
                columns.push_back(readField(schema->tableAt(*fields, i), 0));
                names.push_back(columns.back().name);
            }
        }
        if (auto list = footer.vector(3, 24))
            for (std::uint32_t i = 0; i < list->size; ++i) blocks.push_back(list->start + 24 * std::uint64_t(i));
    }

    void readBatch(std::size_t index, std::vector<ValueRow>& rows) {
        const std::uint64_t block = blocks.at(index);
        const std::int64_t o = file.i64(block);
        const std::int32_t metaLength = file.i32(block + 8);
        const std::int64_t bodyLength = file.i64(block + 16);
        if (o < 8 || !file.contains(std::uint64_t(o), 8)) outOfBounds(std::size_t(o), 8, file.size());
        std::uint64_t fb, bodyStart;
        if (file.u32(std::uint64_t(o)) == 0xFFFFFFFFu) {
            const std::int32_t m = file.i32(std::uint64_t(o) + 4);
            if (m < 0) corrupt(QStringLiteral("negative message length."));
            fb = std::uint64_t(o) + 8;
            bodyStart = metaLength > 0 ? std::uint64_t(o) + std::uint64_t(metaLength) : (fb + std::uint64_t(m) + 7) / 8 * 8;
        } else {  // before the continuation marker: length, then flatbuffer
            const std::int32_t m = file.i32(std::uint64_t(o));
            if (m < 0) corrupt(QStringLiteral("negative message length."));
            fb = std::uint64_t(o) + 4;
            bodyStart = metaLength > 0 ? std::uint64_t(o) + std::uint64_t(metaLength) : (fb + std::uint64_t(m) + 7) / 8 * 8;
        }
        if (bodyLength < 0 || !file.contains(bodyStart, std::uint64_t(bodyLength)))
            outOfBounds(std::size_t(bodyStart), std::size_t(bodyLength), file.size());
        const Table message(file, fb + file.u32(fb));
        const auto headerType = message.scalar<std::uint8_t>(1, 0);
        const auto batch = message.table(2);
        if (!batch) corrupt(QStringLiteral("a record batch message has no header."));
        if (headerType != 3) corrupt(QStringLiteral("a record batch block holds message type %1.").arg(headerType));
        if (batch->field(3))
            throw FormatException(QStringLiteral("This Arrow file uses compressed record batches (LZ4 or ZSTD), which "
                                                 "Fenwa cannot read yet. Re-save it without compression."));
        const std::int64_t length = batch->scalar<std::int64_t>(0, 0);
        if (length < 0) corrupt(QStringLiteral("negative batch length."));
        std::vector<Buffer> buffers;
        if (auto list = batch->vector(2, 16))
            for (std::uint32_t i = 0; i < list->size; ++i)
                buffers.push_back({file.i64(list->start + 16 * std::uint64_t(i)), file.i64(list->start + 16 * std::uint64_t(i) + 8)});
        std::vector<std::int64_t> variadic;
        if (auto list = batch->vector(4, 8))
            for (std::uint32_t i = 0; i < list->size; ++i) variadic.push_back(file.i64(list->start + 8 * std::uint64_t(i)));
        if (columns.empty() || length == 0) return;
        if (!budget.take(std::uint64_t(length) * columns.size()))
            corrupt(QStringLiteral("a record batch declares more rows than the file holds."));

        const std::string_view body = file.slice(bodyStart, std::uint64_t(bodyLength));
        auto bufferBytes = [&](std::uint64_t b) -> std::string_view {
            if (b >= buffers.size()) corrupt(QStringLiteral("a record batch lists too few buffers."));
            const Buffer& buf = buffers[b];
            if (buf.offset < 0 || buf.length < 0 || std::uint64_t(buf.offset) > body.size() ||
                std::uint64_t(buf.length) > body.size() - std::uint64_t(buf.offset))
                corrupt(QStringLiteral("buffer %1 lies outside its message body.").arg(b));
            return body.substr(std::size_t(buf.offset), std::size_t(buf.length));
        };

        const std::size_t n = std::size_t(length);
        const std::size_t first = rows.size();
        rows.resize(first + n);
        for (auto it = rows.begin() + std::ptrdiff_t(first); it != rows.end(); ++it) it->reserve(columns.size());
        std::uint64_t b = 0;
        std::size_t nextVariadic = 0;
        for (const Column& c : columns) {
            const std::uint64_t used = bufferCount(c, variadic, nextVariadic);
            decodeColumn(c, n, b, bufferBytes, rows, first);
            b += used;
        }
    }

    template <class BufferBytes>
    void decodeColumn(const Column& c, std::size_t n, std::uint64_t b, BufferBytes& bufferBytes,
                      std::vector<ValueRow>& rows, std::size_t first) {
        auto put = [&](std::size_t i, auto&& v) { rows[first + i].emplace_back(std::forward<decltype(v)>(v)); };
        auto placeholder = [&](const char* text) {
            for (std::size_t i = 0; i < n; ++i) put(i, std::string(text));
        };
        if (c.typeId == kList || c.typeId == kFixedSizeList) return placeholder("[…]");
        const bool flat = c.typeId == kInt || c.typeId == kFloatingPoint || c.typeId == kBinary || c.typeId == kUtf8 ||
                          c.typeId == kLargeUtf8 || c.typeId == kBool || c.typeId == kDate || c.typeId == kTimestamp;
        if (!flat) return placeholder("{…}");

        const std::string_view validity = bufferBytes(b);
        if (!validity.empty() && validity.size() < (n + 7) / 8) corrupt(QStringLiteral("a validity bitmap is too short."));
        auto valid = [&](std::size_t i) { return validity.empty() || ((std::uint8_t(validity[i >> 3]) >> (i & 7)) & 1); };
        const std::string_view data = bufferBytes(b + 1);
        auto need = [&](std::string_view buf, std::uint64_t bytes) {
            if (buf.size() < bytes) corrupt(QStringLiteral("a data buffer of column \"%1\" is too short.").arg(toQString(c.name)));
        };
        auto load = [&](std::string_view buf, std::size_t at, auto zero) {
            decltype(zero) v;
            std::memcpy(&v, buf.data() + at, sizeof v);
            return v;
        };
        const Table* t = c.type ? &*c.type : nullptr;
        switch (c.typeId) {
        case kInt: {
            const int width = t ? t->scalar<std::int32_t>(0, 32) : 32;
            const bool isSigned = t ? t->scalar<std::uint8_t>(1, 0) != 0 : false;
            if (width != 8 && width != 16 && width != 32 && width != 64) return placeholder("{…}");
            need(data, std::uint64_t(n) * std::uint64_t(width / 8));
            for (std::size_t i = 0; i < n; ++i) {
                if (!valid(i)) {
                    put(i, std::monostate());
                    continue;
                }
                const std::size_t at = i * std::size_t(width / 8);
                switch (width) {
                case 8: put(i, isSigned ? std::int64_t(load(data, at, std::int8_t())) : std::int64_t(load(data, at, std::uint8_t()))); break;
                case 16: put(i, isSigned ? std::int64_t(load(data, at, std::int16_t())) : std::int64_t(load(data, at, std::uint16_t()))); break;
                case 32: put(i, isSigned ? std::int64_t(load(data, at, std::int32_t())) : std::int64_t(load(data, at, std::uint32_t()))); break;
                default: {
                    const std::uint64_t u = load(data, at, std::uint64_t());
                    put(i, isSigned ? Value(std::int64_t(u)) : unsignedValue(u));
                }
                }
            }
            return;
        }
        case kFloatingPoint: {
            const int precision = t ? t->scalar<std::int16_t>(0, 0) : 0;
            const std::size_t width = precision == 0 ? 2 : precision == 1 ? 4 : 8;
            need(data, std::uint64_t(n) * width);
            for (std::size_t i = 0; i < n; ++i) {
                if (!valid(i)) {
                    put(i, std::monostate());
                } else if (width == 2) {
                    put(i, halfFloatValue(load(data, i * 2, std::uint16_t())));
                } else if (width == 4) {
                    put(i, double(load(data, i * 4, float())));
                } else {
                    put(i, load(data, i * 8, double()));
                }
            }
            return;
        }
        case kBinary:
        case kUtf8:
        case kLargeUtf8: {
            const bool large = c.typeId == kLargeUtf8;
            const std::string_view offsets = data;
            const std::string_view bytes = bufferBytes(b + 2);
            need(offsets, (std::uint64_t(n) + 1) * (large ? 8 : 4));
            auto offsetAt = [&](std::size_t i) -> std::int64_t {
                return large ? load(offsets, i * 8, std::int64_t()) : std::int64_t(load(offsets, i * 4, std::int32_t()));
            };
            for (std::size_t i = 0; i < n; ++i) {
                if (!valid(i)) {
                    put(i, std::monostate());
                    continue;
                }
                const std::int64_t s = offsetAt(i), e = offsetAt(i + 1);
                if (s < 0 || e < s || std::uint64_t(e) > bytes.size())
                    corrupt(QStringLiteral("a text offset of column \"%1\" lies outside its data.").arg(toQString(c.name)));
                const std::string_view text = bytes.substr(std::size_t(s), std::size_t(e - s));
                requireUtf8Value(text, c.name, std::int64_t(first + i) + 1);
                put(i, std::string(text));
            }
            return;
        }
        case kBool:
            need(data, (std::uint64_t(n) + 7) / 8);
            for (std::size_t i = 0; i < n; ++i)
                if (valid(i)) put(i, bool((std::uint8_t(data[i >> 3]) >> (i & 7)) & 1));
                else put(i, std::monostate());
            return;
        case kDate: {
            const bool days = t && t->scalar<std::int16_t>(0, 1) == 0;
            need(data, std::uint64_t(n) * (days ? 4 : 8));
            for (std::size_t i = 0; i < n; ++i) {
                if (!valid(i)) {
                    put(i, std::monostate());
                    continue;
                }
                const std::int64_t d = days ? load(data, i * 4, std::int32_t()) : load(data, i * 8, std::int64_t()) / 86400000;
                put(i, civilDateText(d));
            }
            return;
        }
        case kTimestamp: {
            const int unit = t ? t->scalar<std::int16_t>(0, 0) : 0;
            need(data, std::uint64_t(n) * 8);
            for (std::size_t i = 0; i < n; ++i) {
                if (!valid(i)) {
                    put(i, std::monostate());
                    continue;
                }
                const std::int64_t raw = load(data, i * 8, std::int64_t());
                std::int64_t ms;
                switch (unit) {
                case 0:
                    if (raw > 8640000000000000LL / 1000 || raw < -8640000000000000LL / 1000)
                        throw FormatException(QStringLiteral("Timestamp value %1 s is outside the supported range").arg(raw));
                    ms = raw * 1000;
                    break;
                case 1: ms = raw; break;
                case 2: ms = raw / 1000; break;
                default: ms = raw / 1000000; break;
                }
                put(i, utcMillisText(ms));
            }
            return;
        }
        default: return placeholder("{…}");
        }
    }
};

ArrowIpcReader::ArrowIpcReader(std::string_view bytes) : impl_(std::make_unique<Impl>(bytes)) {}
ArrowIpcReader::~ArrowIpcReader() = default;
const std::vector<std::string>& ArrowIpcReader::columnNames() const { return impl_->names; }
std::size_t ArrowIpcReader::batchCount() const { return impl_->blocks.size(); }
void ArrowIpcReader::readBatch(std::size_t index, std::vector<ValueRow>& rows) { impl_->readBatch(index, rows); }

ValueTable readArrowBytes(std::string_view bytes) {
    ArrowIpcReader reader(bytes);
    ValueTable table;
    table.columns = reader.columnNames();
    for (std::size_t i = 0; i < reader.batchCount(); ++i) reader.readBatch(i, table.rows);
    return table;
}

ValueTable readArrowFile(const QString& path) {
    const QByteArray bytes = readFileBytes(path);
    return readArrowBytes(view(bytes));
}

}  // namespace fenwa
