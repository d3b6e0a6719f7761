#pragma once
// Single OpenZL frames: one file to one ".zl" frame and back.
//
//   CompressionService service(nativeLibraryPath());
//   CompressionResult r = co_await service.compress(input, output, onProgress);
//
// Each call runs its native work on a new background worker and completes on the calling
// thread, which stays responsive. Inputs above kFrameLimitBytes (524,288,000) fail with
// FileTooLargeException before anything starts; larger files go through ChunkedArchiveService.
// Outputs land by temporary file and rename: a failed call leaves nothing under the output path.
// The object must outlive its calls; it runs one progress ticker at a time, so callers use one
// object per run (or call it strictly one call after another).

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "compression/compression_result.h"
#include "core/units.h"

class QTimer;

namespace fenwa {

// (progress 0..1, throughput in MB/s)
using ProgressCallback = std::function<void(double progress, double throughputMbps)>;

class CompressionService {
public:
    static constexpr int kTickerPeriodMs = 100;
    static constexpr double kAssumedBytesPerSecond = 150.0 * kMiB;

    explicit CompressionService(QString libraryPath);
    ~CompressionService();
    CompressionService(const CompressionService&) = delete;
    CompressionService& operator=(const CompressionService&) = delete;

    const QString& libraryPath() const { return libraryPath_; }

    // One frame from inputPath to outputPath. With onProgress: an estimate every 100 ms while
    // the worker runs (throughput 0.0), then once (1.0, the worker's throughput). compressorPath
    // names a ".zl-compressor" file; the bridge falls back to plain compression when it cannot
    // use it. A working copy (use) is written in place without a sync. Throws
    // FileTooLargeException, CompressionException, file-system errors.
    QCoro::Task<CompressionResult> compress(QString inputPath, QString outputPath, ProgressCallback onProgress = {},
                                            std::optional<QString> compressorPath = std::nullopt,
                                            OutputUse use = OutputUse::kept);

    // One frame back to a file. With onProgress: once (1.0, 0.0) after success. A working copy
    // (use) is written in place without a sync.
    // Throws CompressionException for anything wrong with the frame, file-system errors.
    QCoro::Task<DecompressionResult> decompress(QString inputPath, QString outputPath, ProgressCallback onProgress = {},
                                                OutputUse use = OutputUse::kept);

    // The estimate shown after elapsedMs of a compression of sizeBytes: x / (0.15 + x) with
    // x = elapsed / assumed time, clamped to 0..0.99 (an empty input reads 0.99).
    static double estimatedProgress(qint64 sizeBytes, qint64 elapsedMs);

private:
    void startTicker(qint64 sizeBytes, ProgressCallback onProgress);
    void stopTicker();

    QString libraryPath_;
    std::unique_ptr<QTimer> ticker_;
};

}  // namespace fenwa
