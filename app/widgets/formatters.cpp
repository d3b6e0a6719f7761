/*
 * Turns sizes, times and row counts into short texts with a unit. The unit is chosen from the
 * value before rounding, so a figure just below a limit keeps the smaller unit: 59999 ms reads
 * "60.0s", not "1.0m".
 */
#include "widgets/formatters.h"

#include "core/units.h"

namespace fenwa {

QString formatBytes(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    // Dividing by a double keeps the fraction: 1536 bytes give 1.5.
    if (bytes < kMiB) return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes < kGiB) return QString::number(toMb(bytes), 'f', 1) + QStringLiteral(" MB");
    return QString::number(toGb(bytes), 'f', 2) + QStringLiteral(" GB");
}

QString formatDurationMs(qint64 ms) {
    if (ms < 1000) return QString::number(ms) + QStringLiteral("ms");
    if (ms < 60000) return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral("s");
    return QString::number(ms / 60000.0, 'f', 1) + QStringLiteral("m");
}

QString formatElapsedSeconds(qint64 s) {
    if (s < 60) return QString::number(s) + QStringLiteral("s");
    // 65 gives 65 / 60 = 1 and 65 % 60 = 5, padded to "05". Minutes are not split into hours, so
    // 3720 gives 62 and "00".
    return QString::number(s / 60) + QStringLiteral("m ") + QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0')) +
           QStringLiteral("s");
}

QString formatStatMb(double mb) {
    if (mb >= 1024) return QString::number(mb / 1024, 'f', 1) + QStringLiteral(" GB");
    if (mb >= 1) return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
    // Below 1 MB the figure is scaled up instead: 0.5 * 1024 gives 512, without decimals.
    return QString::number(mb * 1024, 'f', 0) + QStringLiteral(" KB");
}

QString formatRowCount(qint64 rows) {
    if (rows < 1000) return QString::number(rows) + QStringLiteral(" rows");
    if (rows < 1000000) return QString::number(rows / 1e3, 'f', 1) + QStringLiteral("K rows");
    return QString::number(rows / 1e6, 'f', 1) + QStringLiteral("M rows");
}

}  // namespace fenwa
