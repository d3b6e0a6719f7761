#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace fenwa {

// The instant of an HTTP date (a Date or Last-Modified header) in UTC, in any of the three forms
// HTTP allows: IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete RFC 850 form
// "Sunday, 06-Nov-94 08:49:37 GMT" and asctime's "Sun Nov  6 08:49:37 1994". A two-digit year is
// the latest year with those digits that is not more than 50 years after `now`. None for anything
// else.
std::optional<QDateTime> parseHttpDate(const QByteArray& text, const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace fenwa
