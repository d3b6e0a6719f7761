#include "model/activity_record.h"

#include <atomic>
#include <vector>

#include "core/format.h"
#include "core/time.h"
#include "model/json_util.h"

namespace fenwa {

QString ActivityRecord::timestampText() const { return isoUtcText(timestamp); }

QString newActivityId() {
    static std::atomic<qint64> counter{0};
    const qint64 n = ++counter;
    return isoUtcText(nowMicros()) + QLatin1Char('_') + QString::number(n);
}

QString activityCsvHeader() {
    return QStringLiteral(
        "timestamp,operation,input_path,input_format,input_size_mb,output_file,output_format,output_size_mb,ratio,"
        "conversion_op,rows,columns,duration_s,throughput_mbps,pipeline_steps,is_batch,source,watch_folder_id,"
        "watch_folder_name");
}

QString csvCell(const QString& value) {
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('\n')) ||
                       value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('"')) ||
                       value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
    if (!quote) return value;
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : value) {
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString activityCsvLine(const ActivityRecord& r) {
    const QString cells[] = {
        r.timestampText(),
        r.operation,
        r.inputPath,
        r.inputFormat,
        fixed(r.inputSizeMb, 3),
        r.outputFile,
        r.outputFormat,
        fixed(r.outputSizeMb, 3),
        fixed(r.ratio, 2),
        r.conversionOp.value_or(QString()),
        r.rows ? QString::number(*r.rows) : QString(),
        r.columns ? QString::number(*r.columns) : QString(),
        fixed(r.durationS, 3),
        r.throughputMbps ? fixed(*r.throughputMbps, 1) : QString(),
        r.pipelineSteps ? r.pipelineSteps->join(QLatin1Char(',')) : QString(),
        r.isBatch ? QStringLiteral("1") : QStringLiteral("0"),
        r.source,
        r.watchFolderId.value_or(QString()),
        r.watchFolderName.value_or(QString()),
    };
    QString line;
    for (int i = 0; i < 19; ++i) {
        if (i) line += QLatin1Char(',');
        line += csvCell(cells[i]);
    }
    return line;
}

namespace {
std::optional<double> number(const QString& cell) {
    bool ok = false;
    const double v = cell.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}
std::optional<qint64> integerOrNone(const QString& cell) {
    bool ok = false;
    const qint64 v = cell.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}
std::optional<QString> textOrNone(const QString& cell) { return cell.isEmpty() ? std::nullopt : std::optional<QString>(cell); }
}  // namespace

std::optional<ActivityRecord> activityFromCells(const QStringList& c) {
    if (c.size() < 14) return std::nullopt;
    ActivityRecord r;
    const auto ts = parseIsoMicros(c[0]);
    const auto inMb = number(c[4]);
    const auto outMb = number(c[7]);
    const auto ratio = number(c[8]);
    const auto duration = number(c[12]);
    if (!ts || !inMb || !outMb || !ratio || !duration) return std::nullopt;
    r.id = c[0];
    r.timestamp = *ts;
    r.operation = c[1];
    r.inputPath = c[2];
    r.inputFormat = c[3];
    r.inputSizeMb = *inMb;
    r.outputFile = c[5];
    r.outputFormat = c[6];
    r.outputSizeMb = *outMb;
    r.ratio = *ratio;
    r.conversionOp = textOrNone(c[9]);
    r.rows = c[10].isEmpty() ? std::nullopt : integerOrNone(c[10]);
    r.columns = c[11].isEmpty() ? std::nullopt : integerOrNone(c[11]);
    r.durationS = *duration;
    r.throughputMbps = c[13].isEmpty() ? std::nullopt : number(c[13]);
    if (c.size() > 14 && !c[14].isEmpty()) r.pipelineSteps = c[14].split(QLatin1Char(','));
    if (c.size() > 15) r.isBatch = c[15] == QLatin1String("1");
    if (c.size() > 16) r.source = c[16];
    if (c.size() > 17) r.watchFolderId = textOrNone(c[17]);
    if (c.size() > 18) r.watchFolderName = textOrNone(c[18]);
    return r;
}

std::vector<QStringList> parseCsvRows(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool inQuotes = false;
    bool rowStarted = false;
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    auto endRow = [&] {
        row.append(cell);
        cell.clear();
        rows.push_back(std::move(row));
        row = QStringList();
        rowStarted = false;
    };
    while (p < end) {
        const QChar ch = *p++;
        if (inQuotes) {
            if (ch == QLatin1Char('"')) {
                if (p < end && *p == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    ++p;
                } else {
                    inQuotes = false;
                }
            } else {
                cell += ch;
            }
            continue;
        }
        if (ch == QLatin1Char(',')) {
            row.append(cell);
            cell.clear();
            rowStarted = true;
        } else if (ch == QLatin1Char('\n')) {
            endRow();
        } else if (ch == QLatin1Char('\r')) {
            if (p < end && *p == QLatin1Char('\n')) ++p;
            endRow();
        } else if (ch == QLatin1Char('"') && cell.isEmpty()) {
            inQuotes = true;
            rowStarted = true;
        } else {
            cell += ch;
            rowStarted = true;
        }
    }
    if (rowStarted || !cell.isEmpty()) endRow();
    return rows;
}

}  // namespace fenwa
