/*
 * Turns day and millisecond counts into calendar text by integer arithmetic, without consulting a
 * time zone or locale. Both public functions take year, month and day from civilFromDays;
 * utcMillisText first splits its count into whole days and a rest that is not negative.
 */
#include "formats/time_text.h"

#include <QString>

#include "formats/cell_value.h"
#include "core/errors.h"

namespace fenwa {

namespace {

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Howard Hinnant's days-to-civil algorithm.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to round down: z = -1
    // gives era -1 and doe 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::uint64_t doe = std::uint64_t(z - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = std::int64_t(yoe) + era * 400;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const unsigned d = unsigned(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = unsigned(mp < 10 ? mp + 3 : mp - 9);
    // Years are counted from March here, so January and February belong to the next calendar year.
    // Day 0 gives y 1969, month 1, day 1 and so 1970-01-01.
    return {y + (m <= 2), m, d};
}

void appendPadded(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        // The sign stands outside the width: -5 at width 4 becomes -0005.
        out += '-';
        value = -value;
    }
    std::string digits;
    appendIntText(digits, value);
    if (int(digits.size()) < width) out.append(std::size_t(width) - digits.size(), '0');
    out += digits;
}

}  // namespace

std::string civilDateText(std::int64_t days) {
    const Civil c = civilFromDays(days);
    std::string out;
    appendIntText(out, c.year);
    out += '-';
    appendPadded(out, c.month, 2);
    out += '-';
    appendPadded(out, c.day, 2);
    return out;
}

std::string utcMillisText(std::int64_t millis) {
    constexpr std::int64_t kLimit = 8640000000000000LL;
    if (millis > kLimit || millis < -kLimit)
        throw FormatException(QStringLiteral("Timestamp value %1 ms is outside the supported range").arg(millis));
    std::int64_t days = millis / 86400000;
    std::int64_t rest = millis % 86400000;
    // For -1 ms the rest is -1; borrowing a day makes it 86399999 on day -1, which prints as
    // 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const Civil c = civilFromDays(days);
    std::string out;
    appendPadded(out, c.year, 4);
    out += '-';
    appendPadded(out, c.month, 2);
    out += '-';
    appendPadded(out, c.day, 2);
    out += 'T';
    appendPadded(out, rest / 3600000, 2);
    out += ':';
    appendPadded(out, rest / 60000 % 60, 2);
    out += ':';
    appendPadded(out, rest / 1000 % 60, 2);
    out += '.';
    appendPadded(out, rest % 1000, 3);
    out += 'Z';
    return out;
}

}  // namespace fenwa
