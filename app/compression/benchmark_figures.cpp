/*
 * Turns benchmark rows into the numbers and texts a page shows, and decides whether a dropped file
 * may be benchmarked at all. The functions share no state beyond two constant extension lists.
 * Rows go through benchmarkValues for a view, whose result suits both the bar fractions and the
 * value texts. The savings start from a single ratio, such as that of the best row, and end in the
 * dollar and upload time texts.
 */
#include "compression/benchmark_figures.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "core/format.h"

namespace fenwa {

const QStringList& benchmarkExtensions() {
    static const QStringList ext = {"json", "csv", "tsv", "parquet", "ndjson", "log", "txt", "xml", "sql"};
    return ext;
}

const QStringList& highlightedBenchmarkExtensions() {
    static const QStringList ext = {"json", "csv", "parquet", "ndjson"};
    return ext;
}

std::optional<QString> benchmarkDropRefusal(const QString& path, qint64 sizeBytes,
                                            const std::optional<QString>& runningOperationLabel, bool benchmarkRunning) {
    // A reason that waiting cures comes before the file's own faults, and a running benchmark gets
    // its own sentence even when a label is passed along.
    if (runningOperationLabel && !benchmarkRunning) return *runningOperationLabel + QStringLiteral(" is running — please wait");
    if (benchmarkRunning) return QStringLiteral("Benchmark is running — please wait");
    const QString name = QFileInfo(path).fileName();
    // Only the part after the last dot counts, in lower case: "dump.2.CSV" gives csv. A name
    // without a dot gives an empty extension, which is not in the list.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    if (!benchmarkExtensions().contains(ext)) {
        QStringList firstFive;
        for (int i = 0; i < 5; ++i) firstFive << QLatin1Char('.') + benchmarkExtensions()[i];
        return QLatin1Char('.') + ext +
               QStringLiteral(" files are not supported for benchmarking. Drop a structured data file: ") +
               firstFive.join(QStringLiteral(", ")) + QStringLiteral("…");
    }
    if (sizeBytes > kBenchmarkSizeLimitBytes)
        return QStringLiteral("File is too large for the benchmark demo (limit: 100 MB). Use the Pipeline screen to compress "
                              "large files.");
    return std::nullopt;
}

std::vector<double> benchmarkValues(const std::vector<BenchmarkEntry>& rows, BenchView view) {
    double maxRatio = 0, maxSpeed = 0;
    for (const auto& r : rows) {
        maxRatio = std::max(maxRatio, r.ratio);
        maxSpeed = std::max(maxSpeed, r.throughputMbps);
    }
    if (rows.empty()) maxRatio = maxSpeed = 1;
    std::vector<double> out;
    for (const auto& r : rows) {
        switch (view) {
        case BenchView::ratio: out.push_back(r.ratio); break;
        case BenchView::speed: out.push_back(r.throughputMbps); break;
        // Both parts are shares of the best row: ratio 2 of 4 and 300 of 400 MB/s give 0.5 * 0.6 +
        // 0.75 * 0.4 = 0.6.
        case BenchView::combined:
            // A largest value of 0 (an empty input) contributes 0 instead of dividing by zero.
            out.push_back((maxRatio > 0 ? r.ratio / maxRatio : 0.0) * 0.6 +
                          (maxSpeed > 0 ? r.throughputMbps / maxSpeed : 0.0) * 0.4);
            break;
        }
    }
    return out;
}

std::vector<double> benchmarkBarFractions(const std::vector<double>& values) {
    double max = values.empty() ? 1.0 : *std::max_element(values.begin(), values.end());
    std::vector<double> out;
    for (double v : values) out.push_back(max > 0 ? std::clamp(v / max, 0.0, 1.0) : 0.0);
    return out;
}

QString benchmarkValueText(double value, BenchView view) {
    const QString number = fixed(value, value < 10 ? 2 : 0);
    switch (view) {
    case BenchView::ratio: return number + QStringLiteral("×");
    case BenchView::speed: return number + QStringLiteral(" MB/s");
    case BenchView::combined: return number + QStringLiteral(" score");
    }
    return number;
}

std::optional<size_t> bestBenchmarkRow(const std::vector<BenchmarkEntry>& rows) {
    std::optional<size_t> best;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!best || rows[i].ratio >= rows[*best].ratio) best = i;
    return best;
}

BenchmarkSavings benchmarkSavings(double r) {
    // Written as a negation so that NaN is turned away too.
    if (!(r > 1) || !std::isfinite(r)) return {};
    // The share of bytes no longer stored or sent: ratio 4 gives 0.75, hence $17.66 storage,
    // $69.12 egress and 62914.56 seconds of upload.
    const double s = 1.0 - 1.0 / r;
    BenchmarkSavings out;
    out.storageDollars = s * 23.552;
    out.egressDollars = s * 92.16;
    out.totalDollars = out.storageDollars + out.egressDollars;
    out.uploadSecondsSaved = s * 1024 * 1024 * 8 / 100;
    return out;
}

QString dollarsText(double amount) { return QLatin1Char('$') + fixed(amount, 2); }

QString uploadTimeText(double seconds) {
    // Rounded before the unit is chosen, so 59.6 seconds becomes "1m 0s" and not "60s".
    const qint64 n = std::llround(seconds);
    if (n < 60) return QString::number(n) + QLatin1Char('s');
    if (n < 3600) return QString::number(n / 60) + QStringLiteral("m ") + QString::number(n % 60) + QLatin1Char('s');
    // From an hour on the seconds are cut off, not rounded: 62915 gives "17h 28m", 7259 gives
    // "2h".
    const qint64 h = n / 3600, m = (n % 3600) / 60;
    return m == 0 ? QString::number(h) + QLatin1Char('h') : QString::number(h) + QStringLiteral("h ") + QString::number(m) + QLatin1Char('m');
}

}  // namespace fenwa
