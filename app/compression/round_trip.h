#pragma once
// Proof of a compression: the output is decompressed again into a private "fenwa_verify_"
// folder of the temporary folder and its SHA-256 compared with the input's. The folder is
// removed on every outcome.
//
//   auto hashing = sha256OfFile(input);                       // alongside the compression
//   CompressionResult r = co_await compressWithAutoChunking(...);   // staged
//   co_await verifyRoundTrip(chunked, r, frames, size, co_await hashing);  // lands r, or raises

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

#include "compression/chunked_archive_service.h"
#include "compression/compression_result.h"
#include "compression/compression_service.h"
#include "core/errors.h"

namespace fenwa {

// The temporary folder filled up while the decompressed copy was written; the message names the
// folder. Text form "Exception: " + message.
class TempFolderFullException : public Exception {
public:
    using Exception::Exception;
};

// The integrity sentence raised (as a plain Exception) by verifyRoundTrip.
QString integrityFailureMessage();

// Lower-case hexadecimal SHA-256 of the file, read in 4 MiB blocks on a worker.
QCoro::Task<QString> sha256OfFile(QString path);

// (input path, output path) -> awaitable decompression
using Decompression = std::function<QCoro::Task<void>(QString inputPath, QString outputPath)>;

// Decompresses into the verification folder and compares digests. A missing path (the
// compressed file gone) gives false; any other error is raised after the folder is removed, a
// full temporary folder as TempFolderFullException.
QCoro::Task<bool> verifyByDecompressing(QString compressedPath, Decompression decompress, QString expectedDigest);

// A frame: false also for every CompressionException of the frame reader.
QCoro::Task<bool> verifySingleFrame(CompressionService& frames, QString compressedPath, QString expectedDigest);

// A container: false also for ChunkingException, CompressionException and format errors.
QCoro::Task<bool> verifyChunkedArchive(ChunkedArchiveService& chunked, QString compressedPath, QString expectedDigest);

// Verifies the output (result.stagedPath when staged, else result.outputPath) as a frame when
// inputBytes is at most 524,288,000, else as a container. A proven staged output is then renamed
// to result.outputPath. On any failure the output is deleted (a file at result.outputPath other
// than the output stays) and the error raised; a mismatch raises Exception(integrityFailureMessage()).
QCoro::Task<void> verifyRoundTrip(ChunkedArchiveService& chunked, CompressionResult result, CompressionService& frames,
                                  qint64 inputBytes, QString expectedDigest);

}  // namespace fenwa
