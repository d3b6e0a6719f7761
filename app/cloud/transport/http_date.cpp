#include "cloud/transport/http_date.h"

#include <QList>

#include <array>

namespace fenwa {

namespace {

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> kLongDays{"Monday", "Tuesday", "Wednesday", "Thursday",
                                               "Friday", "Saturday", "Sunday"};

// Whole digits only, exactly `digits` of them.
std::optional<int> number(const QByteArray& text, int digits) {
    if (text.size() != digits) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<int> month(const QByteArray& text) {
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (text == kMonths[i]) return int(i) + 1;
    return std::nullopt;
}

template <size_t N>
std::optional<int> weekday(const QByteArray& text, const std::array<const char*, N>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (text == names[i]) return int(i) + 1;
    return std::nullopt;
}

// "HH:MM:SS".
std::optional<QTime> timeOfDay(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 3) return std::nullopt;
    const auto h = number(parts[0], 2), m = number(parts[1], 2), s = number(parts[2], 2);
    if (!h || !m || !s) return std::nullopt;
    const QTime t(*h, *m, *s);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// The weekday's name must be one, but as other readers do, it is not held against the date.
std::optional<QDateTime> instant(int year, int monthNumber, int day, QTime time) {
    const QDate date(year, monthNumber, day);
    if (!date.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseHttpDate(const QByteArray& raw, const QDateTime& now) {
    const QByteArray text = raw.trimmed();
    const QList<QByteArray> words = text.split(' ');
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
    if (words.size() == 6 && words[0].endsWith(',') && words[5] == "GMT") {
        const auto day = weekday(words[0].chopped(1), kDays);
        const auto dd = number(words[1], 2), mm = month(words[2]), yyyy = number(words[3], 4);
        const auto t = timeOfDay(words[4]);
        if (day && dd && mm && yyyy && t) return instant(*yyyy, *mm, *dd, *t);
        return std::nullopt;
    }
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
    if (words.size() == 4 && words[0].endsWith(',') && words[3] == "GMT") {
        const auto day = weekday(words[0].chopped(1), kLongDays);
        const QList<QByteArray> dmy = words[1].split('-');
        const auto t = timeOfDay(words[2]);
        if (!day || dmy.size() != 3 || !t) return std::nullopt;
        const auto dd = number(dmy[0], 2), mm = month(dmy[1]), yy = number(dmy[2], 2);
        if (!dd || !mm || !yy) return std::nullopt;
        const int nowYear = now.toUTC().date().year();
        int year = nowYear - nowYear % 100 + *yy;
        if (year > nowYear + 50) year -= 100;
        return instant(year, *mm, *dd, *t);
    }
    // asctime: "Sun Nov  6 08:49:37 1994" (a one-digit day is padded with a blank).
    QList<QByteArray> parts;
    for (const QByteArray& w : words)
        if (!w.isEmpty()) parts.append(w);
    if (parts.size() == 5 && text.count(' ') == (parts[2].size() == 1 ? 5 : 4)) {
        const auto day = weekday(parts[0], kDays);
        const auto mm = month(parts[1]);
        const auto dd = parts[2].size() == 1 ? number(parts[2], 1) : number(parts[2], 2);
        const auto t = timeOfDay(parts[3]);
        const auto yyyy = number(parts[4], 4);
        if (day && mm && dd && t && yyyy) return instant(*yyyy, *mm, *dd, *t);
    }
    return std::nullopt;
}

}  // namespace fenwa
