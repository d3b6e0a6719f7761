/*
 * Finds the type of a cell text, folds the types of a column into one, and converts cells to that
 * type. inferValueType runs its tests in a fixed order on trimmed text, ColumnTypeInference widens
 * a running type with each result until it is string, and coerceCellValue reads cells with the
 * same number parsers. A column's type can be wider than that of a single cell, so coercion also
 * takes texts that inference would type differently, such as true in an integer column.
 */
#include "formats/type_inference.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "formats/utf8_text.h"
#include "core/errors.h"

namespace fenwa {

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters of t alone, so the second argument must already be in lower case.
bool equalsLower(std::string_view t, std::string_view lower) {
    if (t.size() != lower.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool isBooleanText(std::string_view t) {
    // The digits must match exactly: 1 is boolean text, while +1 and 01 are not.
    return t == "1" || t == "0" || equalsLower(t, "true") || equalsLower(t, "false");
}

bool isHexText(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    // At least one character must follow the prefix, so 0x alone is not hex.
    return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

// True when the integral digits of a number text start with a redundant zero.
bool hasLeadingZero(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    // True for 007 and -01.5, false for 0 and 0.5, where no digit follows the zero.
    return t.size() >= 2 && t[0] == '0' && isDigit(t[1]);
}

}  // namespace

std::optional<std::int64_t> parseIntegerText(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;
    // The digits are read without their sign into an unsigned value, because the lowest int64 has
    // a magnitude one above the highest.
    std::uint64_t magnitude = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    // The whole text must be used up, or 12abc would pass as 12. A second sign fails too, since
    // from_chars accepts no minus for an unsigned type.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    if (negative) {
        if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
        // The subtraction wraps in unsigned arithmetic, which is defined even for
        // 9223372036854775808; negating that magnitude as int64 would overflow.
        return std::int64_t(0 - magnitude);
    }
    if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(magnitude);
}

namespace {

// digits [. digits] | . digits, then an optional exponent (no sign in front).
bool isDecimalNumberSyntax(std::string_view body) {
    std::size_t i = 0, intDigits = 0, fracDigits = 0;
    while (i < body.size() && isDigit(body[i])) ++i, ++intDigits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && isDigit(body[i])) ++i, ++fracDigits;
    }
    // One side of the point may be empty, so 5. and .5 pass, but a lone point does not.
    if (intDigits == 0 && fracDigits == 0) return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < body.size() && isDigit(body[i])) ++i, ++expDigits;
        // An exponent mark needs digits after it: 1e and 1e+ are refused.
        if (expDigits == 0) return false;
    }
    return i == body.size();
}

std::string_view unsigned_(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    return t;
}

// Whether parseFloatText accepts t, without computing the value.
bool isFloatSyntax(std::string_view t) {
    // Must stay in step with parseFloatText, since inferValueType relies on this check alone. The
    // two words are matched with their exact case, so nan is not a number here.
    const std::string_view body = unsigned_(t);
    return body == "NaN" || body == "Infinity" || isDecimalNumberSyntax(body);
}

// A signed decimal integer of at most 18 digits, which always fits int64.
bool isShortDecimalInteger(std::string_view t) {
    const std::string_view body = unsigned_(t);
    if (body.empty() || body.size() > 18) return false;
    for (const char c : body)
        if (!isDigit(c)) return false;
    return true;
}

}  // namespace

bool isPlainDecimalInteger(std::string_view t) {
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    // A plus sign is not removed above, so +5 fails the digit test below; 0 passes and -0 does
    // not.
    if (t.empty() || t.size() > 18 || (t[0] == '0' && (t.size() > 1 || negative))) return false;
    for (const char c : t)
        if (!isDigit(c)) return false;
    return true;
}

std::optional<double> parseFloatText(std::string_view t) {
    bool negative = false;
    std::string_view body = t;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        // The sign is handled by hand because from_chars does not accept a leading plus.
        body.remove_prefix(1);
    }
    if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (body == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Checked before from_chars, which would also take spellings such as inf and would stop
    // quietly at trailing text.
    if (!isDecimalNumberSyntax(body)) return std::nullopt;
    double value = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves value unset on overflow/underflow; decide by exponent sign.
        const bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                          body.find('-', body.find_first_of("eE")) != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

bool isIsoDateText(std::string_view t) {
    // ^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$
    std::size_t i = 0;
    // Moves i past each matching digit and leaves it partway on failure, so a failed call has to
    // end the whole match. Only the shape is tested, not the range of a month or an hour.
    auto digits = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++i)
            if (i >= t.size() || !isDigit(t[i])) return false;
        return true;
    };
    // Moves i on a match alone, so optional characters can be tried without losing the place.
    auto literal = [&](char c) {
        if (i < t.size() && t[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    if (!(digits(4) && literal('-') && digits(2) && literal('-') && digits(2))) return false;
    if (i == t.size()) return true;
    // After the date, hours and minutes are required together: 2024-01-02T10 is refused and
    // 2024-01-02T10:30 passes.
    if (!(literal('T') && digits(2) && literal(':') && digits(2))) return false;
    if (literal(':')) {
        if (!digits(2)) return false;
        if (literal('.')) {
            if (!digits(1)) return false;
            while (i < t.size() && isDigit(t[i])) ++i;
        }
    }
    if (i == t.size()) return true;
    if (literal('Z')) return i == t.size();
    if (!(literal('+') || literal('-'))) return false;
    if (!digits(2)) return false;
    // The result is ignored because the colon is optional: +0200 and +02:00 both match.
    literal(':');
    return digits(2) && i == t.size();
}

ColumnType inferValueType(std::optional<std::string_view> cell) {
    if (!cell) return ColumnType::nullType;
    const std::string_view t = trimWhiteSpace(*cell);
    if (t.empty()) return ColumnType::nullType;
    // Must run before the integer tests, which would also accept 1 and 0.
    if (isBooleanText(t)) return ColumnType::boolean;
    // Settles common integers without parsing them.
    if (isShortDecimalInteger(t)) return hasLeadingZero(t) ? ColumnType::string : ColumnType::integer;
    // Reached by hex and by longer digit strings. An integer beyond int64, such as
    // 9223372036854775808, fails here and becomes float_ by the next test. Hex needs its own check
    // because in 0x1F no digit follows the zero.
    if (parseIntegerText(t)) return (hasLeadingZero(t) || isHexText(t)) ? ColumnType::string : ColumnType::integer;
    if (isFloatSyntax(t)) return hasLeadingZero(t) ? ColumnType::string : ColumnType::float_;
    if (isIsoDateText(t)) return ColumnType::isoDate;
    return ColumnType::string;
}

ColumnType widenColumnType(ColumnType a, ColumnType b) {
    if (a == b) return a;
    if ((a == ColumnType::integer && b == ColumnType::float_) || (a == ColumnType::float_ && b == ColumnType::integer))
        return ColumnType::float_;
    // The larger enum value wins, so the order in which ColumnType declares its values is part of
    // this rule; reordering them changes what mixed columns become.
    return int(a) > int(b) ? a : b;
}

void ColumnTypeInference::add(std::optional<std::string_view> cell) {
    if (type_ == ColumnType::string) return;
    const ColumnType t = inferValueType(cell);
    // Blank cells leave the type alone, so a column of nothing but blanks stays nullType.
    if (t != ColumnType::nullType) type_ = widenColumnType(type_, t);
}

ColumnType inferColumnType(std::span<const std::optional<std::string>> cells) {
    ColumnTypeInference inference;
    for (const auto& cell : cells) {
        if (inference.settled()) break;
        // An absent cell is passed on as absent, because reading an empty optional is undefined.
        inference.add(cell ? std::optional<std::string_view>(*cell) : std::nullopt);
    }
    return inference.type();
}

ColumnType inferColumnType(std::span<const std::string> cells) {
    ColumnTypeInference inference;
    for (const auto& cell : cells) {
        if (inference.settled()) break;
        inference.add(std::string_view(cell));
    }
    return inference.type();
}

namespace {

std::int64_t truncateToInt64(double d, std::string_view t) {
    if (!std::isfinite(d))
        throw ConversionException(QStringLiteral("Cannot convert the non-finite number %1 to an integer")
                                      .arg(toQString(t)));
    // As a double this constant rounds up to 2^63, the first value that does not fit, so the test
    // needs >=. Casting a value out of range would be undefined; it is clamped instead, and 1e30
    // gives the highest int64.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);  // truncates toward zero
}

}  // namespace

Value coerceCellValue(std::string_view cell, ColumnType type) {
    const std::string_view t = trimWhiteSpace(cell);
    switch (type) {
    case ColumnType::boolean:
        return equalsLower(t, "true") || t == "1";
    case ColumnType::integer:
        if (t.empty()) return std::int64_t(0);
        // Tried before the float parser to keep large integers exact: 9007199254740993 would lose
        // its last digit as a double.
        if (auto i = parseIntegerText(t)) return *i;
        // Covers fractions and exponents in an integer column: 2.9 gives 2 and -2.9 gives -2.
        if (auto d = parseFloatText(t)) return truncateToInt64(*d, t);
        if (equalsLower(t, "true")) return std::int64_t(1);
        return std::int64_t(0);
    case ColumnType::float_:
        if (t.empty()) return 0.0;
        if (auto d = parseFloatText(t)) return *d;
        if (equalsLower(t, "true")) return 1.0;
        return 0.0;
    default:
        // The remaining types, isoDate among them, keep the trimmed text.
        return std::string(t);
    }
}

Value coerceOwnedCellValue(std::string&& cell, ColumnType type) {
    const bool text = type != ColumnType::boolean && type != ColumnType::integer && type != ColumnType::float_;
    // Equal sizes mean that trimming removed nothing, so the string itself is the value and can be
    // moved. Otherwise the trimmed part is copied. Callers must not count on the content of cell
    // afterwards.
    if (text && trimWhiteSpace(cell).size() == cell.size()) return std::move(cell);
    return coerceCellValue(std::string_view(cell), type);
}

}  // namespace fenwa
