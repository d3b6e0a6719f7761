// HTTP dates in their three forms, and what is not one.
#include "cloud/transport/http_date.h"
#include "print_qstring.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace fenwa;

TEST(HttpDate, TheThreeFormsGiveTheSameInstantAndAnythingElseNone) {
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), QTimeZone::utc());
    const QDateTime nov6(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    const QDateTime dec16(QDate(2024, 12, 16), QTime(23, 5, 9), QTimeZone::utc());
    struct Row {
        const char* text;
        std::optional<QDateTime> instant;
    };
    const Row rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},                        // IMF-fixdate
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},                       // RFC 850
        {"Sun Nov  6 08:49:37 1994", nov6},                             // asctime, one-digit day
        {"Mon, 16 Dec 2024 23:05:09 GMT", dec16},                       // as S3 and MinIO send it
        {"  Mon, 16 Dec 2024 23:05:09 GMT\r\n", dec16},                 // surrounding blanks
        {"Monday, 16-Dec-24 23:05:09 GMT", dec16},                      // two digits: this century
        {"Mon Dec 16 23:05:09 2024", dec16},                            // asctime, two-digit day
        {"Thu, 01 Jan 2070 00:00:00 GMT", QDateTime(QDate(2070, 1, 1), QTime(0, 0), QTimeZone::utc())},
        {"Friday, 01-Jan-75 00:00:00 GMT", QDateTime(QDate(2075, 1, 1), QTime(0, 0), QTimeZone::utc())},  // 50 years ahead
        {"Thursday, 01-Jan-76 00:00:00 GMT", QDateTime(QDate(1976, 1, 1), QTime(0, 0), QTimeZone::utc())},  // 51: the past
        {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},  // only GMT
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},     // the fixed form has two day digits
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},    // no such day
        {"Sun, 06 Now 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
        {"Sonntag, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},          // asctime pads a one-digit day
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parseHttpDate(row.text, now);
        EXPECT_EQ(parsed.has_value(), row.instant.has_value());
        if (parsed && row.instant) {
            EXPECT_EQ(*parsed, *row.instant);
            EXPECT_EQ(parsed->offsetFromUtc(), 0);
        }
    }
}
