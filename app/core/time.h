#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace fenwa {

// Microseconds since the Unix epoch (UTC), from the system clock.
qint64 nowMicros();

// Local date-time with microseconds and no zone, e.g. "2026-03-04T05:06:07.123456".
QString isoLocalMicros(qint64 micros);

// Reads ISO-8601 date-times: date only, or with time and up to six fraction digits, optional
// "Z" or +hh:mm offset (none means local time). Returns microseconds since the epoch.
std::optional<qint64> parseIsoMicros(const QString& text);

}  // namespace fenwa
