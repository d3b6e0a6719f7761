#pragma once

// JSON output in the two forms of the converters:
//  - pretty: two-space indentation, one element or member per line, ": "
//    between key and value, "[]" and "{}" for empty containers, no line end
//    after the last bracket;
//  - compact: no blanks at all.
// Texts are escaped as standard JSON (quote, backslash, \b \t \n \f \r and
// \u00xx for other control characters); everything else, non-ASCII included,
// is written as itself. Numbers use the number text of cell_value.h; a float
// that is not finite fails with ConversionException; a value nested deeper
// than kMaxJsonDepth fails with FormatException.
//
// JsonWriter appends to a caller's buffer, so a converter can write records
// one at a time and flush the buffer whenever it grows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "formats/cell_value.h"

namespace fenwa {

inline constexpr std::size_t kMaxJsonDepth = 512;

void appendJsonString(std::string& out, std::string_view text);
// A Value as JSON: none is null, texts are strings.
void appendJsonValue(std::string& out, const Value& value);

class JsonWriter {
public:
    JsonWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    // The key of the next member; then exactly one value or container.
    void key(std::string_view name);
    // The same with a key made once by jsonKeyText (for the same layout).
    void preparedKey(std::string_view keyText);
    void value(const Value& v);
    void value(const Json& v);
    void null();
    void text(std::string_view s);

    std::string& buffer() { return out_; }

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();
    void newline(std::size_t depth);

    std::string& out_;
    bool pretty_;
    bool afterKey_ = false;
    // Per open container: whether it already holds an element.
    std::vector<std::uint8_t> nonEmpty_;
};

// The escaped key and its separator, for JsonWriter::preparedKey.
std::string jsonKeyText(std::string_view name, bool pretty);

// Whole documents.
std::string jsonText(const Json& value, bool pretty);
// One record per line, each followed by a line feed.
std::string ndjsonText(const std::vector<Json>& records);

}  // namespace fenwa
