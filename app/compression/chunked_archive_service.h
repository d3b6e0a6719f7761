#pragma once
// Files above the single-frame limit: cut into 400 MiB chunks, one frame per chunk, stored in a
// ".czl" container (compression/czl_archive.h).
//
//   ChunkedArchiveService chunked(nativeLibraryPath());
//   CompressionResult r = co_await chunked.compressChunked(input, output, onProgress);
//
// Chunks run strictly one after another, each on its own worker, so native memory stays bounded
// by one chunk (about 3 x 400 MiB for compression, one frame plus its chunk for decompression).
// Each chunk is read straight from its range of the input (or container); outputs land by
// rename only. The object must outlive its calls.

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

#include "compression/compression_result.h"
#include "compression/compression_service.h"
#include "core/units.h"

namespace fenwa {

class ChunkedArchiveService {
public:
    static constexpr qint64 kChunkBytes = 400 * kMiB;

    // chunkBytes other than kChunkBytes is for tests.
    explicit ChunkedArchiveService(QString libraryPath, qint64 chunkBytes = kChunkBytes);

    const QString& libraryPath() const { return libraryPath_; }
    qint64 chunkBytes() const { return chunkBytes_; }

    // The input as a container at outputPath. onProgress gets ((j + 1) / n, 0.0) after chunk j.
    // A chunk that fails raises ChunkingException "Compression failed on chunk j of n: <error>";
    // an input that shrinks meanwhile raises FormatException "Unexpected EOF: ...". The
    // result's compressedBytes counts the frames only, not the header. Temporary frames live in
    // a "fenwa_chunks_" folder of the temporary folder, removed on every outcome.
    QCoro::Task<CompressionResult> compressChunked(QString inputPath, QString outputPath,
                                                   ProgressCallback onProgress = {});

    // A container back to a file. A kept output is joined under a staging name beside outputPath
    // (StagedOutput, core/staged_output.h), synced and renamed over outputPath at the end; every
    // other way out removes it, and errors name outputPath. A working copy is written to outputPath in
    // place without a sync. onProgress as above. Header defects and truncation raise
    // FormatException; a bad frame raises CompressionException.
    QCoro::Task<DecompressionResult> decompress(QString inputPath, QString outputPath, ProgressCallback onProgress = {},
                                                OutputUse use = OutputUse::kept);

private:
    QString libraryPath_;
    qint64 chunkBytes_;
};

// Above the single-frame limit: a container for outputFolder/<input name>.czl (no compressor);
// otherwise a frame for outputFolder/<input name>.zl with the compressor, if any. The output is
// staged: it waits under result.stagedPath, a hidden name beside result.outputPath, and a file
// already at outputPath stays untouched until verifyRoundTrip (compression/round_trip.h) proves
// and lands the new one. A caller that does not go on to verify removes result.stagedPath. A
// failure leaves nothing staged.
QCoro::Task<CompressionResult> compressWithAutoChunking(ChunkedArchiveService& chunked, CompressionService& frames,
                                                        qint64 sizeBytes, QString outputFolder,
                                                        std::optional<QString> compressorPath, QString inputPath);

// A container (recognised by its content, not its name) or else a single frame, back to outputPath.
QCoro::Task<DecompressionResult> decompressFrameOrArchive(QString libraryPath, QString inputPath, QString outputPath,
                                                          ProgressCallback onProgress);

}  // namespace fenwa
