/*
 * Decodes the Arrow IPC file format into rows of plain values. The constructor of Impl checks the
 * magic bytes, follows the FlatBuffers footer to the schema and notes where the record batches are
 * described, without reading them. readRows then opens the batches in order: openBatch gives each
 * column a ColumnReader over its buffers, and readRows asks these for one value per row. Buffer
 * sizes are checked when a batch is opened, so a damaged batch fails only when reading reaches it,
 * after earlier rows may have been handed out. Nested and unsupported types come out as
 * placeholder text.
 */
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
        // The table starts with a signed distance that is subtracted from its own position to find
        // its vtable: a table at 200 holding 40 has its vtable at 160. The vtable's first two
        // bytes give its own size, which field() needs to tell which slots exist.
        const std::int64_t vtable = std::int64_t(pos) - std::int64_t(v.i32(pos));
        if (vtable < 0) outOfBounds(std::size_t(pos), 4, v.size());
        vtable_ = std::uint64_t(vtable);
        vtableSize_ = v.u16(vtable_);
        v.require(vtable_, vtableSize_);
    }

    // Position of a slot's value, or 0 when absent.
    std::uint64_t field(int slot) const {
        // Slot entries take two bytes each after a four-byte vtable header, so slot 3 sits at byte
        // 10 and needs a vtable of at least 12 bytes. A writer may cut unused slots at the end, so
        // a short vtable means absent, not corrupt.
        const std::uint64_t entry = 4 + 2 * std::uint64_t(slot);
        if (entry + 2 > vtableSize_) return 0;
        const std::uint16_t offset = v_->u16(vtable_ + entry);
        return offset == 0 ? 0 : pos_ + offset;
    }
    // FlatBuffers writers leave out values equal to the schema's default, so an absent slot is
    // normal and the fallback decides what it means.
    template <class T>
    T scalar(int slot, T fallback) const {
        const std::uint64_t at = field(slot);
        return at ? v_->get<T>(at) : fallback;
    }
    std::optional<Table> table(int slot) const {
        const std::uint64_t at = field(slot);
        if (!at) return std::nullopt;
        // The offset counts from the place that holds it and is unsigned, so it leads only forward
        // and a walk from table to table cannot loop.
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
    // i is not compared with vec.size here; callers loop below it. The offset counts from the
    // element itself, not from the start of the vector.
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
    // A pointer, so that a Table can be copied and kept in a Column. The ByteView must outlive the
    // Table and stay at its address.
    const ByteView* v_;
    std::uint64_t pos_;
    std::uint64_t vtable_ = 0;
    std::uint16_t vtableSize_ = 0;
};

// The numbers are the type tags stored in Arrow's schema and are compared directly with
// Column::typeId, so they must not be renumbered.
enum TypeId {
    kNull = 1, kInt = 2, kFloatingPoint = 3, kBinary = 4, kUtf8 = 5, kBool = 6, kDecimal = 7, kDate = 8, kTime = 9,
    kTimestamp = 10, kInterval = 11, kList = 12, kStruct = 13, kUnion = 14, kFixedSizeBinary = 15,
    kFixedSizeList = 16, kMap = 17, kDuration = 18, kLargeBinary = 19, kLargeUtf8 = 20, kLargeList = 21,
    kRunEndEncoded = 22, kBinaryView = 23, kUtf8View = 24, kListView = 25, kLargeListView = 26,
};

struct Column {
    std::string name;
    int typeId = 0;
    // The parameters that go with typeId, such as a bit width or a time unit; empty when the field
    // has no type table.
    std::optional<Table> type;
    std::vector<Column> children;
};

// fields: how many more field tables may be read. A child table may be
// listed again and again, so the count bounds the walk by the file's size.
Column readField(const Table& field, int depth, std::size_t& fields) {
    // Bounds the recursion here and in planBuffers, which follows the same tree, so a long chain
    // of nested fields cannot use up the stack.
    if (depth > 64) corrupt(QStringLiteral("nested types go too deep."));
    if (fields == 0) corrupt(QStringLiteral("the schema lists more fields than the file holds."));
    --fields;
    Column c;
    c.name = field.string(0);
    c.typeId = field.scalar<std::uint8_t>(2, 0);
    c.type = field.table(3);
    if (depth == 0 && field.field(4))
        throw FormatException(QStringLiteral("This Arrow file uses dictionary-encoded columns (\"%1\"), which Fenwa "
                                             "cannot read yet. Re-save it without dictionary encoding.")
                                  .arg(toQString(c.name)));
    if (auto children = field.vector(5, 4))
        for (std::uint32_t i = 0; i < children->size; ++i) c.children.push_back(readField(field.tableAt(*children, i), depth + 1, fields));
    return c;
}

// Buffers a column and its children own in a record batch: a fixed number,
// plus for each view column among them a count the batch gives.
struct BufferPlan {
    std::uint64_t fixed = 0;
    std::uint64_t views = 0;
};

// The columns of a batch share one flat buffer list, so the count matters even for types shown as
// placeholders: a wrong number would shift the later columns onto buffers that are not theirs. A
// struct of an int and a utf8 child takes 1 + 2 + 3 = 6.
BufferPlan planBuffers(const Column& c) {
    BufferPlan plan;
    switch (c.typeId) {
    case kNull:
    case kRunEndEncoded: break;
    case kBinary:
    case kUtf8:
    case kLargeBinary:
    case kLargeUtf8:
    case kListView:
    case kLargeListView: plan.fixed = 3; break;
    case kStruct:
    case kFixedSizeList: plan.fixed = 1; break;
    // Mode 1 is a dense union, with type ids and offsets; a sparse union has type ids alone.
    case kUnion: plan.fixed = (c.type && c.type->scalar<std::int16_t>(0, 0) == 1) ? 2 : 1; break;
    case kBinaryView:
    case kUtf8View:
        plan.fixed = 2;
        plan.views = 1;
        break;
    case kInt: case kFloatingPoint: case kBool: case kDecimal: case kDate: case kTime: case kTimestamp:
    case kInterval: case kList: case kFixedSizeBinary: case kMap: case kDuration: case kLargeList: plan.fixed = 2; break;
    // Without the buffer count of this type, the columns after it could not be located.
    default: corrupt(QStringLiteral("unknown column type %1.").arg(c.typeId));
    }
    for (const Column& child : c.children) {
        const BufferPlan inner = planBuffers(child);
        plan.fixed += inner.fixed;
        plan.views += inner.views;
    }
    return plan;
}

struct Buffer {
    std::int64_t offset, length;
};

// The values of one column of a record batch, read one row at a time from its checked buffers.
struct ColumnReader {
    enum class Kind { placeholder, integer, floating, text, boolean, date, timestamp };
    Kind kind = Kind::placeholder;
    const char* placeholder = "";
    const std::string* name = nullptr;
    std::string_view validity, data, bytes;
    int width = 0;
    bool isSigned = false;
    bool large = false;
    bool days = false;
    int unit = 0;

    // Copies the bytes instead of casting the pointer, since a buffer need not be aligned for T.
    // There is no bounds check: columnReader has already compared the buffer's size with the
    // batch's row count.
    template <class T>
    T load(std::string_view buf, std::size_t at) const {
        T v;
        std::memcpy(&v, buf.data() + at, sizeof v);
        return v;
    }

    // row: the value's 1-based row number in the file, for messages.
    Value at(std::size_t i, std::int64_t row) const {
        // Comes before the null test, because a placeholder column may have no validity view set.
        if (kind == Kind::placeholder) return std::string(placeholder);
        // One bit per row, lowest bit first, with 1 for a present value: row 10 is bit 2 of byte
        // 1. An empty bitmap means the column has no nulls.
        if (!validity.empty() && !((std::uint8_t(validity[i >> 3]) >> (i & 7)) & 1)) return std::monostate();
        switch (kind) {
        case Kind::integer: {
            const std::size_t at = i * std::size_t(width / 8);
            switch (width) {
            case 8: return isSigned ? std::int64_t(load<std::int8_t>(data, at)) : std::int64_t(load<std::uint8_t>(data, at));
            case 16: return isSigned ? std::int64_t(load<std::int16_t>(data, at)) : std::int64_t(load<std::uint16_t>(data, at));
            case 32: return isSigned ? std::int64_t(load<std::int32_t>(data, at)) : std::int64_t(load<std::uint32_t>(data, at));
            default: {
                // An unsigned value above 2^63 - 1 would turn negative in a plain cast, so it goes
                // through unsignedValue.
                const std::uint64_t u = load<std::uint64_t>(data, at);
                return isSigned ? Value(std::int64_t(u)) : unsignedValue(u);
            }
            }
        }
        case Kind::floating:
            if (width == 2) return halfFloatValue(load<std::uint16_t>(data, i * 2));
            if (width == 4) return double(load<float>(data, i * 4));
            return load<double>(data, i * 8);
        case Kind::text: {
            auto offsetAt = [&](std::size_t k) -> std::int64_t {
                return large ? load<std::int64_t>(data, k * 8) : std::int64_t(load<std::int32_t>(data, k * 4));
            };
            // A text runs from its own offset to the next one: offsets 0, 3, 3, 8 give bytes 0 to
            // 2, an empty text, and bytes 3 to 7. Only the size of the offset buffer was checked
            // earlier, so the offsets themselves are checked here.
            const std::int64_t s = offsetAt(i), e = offsetAt(i + 1);
            if (s < 0 || e < s || std::uint64_t(e) > bytes.size())
                corrupt(QStringLiteral("a text offset of column \"%1\" lies outside its data.").arg(toQString(*name)));
            const std::string_view text = bytes.substr(std::size_t(s), std::size_t(e - s));
            // Binary columns are read as text too and so meet the same UTF-8 check.
            requireUtf8Value(text, *name, row);
            return std::string(text);
        }
        case Kind::boolean: return bool((std::uint8_t(data[i >> 3]) >> (i & 7)) & 1);
        case Kind::date: {
            // Both forms end as days since 1970: 172800000 ms gives day 2.
            const std::int64_t d = days ? load<std::int32_t>(data, i * 4) : load<std::int64_t>(data, i * 8) / 86400000;
            return civilDateText(d);
        }
        case Kind::timestamp: {
            const std::int64_t raw = load<std::int64_t>(data, i * 8);
            std::int64_t ms;
            switch (unit) {
            case 0:
                // Tested before the multiplication, which could otherwise overflow. The other
                // units keep or shrink the raw value and need no such test.
                if (raw > 8640000000000000LL / 1000 || raw < -8640000000000000LL / 1000)
                    throw FormatException(QStringLiteral("Timestamp value %1 s is outside the supported range").arg(raw));
                ms = raw * 1000;
                break;
            case 1: ms = raw; break;
            // Digits finer than a millisecond are dropped: 1500 microseconds become 1 ms.
            case 2: ms = raw / 1000; break;
            default: ms = raw / 1000000; break;
            }
            return utcMillisText(ms);
        }
        case Kind::placeholder: break;
        }
        return std::monostate();
    }
};

}  // namespace

struct ArrowIpcReader::Impl {
    ByteView file;
    // Not changed after the constructor, because each ColumnReader keeps a pointer to the name of
    // its column.
    std::vector<Column> columns;
    std::vector<std::string> names;
    std::vector<std::uint64_t> blocks;  // positions of the Block structs
    std::vector<BufferPlan> plans;      // per column, made at the first batch with rows
    CellBudget budget;

    explicit Impl(std::string_view bytes) : file(bytes, outOfBounds), budget(bytes.size()) {
        const std::size_t size = bytes.size();
        if (size < 14 || bytes.substr(0, 8) != std::string_view("ARROW1\0\0", 8) || bytes.substr(size - 6) != "ARROW1")
            throw FormatException(QStringLiteral("Not a valid Arrow IPC file — magic bytes do not match."));
        // The file ends with the footer, its four-byte length and the six-byte magic, so the
        // length sits at size - 10. In a file of 1000 bytes with a length of 200, the footer
        // starts at 790.
        const std::int32_t footerLength = file.i32(size - 10);
        if (footerLength <= 0 || std::uint64_t(footerLength) > size - 10 - 8)
            corrupt(QStringLiteral("invalid footer length %1.").arg(footerLength));
        const std::uint64_t start = size - 10 - std::uint64_t(footerLength);
        const Table footer(file, start + file.u32(start));
        const auto schema = footer.table(1);
        if (!schema) corrupt(QStringLiteral("the footer has no schema."));
        std::size_t fieldsLeft = size / 8;  // a field table takes at least its offset and a vtable
        if (auto fields = schema->vector(1, 4)) {
            for (std::uint32_t i = 0; i < fields->size; ++i) {
                columns.push_back(readField(schema->tableAt(*fields, i), 0, fieldsLeft));
                names.push_back(columns.back().name);
            }
        }
        if (auto list = footer.vector(3, 24))
            for (std::uint32_t i = 0; i < list->size; ++i) blocks.push_back(list->start + 24 * std::uint64_t(i));
    }

    // The batch being handed out: its columns' readers and the rows left.
    std::size_t nextBatch = 0;
    std::size_t batchRows = 0;
    std::size_t batchRow = 0;
    std::int64_t rowsRead = 0;  // rows of the batches before
    std::vector<ColumnReader> readers;

    void openBatch(std::size_t index) {
        // The old batch is dropped first and batchRows is set last, so a batch that returns early
        // or throws offers no rows to readRows.
        readers.clear();
        batchRows = batchRow = 0;
        const std::uint64_t block = blocks.at(index);
        // A Block holds the message's position, the length of its metadata at byte 8, four bytes
        // of padding, and the length of its body at byte 16.
        const std::int64_t o = file.i64(block);
        const std::int32_t metaLength = file.i32(block + 8);
        const std::int64_t bodyLength = file.i64(block + 16);
        if (o < 8 || !file.contains(std::uint64_t(o), 8)) outOfBounds(std::size_t(o), 8, file.size());
        std::uint64_t fb, bodyStart;
        if (file.u32(std::uint64_t(o)) == 0xFFFFFFFFu) {
            const std::int32_t m = file.i32(std::uint64_t(o) + 4);
            if (m < 0) corrupt(QStringLiteral("negative message length."));
            fb = std::uint64_t(o) + 8;
            // metaLength counts from the start of the message, prefix included. Without it, the
            // body begins at the next multiple of 8 after the flatbuffer: o = 8 and m = 100 give
            // fb = 16, an end at 116 and a body at 120.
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
        // 3 is the tag of a record batch. For another message type the slots read below would mean
        // something else.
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
        // One count for each view column, nested ones included, in schema order; the loop over the
        // columns uses them up from the front.
        std::vector<std::int64_t> variadic;
        if (auto list = batch->vector(4, 8))
            for (std::uint32_t i = 0; i < list->size; ++i) variadic.push_back(file.i64(list->start + 8 * std::uint64_t(i)));
        // No readers are made, and readRows moves on to the next block. planBuffers is not reached
        // either, so a type it rejects does not stop a file without rows.
        if (columns.empty() || length == 0) return;
        // The length is only a number in the file, and placeholder columns have no buffers checked
        // against it, so the budget is what limits the rows they can claim. It is shared by all
        // batches of the file.
        if (!budget.take(std::uint64_t(length), columns.size()))
            corrupt(QStringLiteral("a record batch declares more rows than the file holds."));

        const std::string_view body = file.slice(bodyStart, std::uint64_t(bodyLength));
        auto bufferBytes = [&](std::uint64_t b) -> std::string_view {
            if (b >= buffers.size()) corrupt(QStringLiteral("a record batch lists too few buffers."));
            const Buffer& buf = buffers[b];
            // Offsets count from the start of the body. The offset is tested before it is
            // subtracted, so the difference cannot wrap: in a body of 100 bytes, offset 90 with
            // length 20 fails because only 10 bytes remain.
            if (buf.offset < 0 || buf.length < 0 || std::uint64_t(buf.offset) > body.size() ||
                std::uint64_t(buf.length) > body.size() - std::uint64_t(buf.offset))
                corrupt(QStringLiteral("buffer %1 lies outside its message body.").arg(b));
            return body.substr(std::size_t(buf.offset), std::size_t(buf.length));
        };

        const std::size_t n = std::size_t(length);
        if (plans.empty())
            for (const Column& c : columns) plans.push_back(planBuffers(c));
        std::uint64_t b = 0;
        std::size_t nextVariadic = 0;
        readers.reserve(columns.size());
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // b is the index of the column's first buffer and moves on by its whole plan, also for
            // placeholders. An int column, a utf8 view with one data buffer and a utf8 column
            // start at 0, 2 and 2 + 2 + 1 = 5.
            std::uint64_t used = plans[k].fixed;
            for (std::uint64_t v = 0; v < plans[k].views; ++v) {
                if (nextVariadic >= variadic.size() || variadic[nextVariadic] < 0)
                    corrupt(QStringLiteral("a view column lacks its buffer count."));
                used += std::uint64_t(variadic[nextVariadic++]);
            }
            readers.push_back(columnReader(columns[k], n, b, bufferBytes));
            b += used;
        }
        batchRows = n;
    }

    bool readRows(std::vector<ValueRow>& rows) {
        std::size_t taken = 0, bytes = 0;
        // A slice can end inside a batch and can span several. The limits are tested before a row
        // is added, so a call may pass kSliceBytes by one row. Rows are appended to what the
        // caller already has, and false means that no batch has rows left.
        while (taken < kSliceRows && bytes < kSliceBytes) {
            if (batchRow >= batchRows) {
                // Added before the reset, so row numbers run on across batches: after a batch of
                // 100 rows, the next one starts at row 101.
                rowsRead += std::int64_t(batchRows);
                batchRows = batchRow = 0;
                if (nextBatch >= blocks.size()) break;
                openBatch(nextBatch++);
                continue;
            }
            ValueRow row;
            row.reserve(readers.size());
            for (const ColumnReader& r : readers) row.push_back(r.at(batchRow, rowsRead + std::int64_t(batchRow) + 1));
            bytes += textBytes(row);
            rows.push_back(std::move(row));
            ++batchRow;
            ++taken;
        }
        return taken > 0;
    }

    // A reader of column c's n values in a batch, its buffers checked against n.
    template <class BufferBytes>
    ColumnReader columnReader(const Column& c, std::size_t n, std::uint64_t b, BufferBytes& bufferBytes) {
        ColumnReader r;
        r.name = &c.name;
        // Returns without fetching buffers; openBatch steps over them by the column's plan.
        if (c.typeId == kList || c.typeId == kFixedSizeList) {
            r.kind = ColumnReader::Kind::placeholder;
            r.placeholder = "[…]";
            return r;
        }
        const bool flat = c.typeId == kInt || c.typeId == kFloatingPoint || c.typeId == kBinary || c.typeId == kUtf8 ||
                          c.typeId == kLargeUtf8 || c.typeId == kBool || c.typeId == kDate || c.typeId == kTimestamp;
        r.kind = ColumnReader::Kind::placeholder;
        r.placeholder = "{…}";
        if (!flat) return r;

        r.validity = bufferBytes(b);
        // Ten rows need 2 bytes. An empty bitmap is accepted, as at() takes it to mean no nulls.
        if (!r.validity.empty() && r.validity.size() < (n + 7) / 8) corrupt(QStringLiteral("a validity bitmap is too short."));
        r.data = bufferBytes(b + 1);
        auto need = [&](std::string_view buf, std::uint64_t bytes) {
            if (buf.size() < bytes) corrupt(QStringLiteral("a data buffer of column \"%1\" is too short.").arg(toQString(c.name)));
        };
        const Table* t = c.type ? &*c.type : nullptr;
        switch (c.typeId) {
        case kInt: {
            r.width = t ? t->scalar<std::int32_t>(0, 32) : 32;
            r.isSigned = t ? t->scalar<std::uint8_t>(1, 0) != 0 : false;
            // kind is still placeholder here, so an integer of another width shows as the
            // placeholder instead of failing.
            if (r.width != 8 && r.width != 16 && r.width != 32 && r.width != 64) return r;
            need(r.data, std::uint64_t(n) * std::uint64_t(r.width / 8));
            r.kind = ColumnReader::Kind::integer;
            return r;
        }
        case kFloatingPoint: {
            const int precision = t ? t->scalar<std::int16_t>(0, 0) : 0;
            r.width = precision == 0 ? 2 : precision == 1 ? 4 : 8;
            need(r.data, std::uint64_t(n) * std::uint64_t(r.width));
            r.kind = ColumnReader::Kind::floating;
            return r;
        }
        case kBinary:
        case kUtf8:
        case kLargeUtf8:
            r.large = c.typeId == kLargeUtf8;
            r.bytes = bufferBytes(b + 2);
            // n texts need n + 1 offsets, the last one marking where the last text ends.
            need(r.data, (std::uint64_t(n) + 1) * (r.large ? 8 : 4));
            r.kind = ColumnReader::Kind::text;
            return r;
        case kBool:
            need(r.data, (std::uint64_t(n) + 7) / 8);
            r.kind = ColumnReader::Kind::boolean;
            return r;
        case kDate:
            // An absent unit means milliseconds, the default in Arrow's schema, hence the fallback
            // of 1.
            r.days = t && t->scalar<std::int16_t>(0, 1) == 0;
            need(r.data, std::uint64_t(n) * (r.days ? 4 : 8));
            r.kind = ColumnReader::Kind::date;
            return r;
        case kTimestamp:
            r.unit = t ? t->scalar<std::int16_t>(0, 0) : 0;
            need(r.data, std::uint64_t(n) * 8);
            r.kind = ColumnReader::Kind::timestamp;
            return r;
        default: return r;
        }
    }
};

ArrowIpcReader::ArrowIpcReader(std::string_view bytes) : impl_(std::make_unique<Impl>(bytes)) {}
// Defined here, after Impl, because unique_ptr needs the complete type to delete it.
ArrowIpcReader::~ArrowIpcReader() = default;
const std::vector<std::string>& ArrowIpcReader::columnNames() const { return impl_->names; }
bool ArrowIpcReader::readRows(std::vector<ValueRow>& rows) { return impl_->readRows(rows); }

ValueTable readArrowBytes(std::string_view bytes) { return readAllRows<ArrowIpcReader>(bytes); }

std::unique_ptr<RowSource> openArrowRows(const QString& path) { return std::make_unique<MappedRows<ArrowIpcReader>>(path); }

ValueTable readArrowFile(const QString& path) {
    // Text values are copied out of the file, so these bytes are needed only until readArrowBytes
    // returns.
    const QByteArray bytes = readFileBytes(path);
    return readArrowBytes(view(bytes));
}

}  // namespace fenwa
