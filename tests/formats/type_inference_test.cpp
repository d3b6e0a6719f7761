/*
 * Checks how text cells get a type and how text is converted to one. The first test infers the
 * type of single values, the second merges the values of a column into one type, and the third
 * converts text to a given type. Inference is strict about form, while conversion is lenient: in
 * these cases unreadable text becomes zero or false, and an exception is expected just for NaN or
 * infinity going to an integer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/type_inference.h"
#include "core/errors.h"

using namespace fenwa;

namespace {
// The span does not own its strings, so v must live until the inference returns.
ColumnType column(std::initializer_list<const char*> cells) {
    std::vector<std::string> v(cells.begin(), cells.end());
    return inferColumnType(std::span<const std::string>(v));
}
}  // namespace

// The narrowest type wins: 1 and 0 are boolean before they are integer, and 9223372036854775808,
// one past the 64-bit maximum, moves on to float. A superfluous leading zero makes a string, so
// 00501 keeps its zeros. Dates are judged by shape alone, which is why 2024-13-40 passes. Case
// matters for NaN but not for TRUE.
TEST(TypeInference, ValueTypes) {
    const struct {
        const char* text;
        ColumnType type;
    } cases[] = {
        {"", ColumnType::nullType},       {"  \t", ColumnType::nullType},    {"1", ColumnType::boolean},
        {"0", ColumnType::boolean},       {"TRUE", ColumnType::boolean},     {" false ", ColumnType::boolean},
        {"2", ColumnType::integer},       {"+5", ColumnType::integer},       {"-17", ColumnType::integer},
        {"9223372036854775807", ColumnType::integer}, {"9223372036854775808", ColumnType::float_},
        {"1e5", ColumnType::float_},      {".5", ColumnType::float_},        {"5.", ColumnType::float_},
        {"NaN", ColumnType::float_},      {"-Infinity", ColumnType::float_}, {"0.5", ColumnType::float_},
        {"00501", ColumnType::string},    {"007", ColumnType::string},       {"0x1F", ColumnType::string},
        {"-00.5", ColumnType::string},    {"2024-01-05", ColumnType::isoDate},
        {"2024-01-05T10:30", ColumnType::isoDate}, {"2024-01-05T10:30:00.123+0530", ColumnType::isoDate},
        {"2024-01-05T10:30:00Z", ColumnType::isoDate}, {"2024-13-40", ColumnType::isoDate},
        {"2024-01-05 10:30", ColumnType::string}, {"2024-1-5", ColumnType::string},
        {"2024-01-05T10:30:00.", ColumnType::string}, {"abc", ColumnType::string}, {"1,5", ColumnType::string},
        {"nan", ColumnType::string},
    };
    for (const auto& c : cases) EXPECT_EQ(inferValueType(c.text), c.type) << c.text;
    EXPECT_EQ(inferValueType(std::nullopt), ColumnType::nullType);
}

// A column takes a type wide enough for its cells: 1 is boolean and 2 is integer, so together they
// give integer. Blank cells have no say unless there is nothing else.
TEST(TypeInference, ColumnsWiden) {
    EXPECT_EQ(column({"1", "0", "1"}), ColumnType::boolean);
    EXPECT_EQ(column({"1", "2"}), ColumnType::integer);
    EXPECT_EQ(column({"true", "2"}), ColumnType::integer);
    EXPECT_EQ(column({"1.5", "true"}), ColumnType::float_);
    EXPECT_EQ(column({"1", "2.5"}), ColumnType::float_);
    // A number beside a date leaves the column a date; it takes other text, such as abc, to make
    // it a string.
    EXPECT_EQ(column({"2024-01-05", "7"}), ColumnType::isoDate);
    EXPECT_EQ(column({"2024-01-05", "abc"}), ColumnType::string);
    EXPECT_EQ(column({"", " ", ""}), ColumnType::nullType);
    EXPECT_EQ(column({"3", "", "4"}), ColumnType::integer);
    EXPECT_EQ(column({}), ColumnType::nullType);
    // Called directly, with the wider type once on the right and once on the left.
    EXPECT_EQ(widenColumnType(ColumnType::integer, ColumnType::isoDate), ColumnType::isoDate);
    EXPECT_EQ(widenColumnType(ColumnType::float_, ColumnType::integer), ColumnType::float_);
}

TEST(TypeInference, Coercion) {
    EXPECT_EQ(coerceCellValue("", ColumnType::integer), Value(std::int64_t(0)));
    EXPECT_EQ(coerceCellValue(" ", ColumnType::boolean), Value(false));
    EXPECT_EQ(coerceCellValue("", ColumnType::float_), Value(0.0));
    EXPECT_EQ(coerceCellValue("", ColumnType::string), Value(std::string()));
    EXPECT_EQ(coerceCellValue("TRUE", ColumnType::boolean), Value(true));
    EXPECT_EQ(coerceCellValue("1", ColumnType::boolean), Value(true));
    EXPECT_EQ(coerceCellValue("yes", ColumnType::boolean), Value(false));
    // Fractions are cut toward zero, so -3.9 gives -3, where rounding down would give -4.
    EXPECT_EQ(coerceCellValue("3.9", ColumnType::integer), Value(std::int64_t(3)));
    EXPECT_EQ(coerceCellValue("-3.9", ColumnType::integer), Value(std::int64_t(-3)));
    // A finite number out of range is clamped to the 64-bit limit instead of failing.
    EXPECT_EQ(coerceCellValue("1e300", ColumnType::integer), Value(std::numeric_limits<std::int64_t>::max()));
    // Hexadecimal is read here (1 * 16 + 15 = 31) although inference calls the same text a string.
    EXPECT_EQ(coerceCellValue("0x1F", ColumnType::integer), Value(std::int64_t(31)));
    EXPECT_EQ(coerceCellValue("true", ColumnType::integer), Value(std::int64_t(1)));
    EXPECT_EQ(coerceCellValue("False", ColumnType::integer), Value(std::int64_t(0)));
    EXPECT_EQ(coerceCellValue("true", ColumnType::float_), Value(1.0));
    EXPECT_EQ(coerceCellValue("abc", ColumnType::float_), Value(0.0));
    EXPECT_EQ(coerceCellValue("7", ColumnType::float_), Value(7.0));
    EXPECT_EQ(coerceCellValue("  x  ", ColumnType::string), Value(std::string("x")));
    EXPECT_EQ(coerceCellValue(" 2024-01-05 ", ColumnType::isoDate), Value(std::string("2024-01-05")));
    // The variant that is handed a std::string must trim and convert by the same rules.
    EXPECT_EQ(coerceOwnedCellValue(std::string(" padded "), ColumnType::string), Value(std::string("padded")));
    EXPECT_EQ(coerceOwnedCellValue(std::string("kept"), ColumnType::isoDate), Value(std::string("kept")));
    EXPECT_EQ(coerceOwnedCellValue(std::string("12"), ColumnType::integer), Value(std::int64_t(12)));
    // NaN has no nearest integer. Both it and infinity throw, unlike 1e300, which is clamped.
    EXPECT_THROW(coerceCellValue("NaN", ColumnType::integer), ConversionException);
    EXPECT_THROW(coerceCellValue("-Infinity", ColumnType::integer), ConversionException);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    EXPECT_TRUE(std::isnan(std::get<double>(coerceCellValue("NaN", ColumnType::float_))));
}
