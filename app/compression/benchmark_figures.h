#pragma once

// What the About page derives from a benchmark: which dropped files it takes, the value of each
// row in each view, the best row and the savings estimate on one terabyte.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "compression/benchmark_results.h"
#include "core/units.h"
#include "model/enums.h"

namespace fenwa {

inline constexpr qint64 kBenchmarkSizeLimitBytes = 100 * kMiB;

// Extensions the About page accepts, in order, and those whose chips are tinted.
const QStringList& benchmarkExtensions();
const QStringList& highlightedBenchmarkExtensions();

// What the page does with a dropped or picked file: nullopt = start, else the floating message.
// A file dropped while a benchmark runs is refused too, so it never mixes into the running result.
std::optional<QString> benchmarkDropRefusal(const QString& path, qint64 sizeBytes,
                                            const std::optional<QString>& runningOperationLabel, bool benchmarkRunning);

// Shown value of each row in a view (ratio, throughput or the combined score).
std::vector<double> benchmarkValues(const std::vector<BenchmarkEntry>& rows, BenchView view);
// value / max over the shown values, within 0..1 (0 when the max is not above 0).
std::vector<double> benchmarkBarFractions(const std::vector<double>& values);
// "4.27×", "12×", "350 MB/s", "1.00 score"
QString benchmarkValueText(double value, BenchView view);
// Index of the row with the highest ratio (the later one on ties); none for no rows.
std::optional<size_t> bestBenchmarkRow(const std::vector<BenchmarkEntry>& rows);

struct BenchmarkSavings {
    double storageDollars = 0;
    double egressDollars = 0;
    double totalDollars = 0;
    double uploadSecondsSaved = 0;
};
// Savings on one terabyte for the best ratio r; all zero unless r > 1.
BenchmarkSavings benchmarkSavings(double bestRatio);
QString dollarsText(double amount);            // "$17.66"
QString uploadTimeText(double seconds);        // "45s", "3m 5s", "17h 28m", "2h"

}  // namespace fenwa
