#pragma once
// The bridge jobs that run on background workers. Each opens the bridge by the request's
// libraryPath, binds it, allocates its native buffers and frees them on every path. They block:
// call them through runOnWorker (core/worker.h), never on the main thread.

#include <QString>

#include <optional>

#include "compression/compression_result.h"

namespace fenwa {

// The one message sent to a worker; plain values only.
struct NativeJobRequest {
    QString inputPath;
    QString outputPath;
    QString libraryPath;
    std::optional<QString> compressorPath;  // a ".zl-compressor" file; compression only
    // The part of the input to use: inputLength bytes from inputOffset; -1 is the whole file.
    // A part that runs past the end of the input raises FormatException "Unexpected EOF: ...".
    qint64 inputOffset = 0;
    qint64 inputLength = -1;
    // Decompression: append the bytes to outputPath (created when missing) instead of replacing it.
    bool appendOutput = false;
    // A working copy is written straight to outputPath without a sync; a kept output lands whole.
    OutputUse use = OutputUse::kept;
};

// Reply of a compression job.
struct NativeCompressOutcome {
    qint64 compressedBytes = 0;  // size of the frame written
    double throughputMbps = 0.0; // input MiB per second of the job; 0 when no time elapsed
};

// Compresses the input (or its part) into one frame written as the whole of outputPath.
// Throws CompressionException ("OpenZL compression failed: ...", "Short read on ..."),
// FormatException for a short part, file-system and library errors.
NativeCompressOutcome compressInWorker(const NativeJobRequest& request);

// Decompresses one frame (the whole input or its part) into outputPath. Throws
// CompressionException for a bad header, an implausible size or a native failure.
DecompressionResult decompressInWorker(const NativeJobRequest& request);

}  // namespace fenwa
