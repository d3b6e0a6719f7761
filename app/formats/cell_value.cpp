/*
 * Turns cell values into text and builds cells from numbers that need care: unsigned 64-bit
 * integers, half floats and scaled decimals. Whole numbers stay integers while their magnitude
 * fits a signed 64-bit integer and otherwise become exact text, so no digits are lost. The append
 * functions write to the end of the caller's string, and both decimal overloads reduce their input
 * to a sign and digits that one shared helper places.
 */
#include "formats/cell_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace fenwa {

void appendIntText(std::string& out, std::int64_t value) {
    // The longest result, -9223372036854775808, has 20 characters, so the conversion cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendDoubleText(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // Minus zero equals zero in a comparison, so only signbit can tell them apart.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]xx.
    char buf[40];
    // The digits and the exponent are taken apart and the point is placed by hand: 1234.5 gives
    // 1.2345e+03, so the digits are 12345, k is 5 and n is 4.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = r.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // Shortest round-trip output of a double has at most 17 digits.
    char digits[20];
    int k = 0;
    const char* q = p;
    for (; q < end && *q != 'e'; ++q)
        if (*q != '.') digits[k++] = *q;
    int exponent = 0;
    const char* e = q + 1;
    // from_chars accepts a minus sign but not a plus, so the plus is skipped.
    if (e < end && *e == '+') ++e;
    std::from_chars(e, end, exponent);
    const int n = exponent + 1;  // position of the decimal point
    // 1e21 stays "1e+21" and 1.5e-7 stays "1.5e-7", while 0.000001 is still written out.
    if (exponent >= 21 || exponent <= -7) {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, std::size_t(k - 1));
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        appendIntText(out, std::abs(exponent));
    } else if (n >= k) {
        out.append(digits, std::size_t(k));
        // 1500 has the digits 15 and n = 4, which gives "1500.0"; the ending keeps it recognisable
        // as a float.
        out.append(std::size_t(n - k), '0');
        out += ".0";
    } else if (n > 0) {
        out.append(digits, std::size_t(n));
        out += '.';
        out.append(digits + n, std::size_t(k - n));
    } else {
        out += "0.";
        // 0.0125 has the digits 125 and n = -1, so one zero goes in front of them.
        out.append(std::size_t(-n), '0');
        out.append(digits, std::size_t(k));
    }
}

std::string doubleText(double value) {
    std::string out;
    appendDoubleText(out, value);
    return out;
}

void appendValueText(std::string& out, const Value& value) {
    // The numbers are positions in the variant, so this switch depends on the order of its
    // alternatives. None adds no text.
    switch (value.index()) {
    case 0: break;
    case 1: out += std::get<bool>(value) ? "true" : "false"; break;
    case 2: appendIntText(out, std::get<std::int64_t>(value)); break;
    case 3: appendDoubleText(out, std::get<double>(value)); break;
    default: out += std::get<std::string>(value); break;
    }
}

std::string valueText(const Value& value) {
    std::string out;
    appendValueText(out, value);
    return out;
}

Value unsignedValue(std::uint64_t value) {
    if (value <= std::uint64_t(INT64_MAX)) return std::int64_t(value);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

double halfFloatValue(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1F, mantissa = bits & 0x3FF;
    double value;
    // Exponent 0 has no implicit leading bit. Otherwise 1024 supplies it: 0x3E00 has exponent 15
    // and mantissa 512, so 1536 * 2^-10 = 1.5.
    if (exponent == 0) value = std::ldexp(mantissa, -24);
    else if (exponent == 31) value = mantissa ? std::nan("") : INFINITY;
    else value = std::ldexp(mantissa + 1024, exponent - 25);
    return (bits >> 15) ? -value : value;
}

namespace {

// digits: the unscaled magnitude in decimal, most significant first.
Value scaledDecimal(bool negative, std::string digits, int scale) {
    if (scale <= 0) {
        // A negative scale multiplies: 12 with scale -2 becomes 1200.
        digits.append(std::size_t(-scale), '0');
        std::uint64_t magnitude = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (r.ec == std::errc() && magnitude <= std::uint64_t(INT64_MAX)) {
            return negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
        }
        return (negative ? "-" : "") + digits;
    }
    // Exact decimal text with scale digits after the point: 1.50, -0.05.
    if (digits.size() <= std::size_t(scale)) digits.insert(0, std::size_t(scale) + 1 - digits.size(), '0');
    // The padding above leaves a digit before the point: 5 with scale 2 becomes 005, then 0.05.
    digits.insert(digits.size() - std::size_t(scale), 1, '.');
    if (negative) digits.insert(0, 1, '-');
    return digits;
}

}  // namespace

Value decimalValue(std::string_view bigEndian, int scale) {
    std::vector<std::uint8_t> magnitude(bigEndian.begin(), bigEndian.end());
    const bool negative = !magnitude.empty() && (magnitude[0] & 0x80);
    if (negative) {
        // Two's complement is negated by inverting and adding one: FF 38 becomes 00 C7, then 00
        // C8, so -200. The carry moves left only while a byte wraps to zero.
        for (auto& b : magnitude) b = std::uint8_t(~b);
        for (std::size_t i = magnitude.size(); i-- > 0;)
            if (++magnitude[i] != 0) break;
    }
    // Decimal digits by repeated division of the base-256 number by 10.
    std::string digits;
    std::size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) ++start;
    while (start < magnitude.size()) {
        unsigned rest = 0;
        for (std::size_t i = start; i < magnitude.size(); ++i) {
            const unsigned current = rest * 256 + magnitude[i];
            // The quotient fits a byte, since rest is at most 9 and 2559 / 10 is 255. For 01 2C,
            // which is 300, the first pass leaves 30 and yields the digit 0.
            magnitude[i] = std::uint8_t(current / 10);
            rest = current % 10;
        }
        digits += char('0' + rest);
        while (start < magnitude.size() && magnitude[start] == 0) ++start;
    }
    // Empty input and all-zero bytes both end up here.
    if (digits.empty()) digits = "0";
    std::reverse(digits.begin(), digits.end());
    return scaledDecimal(negative, std::move(digits), scale);
}

Value decimalValue(std::int64_t unscaled, int scale) {
    // Negated as unsigned, because the lowest 64-bit number has no positive signed counterpart.
    const std::uint64_t magnitude = unscaled < 0 ? 0 - std::uint64_t(unscaled) : std::uint64_t(unscaled);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    return scaledDecimal(unscaled < 0, std::string(buf, r.ptr), scale);
}

}  // namespace fenwa
