#pragma once

#include <QString>

#include <chrono>

#include "model/enums.h"

namespace fenwa {

// How a service writes its output: kept (whole, synced to disk and renamed into place), or a
// working copy that is deleted after use (written in place and never synced).
enum class OutputUse { kept, workingCopy };

// One finished compression, a single frame or a chunked container.
struct CompressionResult {
    QString inputPath;
    QString outputPath;
    qint64 inputBytes = 0;
    qint64 compressedBytes = 0;  // frames only for a container
    std::chrono::microseconds elapsed{0};
    FileFormat format = FileFormat::unknown;
    // Where the output waits for its proof when it is staged (verifyRoundTrip moves it to
    // outputPath); empty when it was written straight to outputPath.
    QString stagedPath;

    bool operator==(const CompressionResult&) const = default;

    // inputBytes / compressedBytes; 1.0 when compressedBytes is below 1.
    double ratio() const;
    // inputBytes in MiB per elapsed second; 0 when no time elapsed.
    double throughputMbps() const;
    // "CompressionResult(10.0 MB → 1.0 MB, 10.00×, 5 MB/s)"
    QString toString() const;
};

// One finished decompression, a single frame or a chunked container.
struct DecompressionResult {
    QString inputPath;
    QString outputPath;
    qint64 compressedBytes = 0;    // size of the compressed file read
    qint64 decompressedBytes = 0;  // bytes written
    std::chrono::microseconds elapsed{0};
    bool operator==(const DecompressionResult&) const = default;
};

}  // namespace fenwa
