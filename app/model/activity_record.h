#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace fenwa {

// One finished operation as the history shows it and "fenwa_activity.csv" keeps it.
struct ActivityRecord {
    QString operation;  // "compress", "decompress", "convert", "cloud" or "batch"
    QString id;
    qint64 timestamp = 0;  // microseconds since the epoch (UTC)
    QString inputPath;
    QString inputFormat;
    double inputSizeMb = 0;
    QString outputFile;
    QString outputFormat;
    double outputSizeMb = 0;
    double ratio = 0;
    std::optional<QString> conversionOp;  // label of the conversion kind
    std::optional<qint64> rows;
    std::optional<qint64> columns;
    double durationS = 0;
    std::optional<double> throughputMbps;
    std::optional<QStringList> pipelineSteps;
    bool isBatch = false;
    QString source = QStringLiteral("manual");  // "manual" or "watch"
    std::optional<QString> watchFolderId;
    std::optional<QString> watchFolderName;

    // The timestamp as stored: UTC, milliseconds (plus microseconds when not zero), "Z".
    QString timestampText() const;

    bool operator==(const ActivityRecord&) const = default;
};

// A fresh id: the current UTC time as ISO-8601 text, "_" and a per-process counter (first "_1").
QString newActivityId();

// The 19 column names of the activity file, comma-separated, without line end.
QString activityCsvHeader();
// The record's 19 cells, quoted where needed, without line end.
QString activityCsvLine(const ActivityRecord& record);
// A record from one parsed row, or none when the row cannot be read.
std::optional<ActivityRecord> activityFromCells(const std::vector<QStringView>& cells);

// Calls onRow with the cells of each row of a CSV text: "," separated, '"' quoted with "" inside,
// LF, CR LF or CR line ends. The views are valid during the call only.
void forEachCsvRow(QStringView text, const std::function<void(const std::vector<QStringView>&)>& onRow);
// A cell as written: quoted when it holds a comma, LF, CR or quote, or starts or ends with a space.
QString csvCell(const QString& value);

}  // namespace fenwa
