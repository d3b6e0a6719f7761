#pragma once

#include <QString>
#include <QtGlobal>

namespace fenwa {

// "512 B", "1.5 KB", "3.2 MB", "5.00 GB".
QString formatBytes(qint64 bytes);
// "850ms", "12.4s", "2.5m".
QString formatDurationMs(qint64 ms);
// Elapsed whole seconds: "42s", "1m 05s", "62m 00s".
QString formatElapsedSeconds(qint64 seconds);
// A figure in MB: "512 KB", "1.0 MB", "1.5 GB".
QString formatStatMb(double mb);
// A row count: "999 rows", "1.0K rows", "1000.0K rows", "2.5M rows".
QString formatRowCount(qint64 rows);

}  // namespace fenwa
