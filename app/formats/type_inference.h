#pragma once

// Column types of untyped (text) sources and the coercion of a cell text to
// its column's type.
//  inferValueType: blank -> nullType; true/false/1/0 (any case) -> boolean;
//    integer text -> integer; floating-point text -> float_; ISO date ->
//    isoDate; else string. Integers with leading zeros ("00501") and hex
//    ("0x1F") are strings, so identifiers and postcodes survive.
//  widenColumnType: integer with float_ gives float_, else the later type.
//  inferColumnType: widening over the non-blank cells; stops at string.
//  coerceCellValue: the typed value of a cell (blank -> false, 0, 0.0 or "";
//    never none); true/false in a numeric column give 1/0.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/cell_value.h"
#include "model/enums.h"

namespace fenwa {

ColumnType inferValueType(std::optional<std::string_view> cell);
ColumnType widenColumnType(ColumnType a, ColumnType b);

// Incremental form of inferColumnType for cells that arrive one at a time.
class ColumnTypeInference {
public:
    void add(std::optional<std::string_view> cell);
    bool settled() const { return type_ == ColumnType::string; }
    ColumnType type() const { return type_; }

private:
    ColumnType type_ = ColumnType::nullType;
};

ColumnType inferColumnType(std::span<const std::optional<std::string>> cells);
ColumnType inferColumnType(std::span<const std::string> cells);

// Throws ConversionException for NaN or Infinity in an integer column.
Value coerceCellValue(std::string_view cell, ColumnType type);
// The same, taking over the cell's storage where the value is the text itself.
Value coerceOwnedCellValue(std::string&& cell, ColumnType type);

// Text parsers behind the rules above (t already trimmed).
std::optional<std::int64_t> parseIntegerText(std::string_view t);  // decimal or 0x hex, fits int64
std::optional<double> parseFloatText(std::string_view t);         // decimal, NaN, Infinity
bool isIsoDateText(std::string_view t);
// Digits with an optional "-", no redundant leading zero (nor "-0"), at most
// 18 digits: an integer whose text is already its shortest decimal form.
bool isPlainDecimalInteger(std::string_view t);

}  // namespace fenwa
