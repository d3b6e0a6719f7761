#pragma once

// Benchmarks OpenZL (through CompressionService) against the external gzip, zstd and lz4
// programs on one file, one compressor after another. Outputs go to a private temporary folder
// ("fenwa_bench_" prefix) that is removed after the run.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

#include "compression/benchmark_results.h"

namespace fenwa {

class BenchmarkEngine {
public:
    static constexpr int kToolTimeoutMs = 120000;

    explicit BenchmarkEngine(QString libraryPath) : libraryPath_(std::move(libraryPath)) {}

    // Fails only when the input's size cannot be read.
    QCoro::Task<BenchmarkResults> run(QString inputPath);
    QCoro::Task<std::optional<BenchmarkEntry>> runOpenZl(QString inputPath, QString tempDir);
    // tool: "gzip", "zstd" or "lz4"; a tool that cannot start, fails or times out gives none.
    QCoro::Task<std::optional<BenchmarkEntry>> runExternalTool(QString inputPath, qint64 inputSize, QString tool,
                                                               QString tempDir);

    // Shorter limit for tests.
    void setToolTimeoutMs(int ms) { toolTimeoutMs_ = ms; }
    // Sees each compressed output (tool name, path) just before it is deleted.
    void setOutputInspector(std::function<void(const QString&, const QString&)> inspector) {
        inspector_ = std::move(inspector);
    }

private:
    QString libraryPath_;
    int toolTimeoutMs_ = kToolTimeoutMs;
    std::function<void(const QString&, const QString&)> inspector_;
};

}  // namespace fenwa
