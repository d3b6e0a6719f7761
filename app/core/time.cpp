/*
 * Reads the system clock and converts microseconds since the epoch to and from ISO text, carrying
 * the digits finer than a millisecond around QDateTime, which holds only milliseconds.
 */
#include "core/time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>

namespace fenwa {

qint64 nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString isoLocalMicros(qint64 micros) {
    // Rounds down for times before 1970 too, so rest stays within 0 to 999: -1 gives ms = -1 and
    // rest = 999.
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const int rest = int(micros - ms * 1000);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QString::number(rest).rightJustified(3, QLatin1Char('0'));
}

std::optional<qint64> parseIsoMicros(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that did not match read as 0, so a bare date means midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    QString frac = m.captured(7);
    // Digits are padded or cut to six places: "5" becomes 500000, and a seventh digit is dropped.
    const qint64 fracMicros = frac.isEmpty() ? 0 : frac.left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
    const QString zone = m.captured(8);
    QDateTime dt;
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        dt = QDateTime(date, time, Qt::UTC);
    } else {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
        // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds.
        const int offset = sign * (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60);
        dt = QDateTime(date, time, QTimeZone(offset));
    }
    if (!dt.isValid()) return std::nullopt;
    return dt.toMSecsSinceEpoch() * 1000 + fracMicros;
}

}  // namespace fenwa
