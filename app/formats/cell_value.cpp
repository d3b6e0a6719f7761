#include "formats/cell_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace fenwa {

void appendIntText(std::string& out, std::int64_t value) {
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
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]xx.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = r.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[20];
    int k = 0;
    const char* q = p;
    for (; q < end && *q != 'e'; ++q)
        if (*q != '.') digits[k++] = *q;
    int exponent = 0;
    const char* e = q + 1;
    if (e < end && *e == '+') ++e;
    std::from_chars(e, end, exponent);
    const int n = exponent + 1;  // position of the decimal point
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
        out.append(std::size_t(n - k), '0');
        out += ".0";
    } else if (n > 0) {
        out.append(digits, std::size_t(n));
        out += '.';
        out.append(digits + n, std::size_t(k - n));
    } else {
        out += "0.";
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

}  // namespace fenwa
