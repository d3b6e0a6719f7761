#pragma once

// Typed cell values and their text forms.
//  Value: none (std::monostate), boolean, signed 64-bit integer, 64-bit float
//  or UTF-8 text. Readers of typed formats (Parquet, Arrow, Avro) produce
//  rows of Values; coerceCellValue turns text cells into Values.
//  Number text: integers in decimal; floats as the shortest text that reads
//  back as the same value, ".0" added when it has neither fraction nor
//  exponent, exponent form ("1e+21", "1.5e-7") from exponent 21 up or -7 down.
//  Non-finite floats read NaN, Infinity and -Infinity (JSON refuses them).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fenwa {

using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using ValueRow = std::vector<Value>;
using TextRow = std::vector<std::string>;

inline bool isNone(const Value& v) { return std::holds_alternative<std::monostate>(v); }

void appendIntText(std::string& out, std::int64_t value);
void appendDoubleText(std::string& out, double value);
std::string doubleText(double value);

// Text form: none gives the empty text, numbers their number text, booleans
// true or false, texts themselves.
void appendValueText(std::string& out, const Value& value);
std::string valueText(const Value& value);

// Numbers of the binary formats: an unsigned 64-bit integer (its decimal
// text above the signed range), an IEEE half float, and a decimal given as
// the big-endian two's-complement bytes of its unscaled value (an integer for
// scale 0 while it fits, else its decimal text; for a scale above 0 its exact
// decimal text with scale digits after the point, "-12.30"). Callers bound
// the scale and the width of the bytes.
Value unsignedValue(std::uint64_t value);
double halfFloatValue(std::uint16_t bits);
Value decimalValue(std::string_view bigEndian, int scale);
Value decimalValue(std::int64_t unscaled, int scale);

// Column names and rows of typed values, as the binary readers return them.
struct ValueTable {
    std::vector<std::string> columns;
    std::vector<ValueRow> rows;
};

// Column names and rows of text cells (XML rows; CSV tables with a header).
struct TextTable {
    std::vector<std::string> columns;
    std::vector<TextRow> rows;
};

}  // namespace fenwa
