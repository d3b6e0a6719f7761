/*
 * Appends JSON text to a caller's string as values arrive, without collecting them first. Each
 * value or key passes through beforeValue(), which adds the comma and line break that its place
 * needs. It decides by nonEmpty_, a stack with one flag per open container that open() pushes and
 * close() pops, and by afterKey_, which marks that a key was just written. Begin and end calls
 * must therefore pair up, and inside an object each value must follow its key.
 */
#include "formats/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "formats/utf8_text.h"

namespace fenwa {

namespace {

// 1 where a byte needs escaping.
struct EscapeTable {
    bool needs[256] = {};
    constexpr EscapeTable() {
        for (int i = 0; i < 0x20; ++i) needs[i] = true;
        needs[int('"')] = true;
        needs[int('\\')] = true;
    }
};
constexpr EscapeTable kEscape;

void appendFiniteDouble(std::string& out, double d) {
    // JSON has no notation for NaN or infinity, so such a number is refused instead of written as
    // text that parsers reject.
    if (!std::isfinite(d))
        throw ConversionException(QStringLiteral("Cannot write the non-finite number %1 as JSON")
                                      .arg(QString::fromStdString(doubleText(d))));
    appendDoubleText(out, d);
}

}  // namespace

// Unescaped stretches are appended in one piece, from run up to the byte that needs an escape. For
// a"b that means a, then \", then b from the final append.
void appendJsonString(std::string& out, std::string_view text) {
    static const char* const hex = "0123456789abcdef";
    out += '"';
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    for (; p < end; ++p) {
        // As a signed char, a byte of non-ASCII text would be negative and index before the table.
        const auto c = static_cast<unsigned char>(*p);
        if (!kEscape.needs[c]) continue;
        out.append(run, p);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        run = p + 1;
    }
    out.append(run, end);
    out += '"';
}

void appendJsonValue(std::string& out, const Value& value) {
    // The case numbers are the positions of the alternatives in Value. If those are reordered,
    // std::get throws here.
    switch (value.index()) {
    case 0: out += "null"; break;
    case 1: out += std::get<bool>(value) ? "true" : "false"; break;
    case 2: appendIntText(out, std::get<std::int64_t>(value)); break;
    case 3: appendFiniteDouble(out, std::get<double>(value)); break;
    default: appendJsonString(out, std::get<std::string>(value)); break;
    }
}

void JsonWriter::newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// In [1,2] the first value finds the flag 0 and sets it, and the second finds it set and writes
// the comma. A value after a key needs neither, since the key already went through here; nor does
// a value outside any container.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (nonEmpty_.empty()) return;
    if (nonEmpty_.back()) out_ += ',';
    nonEmpty_.back() = 1;
    if (pretty_) newline(nonEmpty_.size());
}

void JsonWriter::open(char bracket) {
    // Tested before anything is appended: with 512 containers open, the next one fails without
    // leaving a comma behind.
    if (nonEmpty_.size() >= kMaxJsonDepth)
        throw FormatException(QStringLiteral("JSON value is nested deeper than %1 levels").arg(kMaxJsonDepth));
    beforeValue();
    out_ += bracket;
    nonEmpty_.push_back(0);
}

void JsonWriter::close(char bracket) {
    // Needs an open container. The flag is read before the pop, and the line break comes after it,
    // so the bracket lines up with the line that opened it. An empty container gets no break and
    // stays [] or {}.
    const bool hadElements = nonEmpty_.back();
    nonEmpty_.pop_back();
    if (pretty_ && hadElements) newline(nonEmpty_.size());
    out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
    beforeValue();
    appendJsonString(out_, name);
    out_ += pretty_ ? ": " : ":";
    afterKey_ = true;
}

void JsonWriter::preparedKey(std::string_view keyText) {
    beforeValue();
    out_.append(keyText);
    afterKey_ = true;
}

std::string jsonKeyText(std::string_view name, bool pretty) {
    std::string out;
    appendJsonString(out, name);
    out += pretty ? ": " : ":";
    return out;
}

void JsonWriter::value(const Value& v) {
    beforeValue();
    appendJsonValue(out_, v);
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

void JsonWriter::text(std::string_view s) {
    beforeValue();
    appendJsonString(out_, s);
}

// Calls itself for members and elements; open() bounds how deep that goes.
void JsonWriter::value(const Json& v) {
    switch (v.type()) {
    case Json::value_t::object:
        beginObject();
        for (auto it = v.begin(); it != v.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        endObject();
        break;
    case Json::value_t::array:
        beginArray();
        for (const auto& element : v) value(element);
        endArray();
        break;
    case Json::value_t::string:
        beforeValue();
        appendJsonString(out_, v.get_ref<const std::string&>());
        break;
    case Json::value_t::boolean:
        beforeValue();
        out_ += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        beforeValue();
        appendIntText(out_, v.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned: {
        beforeValue();
        // Unsigned numbers may exceed what int64 holds, so they are formatted here. The largest
        // has 20 digits and fits.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
        out_.append(buf, r.ptr);
        break;
    }
    case Json::value_t::number_float:
        beforeValue();
        appendFiniteDouble(out_, v.get<double>());
        break;
    // Besides null, binary and discarded values end up here and are written as null.
    default:
        beforeValue();
        out_ += "null";
        break;
    }
}

std::string jsonText(const Json& value, bool pretty) {
    std::string out;
    JsonWriter writer(out, pretty);
    writer.value(value);
    return out;
}

std::string ndjsonText(const std::vector<Json>& records) {
    std::string out;
    for (const Json& record : records) {
        // A new writer per record has no open container, so no comma appears between lines.
        JsonWriter writer(out, false);
        writer.value(record);
        out += '\n';
    }
    return out;
}

}  // namespace fenwa
