/*
 * Turns activity records into CSV lines and back. For writing, activityCsvLine() formats the
 * fields and passes each one through csvCell() for quoting. For reading, forEachCsvRow() cuts the
 * text into cells, and activityFromCells() builds a record from one such row or rejects it when a
 * required cell does not parse. Cells are views into the text, so a record copies what it keeps.
 * The header, the writer and the reader rely on the same column order and must change together.
 */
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
    // The atomic counter gives concurrent calls different numbers, so two ids made in the same
    // microsecond still differ.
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
    // A lone CR counts as well, because forEachCsvRow() ends a row there just as it does at LF.
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('\n')) ||
                       value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('"')) ||
                       value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
    if (!quote) return value;
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : value) {
        // An inner quote is doubled so the reader does not take it for the closing one: a"b is
        // written as "a""b".
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString activityCsvLine(const ActivityRecord& r) {
    // An absent optional becomes an empty cell, which activityFromCells() reads as no value; an
    // optional that holds empty text therefore also comes back absent.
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
    // The bound must equal the number of entries in the array: a larger one reads past its end, a
    // smaller one drops the last columns.
    for (int i = 0; i < 19; ++i) {
        if (i) line += QLatin1Char(',');
        line += csvCell(cells[i]);
    }
    return line;
}

namespace {
std::optional<double> number(QStringView cell) {
    bool ok = false;
    const double v = cell.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}
std::optional<qint64> integerOrNone(QStringView cell) {
    bool ok = false;
    const qint64 v = cell.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}
std::optional<QString> textOrNone(QStringView cell) {
    return cell.isEmpty() ? std::nullopt : std::optional<QString>(cell.toString());
}
}  // namespace

namespace {
// The stored form "YYYY-MM-DDTHH:MM:SS.mmm[uuu]Z" without a regular expression; anything else
// goes through the general reader.
std::optional<qint64> storedTimestamp(QStringView text) {
    const qsizetype n = text.size();
    // The length is tested first, so an empty cell never reaches text[n - 1] and the fixed
    // positions used below lie inside the text.
    if ((n != 24 && n != 27) || text[n - 1] != QLatin1Char('Z')) return parseIsoMicros(text.toString());
    const QChar* s = text.data();
    auto digits = [&](int at, int count, int& out) {
        out = 0;
        for (int i = at; i < at + count; ++i) {
            // isDigit() also accepts digits of other scripts; their codes lie above '9' and would
            // give wrong values when '0' is subtracted.
            if (!s[i].isDigit() || s[i].unicode() > '9') return false;
            out = out * 10 + (s[i].unicode() - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, sec, ms, us = 0;
    const bool shape = s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-') && s[10] == QLatin1Char('T') &&
                       s[13] == QLatin1Char(':') && s[16] == QLatin1Char(':') && s[19] == QLatin1Char('.');
    if (!shape || !digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi) ||
        !digits(17, 2, sec) || !digits(20, 3, ms) || (n == 27 && !digits(23, 3, us)))
        return parseIsoMicros(text.toString());
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // A well-formed text with an impossible date gives none without trying the general reader:
    // 2023-02-29 fails, while 2024-02-29 passes through the extra leap day.
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] + (mo == 2 && leap ? 1 : 0) || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    // Days since 1970-01-01 of a proleptic Gregorian date.
    const int yy = y - (mo <= 2);
    // Subtracting 399 makes the division round down for negative years: yy = -1 gives era -1 and
    // yoe 399.
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 days = qint64(era) * 146097 + doe - 719468;
    // days is 64 bits wide, which keeps the whole sum from overflowing int. The 24-character form
    // leaves us at 0.
    return ((days * 86400 + h * 3600 + mi * 60 + sec) * 1000 + ms) * 1000 + us;
}
}  // namespace

std::optional<ActivityRecord> activityFromCells(const std::vector<QStringView>& c) {
    // Cells 0 to 13 are read without another size check. The later ones are optional, and a
    // shorter row keeps the struct's defaults for them.
    if (c.size() < 14) return std::nullopt;
    ActivityRecord r;
    const auto ts = storedTimestamp(c[0]);
    const auto inMb = number(c[4]);
    const auto outMb = number(c[7]);
    const auto ratio = number(c[8]);
    const auto duration = number(c[12]);
    if (!ts || !inMb || !outMb || !ratio || !duration) return std::nullopt;
    // The line has no id column, so a record read back is identified by its timestamp cell exactly
    // as written.
    r.id = c[0].toString();
    r.timestamp = *ts;
    r.operation = c[1].toString();
    r.inputPath = c[2].toString();
    r.inputFormat = c[3].toString();
    r.inputSizeMb = *inMb;
    r.outputFile = c[5].toString();
    r.outputFormat = c[6].toString();
    r.outputSizeMb = *outMb;
    r.ratio = *ratio;
    r.conversionOp = textOrNone(c[9]);
    r.rows = c[10].isEmpty() ? std::nullopt : integerOrNone(c[10]);
    r.columns = c[11].isEmpty() ? std::nullopt : integerOrNone(c[11]);
    r.durationS = *duration;
    r.throughputMbps = c[13].isEmpty() ? std::nullopt : number(c[13]);
    // Several steps share one quoted cell, so they can be split at commas only after the row
    // itself has been cut.
    if (c.size() > 14 && !c[14].isEmpty()) r.pipelineSteps = c[14].toString().split(QLatin1Char(','));
    if (c.size() > 15) r.isBatch = c[15] == QLatin1String("1");
    if (c.size() > 16) r.source = c[16].toString();
    if (c.size() > 17) r.watchFolderId = textOrNone(c[17]);
    if (c.size() > 18) r.watchFolderName = textOrNone(c[18]);
    return r;
}

void forEachCsvRow(QStringView text, const std::function<void(const std::vector<QStringView>&)>& onRow) {
    std::vector<QStringView> row;
    std::vector<QString> unescaped;  // cells that held "" (the views point into their text)
    const QChar* p = text.data();
    const QChar* const end = p + text.size();
    // Quotes do not stop this scan, so a quote in the middle of an unquoted cell is ordinary text.
    auto plainEnd = [&](const QChar* from) {
        while (from < end && *from != QLatin1Char(',') && *from != QLatin1Char('\n') && *from != QLatin1Char('\r')) ++from;
        return from;
    };
    // Clearing unescaped frees the text some views point into, so this must follow the callback.
    auto finishRow = [&] {
        onRow(row);
        row.clear();
        unescaped.clear();
    };
    while (p < end) {
        if (*p == QLatin1Char('"')) {
            const QChar* start = ++p;
            const QChar* q = start;
            while (q < end && *q != QLatin1Char('"')) ++q;
            // A quote that is never closed takes the rest of the text, line ends included, as its
            // cell.
            const QChar* afterQuote = q < end ? q + 1 : end;
            // For "a""b"c the first part is a, the loop adds a quote and b, and the trailing c is
            // joined on, giving a"bc. Other quoted cells need no copy.
            if ((afterQuote < end && *afterQuote == QLatin1Char('"')) || plainEnd(afterQuote) != afterQuote) {
                // Doubled quotes or text after the closing quote: build the cell.
                QString cell(start, q - start);
                p = afterQuote;
                while (p < end && *p == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    start = p + 1;
                    q = start;
                    while (q < end && *q != QLatin1Char('"')) ++q;
                    cell.append(start, q - start);
                    p = q < end ? q + 1 : end;
                }
                const QChar* rest = plainEnd(p);
                cell.append(p, rest - p);
                p = rest;
                // When the vector grows, the strings are moved and keep their character buffers,
                // so views taken earlier stay valid.
                unescaped.push_back(std::move(cell));
                row.emplace_back(unescaped.back());
            } else {
                row.emplace_back(start, q - start);
                p = afterQuote;
            }
        } else {
            const QChar* stop = plainEnd(p);
            row.emplace_back(p, stop - p);
            p = stop;
        }
        if (p >= end) break;
        if (*p == QLatin1Char(',')) {
            ++p;
            // A comma that ends the text still opens an empty last cell: "a," gives two cells.
            if (p >= end) row.emplace_back();
            continue;
        }
        p += (*p == QLatin1Char('\r') && p + 1 < end && p[1] == QLatin1Char('\n')) ? 2 : 1;
        finishRow();
    }
    // Hands over a last row without a line end; after a line end the row is already empty, so no
    // extra one is reported.
    if (!row.empty()) finishRow();
}

}  // namespace fenwa
