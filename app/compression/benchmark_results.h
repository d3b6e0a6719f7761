#pragma once

#include <QString>

#include <vector>

namespace fenwa {

// One compressor's row of a benchmark.
struct BenchmarkEntry {
    QString name;  // "Fenwa (OpenZL)", "gzip", "zstd", "lz4"
    double ratio = 0.0;
    double throughputMbps = 0.0;
    bool operator==(const BenchmarkEntry&) const = default;
};

struct BenchmarkResults {
    std::vector<BenchmarkEntry> entries;  // OpenZL, gzip, zstd, lz4 among those that succeeded
    bool operator==(const BenchmarkResults&) const = default;
};

}  // namespace fenwa
