/*
 * Runs one compression or decompression on a background worker and resumes the calling coroutine
 * with its outcome. While a compression waits, a timer feeds the progress callback with estimates
 * computed from input size and elapsed ticks, not from the worker. The timer is the object's one
 * piece of per-run state, so a second compression would replace the first one's ticker.
 * Decompression uses no timer and reports once, at the end.
 */
#include "compression/compression_service.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

#include "compression/file_io.h"
#include "compression/native_jobs.h"
#include "core/units.h"
#include "core/worker.h"
#include "core/errors.h"
#include "formats/detection/format_detection.h"

namespace fenwa {

CompressionService::CompressionService(QString libraryPath) : libraryPath_(std::move(libraryPath)) {}

// Defined here because the header only forward-declares QTimer, and deleting the ticker needs the
// complete type.
CompressionService::~CompressionService() = default;

double CompressionService::estimatedProgress(qint64 sizeBytes, qint64 elapsedMs) {
    // For 157,286,400 bytes the assumed time is 1000 ms: after 150 ms x is 0.15 and the estimate
    // 0.5, after 1000 ms about 0.87.
    const double estimateMs = double(sizeBytes) / kAssumedBytesPerSecond * 1000.0;
    const double x = double(elapsedMs) / estimateMs;
    const double p = x / (0.15 + x);
    // Negated because comparisons with NaN are false, so a plain p > 0.99 would let NaN through.
    if (!(p <= 0.99)) return 0.99;  // also the value of inf / inf for an empty input
    return p < 0.0 ? 0.0 : p;
}

void CompressionService::startTicker(qint64 sizeBytes, ProgressCallback onProgress) {
    stopTicker();
    if (!onProgress) return;
    ticker_ = std::make_unique<QTimer>();
    ticker_->setInterval(kTickerPeriodMs);
    // Counts ticks rather than reading a clock, so late ticks make the estimate lag.
    auto elapsedMs = std::make_shared<qint64>(0);
    QObject::connect(ticker_.get(), &QTimer::timeout, [sizeBytes, elapsedMs, onProgress = std::move(onProgress)] {
        *elapsedMs += kTickerPeriodMs;
        onProgress(estimatedProgress(sizeBytes, *elapsedMs), 0.0);
    });
    ticker_->start();
}

void CompressionService::stopTicker() {
    if (ticker_) {
        ticker_->stop();
        ticker_.reset();
    }
}

QCoro::Task<CompressionResult> CompressionService::compress(QString inputPath, QString outputPath,
                                                            ProgressCallback onProgress,
                                                            std::optional<QString> compressorPath, OutputUse use) {
    const qint64 size = fileLength(inputPath);
    if (size > kFrameLimitBytes) throw FileTooLargeException(size, kFrameLimitBytes);
    const FileFormat format = co_await detectFileFormat(inputPath);

    // Started after format detection, so elapsed covers the worker's job but not the detection.
    QElapsedTimer stopwatch;
    stopwatch.start();
    startTicker(size, onProgress);
    NativeJobRequest request{inputPath, outputPath, libraryPath_, std::move(compressorPath)};
    request.use = use;
    NativeCompressOutcome outcome;
    try {
        auto job = [request] { return compressInWorker(request); };
        auto compressing = runOnWorker(std::move(job));
        outcome = co_await compressing;
    } catch (...) {
        // Without this the ticker would go on reporting estimates after the failure.
        stopTicker();
        throw;
    }
    // Stopped before the final report, so no estimate of at most 0.99 can follow the 1.0.
    stopTicker();
    const auto elapsed = std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000);
    if (onProgress) onProgress(1.0, outcome.throughputMbps);
    co_return CompressionResult{inputPath, outputPath, size, outcome.compressedBytes, elapsed, format, QString()};
}

QCoro::Task<DecompressionResult> CompressionService::decompress(QString inputPath, QString outputPath,
                                                                ProgressCallback onProgress, OutputUse use) {
    NativeJobRequest request{inputPath, outputPath, libraryPath_, std::nullopt};
    request.use = use;
    auto job = [request] { return decompressInWorker(request); };
    auto decompressing = runOnWorker(std::move(job));
    // A failure leaves through this await, so 1.0 is reported only on success.
    DecompressionResult result = co_await decompressing;
    if (onProgress) onProgress(1.0, 0.0);
    co_return result;
}

}  // namespace fenwa
