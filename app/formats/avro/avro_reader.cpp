/*
 * Decodes an Avro object container held in memory into rows of cells. Construction reads the
 * header, compiles the JSON schema into a graph of nodes and settles the codec, which leaves the
 * file cursor at the first data block. Rows are then decoded by walking that graph with a cursor
 * over the current block. The binary data carries no type tags, so each value has to be consumed
 * in schema order, even when its result is dropped. One budget spans the whole file and is charged
 * both per block and per nested value.
 */
#include "formats/avro/avro_reader.h"

#include <zlib.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>

#include "formats/byte_view.h"
#include "core/errors.h"
#include "formats/json/json_writer.h"
#include "formats/utf8_text.h"

namespace fenwa {

namespace {

// 512 MiB for one block, which also keeps the output sizes within zlib's 32-bit counters.
constexpr std::size_t kMaxInflatedBlock = std::size_t(512) << 20;
// Bounds two recursions: compiling a nested schema, and decoding values, where a recursive type
// can nest as deep as the data says.
constexpr int kMaxDepth = 64;

[[noreturn]] void corrupt(const QString& what) { throw FormatException(QStringLiteral("Avro file is corrupt: ") + what); }
// A value that is not UTF-8; the block reader names where it stood.
class MalformedText : public FormatException {
public:
    // Keeps a view of the bad bytes, not a copy. It points into the block or the file, so it has
    // to be used before the next block is opened.
    explicit MalformedText(std::string_view bytes) : FormatException(QLatin1String(utf8Error(bytes))), bytes(bytes) {}
    std::string_view bytes;
};

[[noreturn]] void badSchema(const QString& what) { throw FormatException(QStringLiteral("Avro schema is invalid: ") + what); }

// Reads Avro binary encoding from [pos, end).
class Cursor {
public:
    // Holds a view without owning the bytes. pos_ stays at or below the size, which the
    // remaining-length check in take() relies on.
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    bool atEnd() const { return pos_ >= bytes_.size(); }
    std::size_t position() const { return pos_; }

    // Seven bits per byte, lowest group first, the high bit meaning that more follow; then zigzag,
    // where odd numbers are negative. Bytes AC 02 give 44 + 2 * 128 = 300, so 150; the single byte
    // 03 gives 1 ^ -1 = -2.
    std::int64_t varint() {
        std::uint64_t result = 0;
        int shift = 0;
        for (;;) {
            const std::uint8_t b = byte();
            // Shifting a 64-bit number by 64 or more is undefined, so groups after the tenth byte
            // are consumed but add nothing.
            if (shift < 64) result |= std::uint64_t(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80)) break;
        }
        return std::int64_t(result >> 1) ^ -std::int64_t(result & 1);
    }
    std::uint8_t byte() {
        if (pos_ >= bytes_.size()) truncated();
        return std::uint8_t(bytes_[pos_++]);
    }
    std::string_view take(std::uint64_t n) {
        // Compared with what is left instead of adding n to pos_, as that sum could wrap round for
        // a huge n and pass.
        if (n > bytes_.size() - pos_) truncated();
        const std::string_view out = bytes_.substr(pos_, std::size_t(n));
        pos_ += std::size_t(n);
        return out;
    }
    std::string_view lengthPrefixed() {
        const std::int64_t n = varint();
        // Checked while still signed: converted to unsigned first, -1 would become an enormous
        // length and be reported as truncation.
        if (n < 0) corrupt(QStringLiteral("negative length %1 at offset %2.").arg(n).arg(pos_));
        return take(std::uint64_t(n));
    }
    std::string text() {
        const std::string_view b = lengthPrefixed();
        if (utf8Error(b)) throw MalformedText(b);
        return std::string(b);
    }
    // Item count of the next array or map block (0 ends the value).
    std::uint64_t blockCount() {
        // A negative count stands for its absolute value and announces one more number, the
        // block's size in bytes. Reading -3 and then 40 means three items; the 40 has to be
        // consumed or it would be taken for the first item.
        std::int64_t count = varint();
        if (count < 0) {
            varint();  // byte size of the block, not needed
            // The lowest 64-bit number has no positive counterpart, so negating it below would
            // overflow.
            if (count == INT64_MIN) corrupt(QStringLiteral("invalid block count."));
            count = -count;
        }
        return std::uint64_t(count);
    }

private:
    [[noreturn]] void truncated() const {
        throw FormatException(QStringLiteral("Avro file is truncated: a value runs past the end of its data at offset %1.")
                                  .arg(pos_));
    }
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// "int" and "long" share integer, since both are stored as the same varint; "error" is treated as
// record.
enum class Kind { null, boolean, integer, float32, float64, string, bytes, record, array, map, enumeration, fixed, unionOf };

// For a record, names[i] belongs to children[i], so both lists must grow together. Children are
// borrowed pointers and may lead back to the node itself when a type is recursive.
struct Node {
    Kind kind = Kind::null;
    std::vector<const Node*> children;  // record fields, array items, map values, union branches
    std::vector<std::string> names;     // record field names, enum symbols
    std::uint64_t size = 0;             // fixed
};

// Compiles a schema into nodes; named types resolve to one node, so
// recursive types are allowed.
class SchemaCompiler {
public:
    // ns is the namespace of the enclosing named type, used to complete names without a dot. Each
    // nested call adds one to depth. The returned node belongs to this compiler and is valid as
    // long as it lives.
    const Node* compile(const Json& s, const std::string& ns, int depth) {
        if (depth > kMaxDepth) badSchema(QStringLiteral("nested too deeply."));
        if (s.is_string()) return named(s.get<std::string>(), ns);
        if (s.is_array()) {
            Node* n = make(Kind::unionOf);
            for (const Json& branch : s) n->children.push_back(compile(branch, ns, depth + 1));
            if (n->children.empty()) badSchema(QStringLiteral("an empty union."));
            return n;
        }
        if (!s.is_object()) badSchema(QStringLiteral("a type is neither a name, a list nor an object."));
        const auto type = s.find("type");
        if (type == s.end()) badSchema(QStringLiteral("an object without \"type\"."));
        // Here "type" holds a whole schema of its own, such as a union or a nested record, so that
        // inner schema is compiled in place of the wrapper.
        if (!type->is_string()) return compile(*type, ns, depth + 1);
        const std::string t = type->get<std::string>();
        if (t == "record" || t == "error" || t == "enum" || t == "fixed") {
            const auto nameIt = s.find("name");
            if (nameIt == s.end() || !nameIt->is_string()) badSchema(QStringLiteral("a named type without a name."));
            std::string name = nameIt->get<std::string>();
            std::string space = ns;
            if (auto nsIt = s.find("namespace"); nsIt != s.end() && nsIt->is_string()) space = nsIt->get<std::string>();
            // "Item" in namespace "shop" becomes "shop.Item", while a name that already has a dot,
            // such as "a.b.Item", is taken as it stands. The next line then makes "a.b" the
            // namespace for the types inside it.
            const std::string full = name.find('.') != std::string::npos || space.empty() ? name : space + "." + name;
            if (const auto dot = full.rfind('.'); dot != std::string::npos) space = full.substr(0, dot);
            Node* n = make(t == "enum" ? Kind::enumeration : t == "fixed" ? Kind::fixed : Kind::record);
            // Registered before the fields are compiled, so that a field can refer to the record
            // it sits in.
            named_[full] = n;
            named_.emplace(full.substr(full.rfind('.') + 1), n);  // short name, first one wins
            if (n->kind == Kind::record) {
                const auto fields = s.find("fields");
                if (fields == s.end() || !fields->is_array()) badSchema(QStringLiteral("a record without a fields list."));
                for (const Json& f : *fields) {
                    if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
                        badSchema(QStringLiteral("a field name is not a text."));
                    if (!f.contains("type")) badSchema(QStringLiteral("a field without a type."));
                    n->names.push_back(f["name"].get<std::string>());
                    // Fields see the record's own namespace, not the one the record was found in.
                    n->children.push_back(compile(f["type"], space, depth + 1));
                }
            } else if (n->kind == Kind::enumeration) {
                const auto symbols = s.find("symbols");
                if (symbols == s.end() || !symbols->is_array()) badSchema(QStringLiteral("an enum without symbols."));
                for (const Json& sym : *symbols) {
                    if (!sym.is_string()) badSchema(QStringLiteral("an enum symbol is not a text."));
                    n->names.push_back(sym.get<std::string>());
                }
            } else {
                const auto size = s.find("size");
                // An unsigned number above 2^63-1 turns negative in this conversion and is refused
                // as well.
                if (size == s.end() || !size->is_number_integer() || size->get<std::int64_t>() < 0)
                    badSchema(QStringLiteral("a fixed type without a size."));
                n->size = size->get<std::uint64_t>();
            }
            return n;
        }
        if (t == "array" || t == "map") {
            Node* n = make(t == "array" ? Kind::array : Kind::map);
            const auto inner = s.find(t == "array" ? "items" : "values");
            if (inner == s.end()) badSchema(QStringLiteral("an %1 without its item type.").arg(QString::fromStdString(t)));
            n->children.push_back(compile(*inner, ns, depth + 1));
            return n;
        }
        return named(t, ns);  // a primitive with attributes (logical types are ignored)
    }

private:
    // The returned pointer stays valid while further nodes are added, because a deque does not
    // move its elements when it grows at the end.
    Node* make(Kind k) {
        nodes_.emplace_back();
        nodes_.back().kind = k;
        return &nodes_.back();
    }
    // Primitive names come first, so a declared type cannot replace "string". Inside namespace
    // "shop", "Item" is looked up as "shop.Item" and then as "Item", which also finds full names
    // and registered short names. A type has to be declared before its first use.
    const Node* named(const std::string& name, const std::string& ns) {
        static const std::map<std::string, Kind> primitives{
            {"null", Kind::null},     {"boolean", Kind::boolean}, {"int", Kind::integer}, {"long", Kind::integer},
            {"float", Kind::float32}, {"double", Kind::float64},  {"string", Kind::string}, {"bytes", Kind::bytes}};
        if (auto p = primitives.find(name); p != primitives.end()) return make(p->second);
        if (auto it = named_.find(ns.empty() ? name : ns + "." + name); it != named_.end()) return it->second;
        if (auto it = named_.find(name); it != named_.end()) return it->second;
        badSchema(QStringLiteral("it refers to an unknown type \"%1\".").arg(QString::fromStdString(name)));
    }

    std::deque<Node> nodes_;  // stable addresses
    std::map<std::string, const Node*> named_;
};

std::string hexText(std::string_view bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    // Unsigned, so that the shift yields an index from 0 to 15 also for bytes from 0x80 up: 0xAF
    // becomes "af".
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string inflateRaw(std::string_view in) {
    z_stream z{};
    // Negative window bits select raw deflate, without zlib header or checksum; 15 allows the full
    // 32 KiB window.
    if (inflateInit2(&z, -15) != Z_OK) corrupt(QStringLiteral("cannot start inflating."));
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const std::size_t done = out.size();
        // Reached when the output is full at the cap and the stream has still not ended.
        // inflateEnd comes before each throw, since nothing else would release zlib's state.
        if (done >= kMaxInflatedBlock) {
            inflateEnd(&z);
            corrupt(QStringLiteral("a deflate block inflates beyond %1 bytes.").arg(kMaxInflatedBlock));
        }
        // Grow geometrically, so large blocks are not copied over and over.
        out.resize(std::min(kMaxInflatedBlock, std::max<std::size_t>({done * 2, in.size() * 4, 65536})));
        // Set again in each round, because the resize may have moved the buffer. For a 10-byte
        // input the buffer is 65536 bytes at first and 131072 in the second round.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        z.avail_out = uInt(out.size() - done);
        rc = inflate(&z, Z_NO_FLUSH);
        // Cuts off the part zlib did not fill, so the size is the number of real bytes and the
        // next round continues right behind them.
        out.resize(out.size() - z.avail_out);
        if (rc == Z_STREAM_END) break;
        // Input used up while output room remains means the stream was cut short. A full output
        // buffer is no error; the loop goes round and enlarges it.
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
            inflateEnd(&z);
            corrupt(QStringLiteral("a deflate block cannot be inflated."));
        }
    }
    inflateEnd(&z);
    return out;
}

}  // namespace

struct AvroContainerReader::Impl {
    Cursor file;
    // Starts at eight cells per input byte plus 4194304, so a 1000-byte file may yield 4202304
    // cells.
    CellBudget budget;
    // Owns the nodes that top points into, so it must live as long as rows are read.
    SchemaCompiler compiler;
    const Node* top = nullptr;
    std::vector<std::string> columns;
    bool deflate = false;
    bool done = false;

    explicit Impl(std::string_view bytes) : file(bytes), budget(bytes.size()) {
        if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view("Obj\x01", 4))
            throw FormatException(QStringLiteral("Not a valid Avro file — magic bytes do not match Obj\\x01."));
        file.take(4);
        std::map<std::string, std::string> meta;
        for (;;) {
            // The metadata is itself an Avro map: blocks of key and value pairs, ended by a count
            // of zero.
            const std::uint64_t count = file.blockCount();
            if (count == 0) break;
            for (std::uint64_t i = 0; i < count; ++i) {
                std::string key = file.text();
                // Values are raw bytes here; the schema and the codec name are checked for UTF-8
                // where they are used. A repeated key keeps its last value.
                meta[std::move(key)] = std::string(file.lengthPrefixed());
            }
        }
        file.take(16);  // sync marker
        const auto schemaIt = meta.find("avro.schema");
        if (schemaIt == meta.end()) badSchema(QStringLiteral("the file has no avro.schema entry."));
        requireUtf8(schemaIt->second);
        Json schema;
        try {
            schema = Json::parse(schemaIt->second);
        } catch (const Json::exception& e) {
            badSchema(QStringLiteral("it is not JSON (%1).").arg(QString::fromUtf8(e.what())));
        }
        // This refuses a bare type name or a union as the top-level schema, though both are valid
        // further in.
        if (!schema.is_object()) badSchema(QStringLiteral("it is not a JSON object."));
        top = compiler.compile(schema, "", 0);
        if (top->kind == Kind::record) columns = top->names;

        // A file without a codec entry is read as uncompressed.
        std::string codec = "null";
        if (auto c = meta.find("avro.codec"); c != meta.end()) {
            requireUtf8(c->second);
            codec = c->second;
        }
        if (codec == "snappy")
            throw UnsupportedOperationException(QStringLiteral(
                "Avro file uses Snappy compression, which is not supported. Re-save using the null or deflate codec."));
        if (codec == "deflate") deflate = true;
        else if (codec != "null")
            throw UnsupportedOperationException(QStringLiteral("Avro file uses the \"%1\" codec, which is not supported. "
                                                            "Re-save using the null or deflate codec.")
                                                 .arg(QString::fromStdString(codec)));
    }

    // The block being handed out: its objects left and a cursor over its (inflated) bytes.
    std::string inflated;
    // Views either inflated or the file itself, so inflated must not change while this cursor is
    // in use.
    std::optional<Cursor> block;
    std::int64_t blockLeft = 0;
    std::int64_t rowsRead = 0;

    // Moves to the next block, or returns false at the end of the file or at an object count of
    // zero, after which done keeps later calls from reading on. The old cursor is dropped first,
    // before the buffer it may point into is replaced.
    bool openBlock() {
        block.reset();
        blockLeft = 0;
        if (done || file.atEnd()) return false;
        const std::int64_t count = file.varint();
        if (count == 0) {
            done = true;
            return false;
        }
        if (count < 0) corrupt(QStringLiteral("negative object count %1.").arg(count));
        const std::int64_t size = file.varint();
        if (size < 0) corrupt(QStringLiteral("negative block size %1.").arg(size));
        const std::string_view raw = file.take(std::uint64_t(size));
        file.take(16);  // sync marker
        // Swapping with an empty string releases the previous block's memory before the next one
        // is inflated; clear() would usually keep it.
        std::string().swap(inflated);
        if (deflate) inflated = inflateRaw(raw);
        block.emplace(deflate ? std::string_view(inflated) : raw);
        // Charged before any object is decoded, so a small block claiming billions of objects
        // fails here. 1000 objects of 3 columns cost 3000. The width is at least 1, as objects
        // without columns would otherwise cost nothing.
        if (!budget.take(std::uint64_t(count), std::max<std::size_t>(columns.size(), 1)))
            corrupt(QStringLiteral("a block declares more objects than the file holds."));
        blockLeft = count;
        return true;
    }

    bool readRows(std::vector<ValueRow>& rows) {
        std::size_t taken = 0, bytes = 0;
        // The limits are tested between rows, so the last row can carry the slice past
        // kSliceBytes. A slice may span several blocks.
        while (taken < kSliceRows && bytes < kSliceBytes) {
            if (blockLeft == 0 && !openBlock()) break;
            if (blockLeft == 0) continue;
            ValueRow row;
            if (top->kind == Kind::record) {
                row.reserve(top->children.size());
                for (std::size_t k = 0; k < top->children.size(); ++k) {
                    try {
                        row.push_back(cell(*block, top->children[k]));
                    } catch (const MalformedText& e) {
                        // Passes on the column name and the row number counted from one across all
                        // blocks. The bytes are still valid, because the current block stays open.
                        // If this call returns, the original error goes on.
                        requireUtf8Value(e.bytes, top->names[k], rowsRead + 1);
                        throw;
                    }
                }
            } else {
                // The row stays empty, but the value has to be decoded so that the cursor reaches
                // the next object.
                skipValue(*block, top);
            }
            bytes += textBytes(row);
            rows.push_back(std::move(row));
            --blockLeft;
            ++rowsRead;
            ++taken;
        }
        return taken > 0;
    }

    // A top-level cell: nested values become compact JSON text.
    Value cell(Cursor& c, const Node* n) {
        switch (n->kind) {
        case Kind::record:
        case Kind::array:
        case Kind::map: {
            std::string out;
            JsonWriter writer(out, false);
            writer.value(json(c, n, 0));
            return out;
        }
        // Goes back through cell(), so a record picked by a union still becomes JSON text and a
        // null branch becomes none.
        case Kind::unionOf: return cell(c, branch(c, n));
        default: {
            Json v = json(c, n, 0);
            switch (v.type()) {
            case Json::value_t::null: return std::monostate();
            case Json::value_t::boolean: return v.get<bool>();
            case Json::value_t::number_integer: return v.get<std::int64_t>();
            case Json::value_t::number_float: return v.get<double>();
            // Of the remaining kinds, string, bytes, enum and fixed arrive here, and json()
            // returns text for all four. The text is moved out, as v is not needed again.
            default: return std::move(v.get_ref<std::string&>());
            }
        }
        }
    }

    // Consumes the branch index that stands before a union's value, so it must run before the
    // value is decoded.
    const Node* branch(Cursor& c, const Node* n) {
        const std::int64_t index = c.varint();
        if (index < 0 || std::uint64_t(index) >= n->children.size())
            corrupt(QStringLiteral("union branch %1 does not exist.").arg(index));
        return n->children[std::size_t(index)];
    }

    void spend() {
        if (!budget.take(1)) corrupt(QStringLiteral("values outnumber what the file holds."));
    }

    // Every nested value counts against the budget: fields of no bytes (null,
    // empty records) repeated through named types could otherwise multiply.
    Json json(Cursor& c, const Node* n, int depth) {
        if (depth > kMaxDepth) corrupt(QStringLiteral("values nest too deeply."));
        // Depth 0 is free because openBlock() has already charged for the top-level cells.
        if (depth > 0) spend();
        switch (n->kind) {
        case Kind::null: return nullptr;
        case Kind::boolean: return c.byte() != 0;
        case Kind::integer: return c.varint();
        case Kind::float32: {
            float f;
            // Copied bytewise because the data may be unaligned for a float. take() throws before
            // the copy if fewer than 4 bytes are left.
            std::memcpy(&f, c.take(4).data(), 4);
            return double(f);
        }
        case Kind::float64: {
            double d;
            std::memcpy(&d, c.take(8).data(), 8);
            return d;
        }
        case Kind::string:
        case Kind::bytes: return c.text();
        case Kind::enumeration: {
            const std::int64_t index = c.varint();
            if (index < 0 || std::uint64_t(index) >= n->names.size())
                corrupt(QStringLiteral("enum index %1 is outside its symbols.").arg(index));
            return n->names[std::size_t(index)];
        }
        case Kind::fixed: return hexText(c.take(n->size));
        case Kind::unionOf: return json(c, branch(c, n), depth + 1);
        case Kind::record: {
            Json obj = Json::object();
            for (std::size_t i = 0; i < n->children.size(); ++i) obj[n->names[i]] = json(c, n->children[i], depth + 1);
            return obj;
        }
        case Kind::array: {
            Json list = Json::array();
            // A declared count may be huge, but each item is charged in the nested call, so the
            // loop stops when the budget or the data runs out.
            for (std::uint64_t count; (count = c.blockCount()) != 0;) {
                for (std::uint64_t i = 0; i < count; ++i) list.push_back(json(c, n->children[0], depth + 1));
            }
            return list;
        }
        case Kind::map: {
            Json obj = Json::object();
            for (std::uint64_t count; (count = c.blockCount()) != 0;) {
                for (std::uint64_t i = 0; i < count; ++i) {
                    std::string key = c.text();
                    // A key that occurs twice keeps the later value.
                    obj[key] = json(c, n->children[0], depth + 1);
                }
            }
            return obj;
        }
        }
        return nullptr;
    }

    // Decodes and discards, so a skipped value passes the same checks and costs the same budget as
    // one that is kept.
    void skipValue(Cursor& c, const Node* n) { json(c, n, 0); }
};

AvroContainerReader::AvroContainerReader(std::string_view bytes) : impl_(std::make_unique<Impl>(bytes)) {}
AvroContainerReader::~AvroContainerReader() = default;
const std::vector<std::string>& AvroContainerReader::columnNames() const { return impl_->columns; }
bool AvroContainerReader::readRows(std::vector<ValueRow>& rows) { return impl_->readRows(rows); }

ValueTable readAvroBytes(std::string_view bytes) { return readAllRows<AvroContainerReader>(bytes); }

std::unique_ptr<RowSource> openAvroRows(const QString& path) { return std::make_unique<MappedRows<AvroContainerReader>>(path); }

ValueTable readAvroFile(const QString& path) {
    // This local keeps the file's bytes alive during the call, since the reader works on a view of
    // them.
    const QByteArray bytes = readFileBytes(path);
    return readAvroBytes(view(bytes));
}

}  // namespace fenwa
