/*
 * Cuts an input into fixed-size ranges, compresses each into its own frame and joins the frames
 * into one container; restoring appends the decompressed ranges in order. The heavy steps run on
 * workers while the coroutine awaits them one by one, so a range starts only once the one before
 * is finished. Two free functions choose between container and single frame, by size when
 * compressing and by content when restoring. Where an output is staged, a failure leaves a file
 * already under the final name as it was.
 */
#include "compression/chunked_archive_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "compression/czl_archive.h"
#include "compression/file_io.h"
#include "compression/native_jobs.h"
#include "compression/temp_folder.h"
#include "core/units.h"
#include "core/worker.h"
#include "core/owned_files.h"
#include "core/staged_output.h"
#include "core/errors.h"
#include "formats/detection/format_detection.h"

namespace fenwa {

ChunkedArchiveService::ChunkedArchiveService(QString libraryPath, qint64 chunkBytes)
    : libraryPath_(std::move(libraryPath)), chunkBytes_(chunkBytes) {}

QCoro::Task<CompressionResult> ChunkedArchiveService::compressChunked(QString inputPath, QString outputPath,
                                                                      ProgressCallback onProgress) {
    const qint64 size = fileLength(inputPath);
    const FileFormat format = co_await detectFileFormat(inputPath);
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Rounded up: 1000 MiB in 400 MiB chunks gives 3, the last of 200 MiB. An empty input gives 0
    // chunks and so a container without frames.
    const qint64 n = (size + chunkBytes_ - 1) / chunkBytes_;
    // Refused before the working folder exists, so nothing needs removing.
    if (n > qint64(kCzlMaxChunks)) {
        throw ArgumentError(QStringLiteral("Too many chunks (") + QString::number(n) +
                            QStringLiteral("); .czl format supports at most ") + QString::number(kCzlMaxChunks) +
                            QLatin1Char('.'));
    }

    const QString folder = createWorkingFolder(QStringLiteral("fenwa_chunks_"));
    qint64 total = 0;
    // A handler cannot co_await, so the failure is kept here and rethrown once the folder has been
    // removed.
    std::exception_ptr failure;
    try {
        QStringList frames;
        QList<qint64> sizes;
        for (qint64 j = 0; j < n; ++j) {
            NativeJobRequest request{inputPath, folder + QStringLiteral("/chunk_") + QString::number(j) + QStringLiteral(".zl"),
                                     libraryPath_, std::nullopt};
            request.inputOffset = j * chunkBytes_;
            request.inputLength = std::min(chunkBytes_, size - j * chunkBytes_);
            request.use = OutputUse::workingCopy;  // copied into the container, then deleted
            NativeCompressOutcome outcome;
            try {
                auto job = [request] { return compressInWorker(request); };
                auto compressing = runOnWorker(std::move(job));
                outcome = co_await compressing;
            } catch (const FormatException&) {
                throw;  // the input ended before this chunk's range: not a failure of the chunk
            } catch (const std::exception& e) {
                throw ChunkingException(QStringLiteral("Compression failed on chunk ") + QString::number(j + 1) +
                                        QStringLiteral(" of ") + QString::number(n) + QStringLiteral(": ") + errorText(e));
            }
            // Paths and sizes are appended together and in input order; the two lists must stay in
            // step, and restoring relies on that order.
            frames.append(request.outputPath);
            sizes.append(outcome.compressedBytes);
            // Reaches 1.0 with the last frame, before the container is written.
            if (onProgress) onProgress(double(j + 1) / double(n), 0.0);
        }
        auto write = [outputPath, frames, sizes] { return writeCzlArchive(outputPath, frames, sizes); };
        auto writing = runOnWorker(std::move(write));
        total = co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await removeTempFolder(folder);
    if (failure) std::rethrow_exception(failure);

    const auto elapsed = std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000);
    co_return CompressionResult{inputPath, outputPath, size, total, elapsed, format, QString()};
}

QCoro::Task<DecompressionResult> ChunkedArchiveService::decompress(QString inputPath, QString outputPath,
                                                                   ProgressCallback onProgress, OutputUse use) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Read before an output is created, so a bad header leaves nothing behind.
    auto readHeader = [inputPath] { return readCzlHeader(inputPath); };
    auto reading = runOnWorker(std::move(readHeader));
    const CzlHeader header = co_await reading;
    // A kept output is joined under its staging name and lands whole; a working copy in place.
    std::optional<StagedOutput> staged;
    if (use == OutputUse::kept) staged.emplace(outputPath);
    const QString written = staged ? staged->path() : outputPath;

    std::exception_ptr failure;
    try {
        // The file is created up front because the chunks are only appended to it; a container
        // without chunks thus still gives an empty file.
        auto create = [written] { FileHandle::openWrite(written, true).close(); };
        auto creating = runOnWorker(std::move(create));
        co_await creating;
        qint64 total = 0;
        // The first frame follows the header and the others follow without gaps: a header of 40
        // bytes and frames of 100 and 60 put them at 40 and 140.
        qint64 offset = header.headerLength;
        const qint64 n = header.chunkSizes.size();
        for (qint64 j = 0; j < n; ++j) {
            NativeJobRequest request{inputPath, written, libraryPath_, std::nullopt};
            request.inputOffset = offset;
            request.inputLength = header.chunkSizes[j];
            request.appendOutput = true;
            auto job = [request] { return decompressInWorker(request); };
            auto decompressing = runOnWorker(std::move(job));
            const DecompressionResult chunk = co_await decompressing;
            total += chunk.decompressedBytes;
            offset += header.chunkSizes[j];
            if (onProgress) onProgress(double(j + 1) / double(n), 0.0);
        }
        auto finish = [inputPath, written, kept = staged.has_value()] {
            // Synced before the rename, so that the final name does not come to stand for data
            // still unwritten.
            if (kept) syncToDisk(written);
            return fileLength(inputPath);
        };
        auto finishing = runOnWorker(std::move(finish));
        const qint64 compressedBytes = co_await finishing;
        // Reached only when the chunks have all been restored; until then a file at outputPath is
        // untouched.
        if (staged) staged->land();
        DecompressionResult result;
        result.inputPath = inputPath;
        result.outputPath = outputPath;
        result.compressedBytes = compressedBytes;
        result.decompressedBytes = total;
        result.elapsed = std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000);
        co_return result;
    } catch (...) {
        failure = staged ? staged->namingOutput(std::current_exception()) : std::current_exception();
    }
    std::rethrow_exception(failure);  // the staged file goes with the frame
}

QCoro::Task<CompressionResult> compressWithAutoChunking(ChunkedArchiveService& chunked, CompressionService& frames,
                                                        qint64 sizeBytes, QString outputFolder,
                                                        std::optional<QString> compressorPath, QString inputPath) {
    const QString base = QFileInfo(inputPath).fileName();
    // The caller's size decides both the suffix and the branch below, so the two agree; a file
    // exactly at the limit is still a single frame.
    const bool container = sizeBytes > kFrameLimitBytes;
    const QString output = QDir(outputFolder).filePath(base + (container ? QStringLiteral(".czl") : QStringLiteral(".zl")));
    StagedOutput staged(output);  // removed on failure, else passed on to the proof that lands it
    CompressionResult result;
    std::exception_ptr failure;
    try {
        if (container) {
            auto running = chunked.compressChunked(inputPath, staged.path());
            result = co_await running;
        } else {
            const ProgressCallback noProgress;
            auto running = frames.compress(inputPath, staged.path(), noProgress, compressorPath);
            result = co_await running;
        }
    } catch (...) {
        failure = staged.namingOutput(std::current_exception());
    }
    if (failure) std::rethrow_exception(failure);
    // From here the staged file is no longer removed with this frame: whoever gets the result owns
    // it, by way of stagedPath.
    staged.handOver();
    // The service was given the staging name, so the final one is put in its place.
    result.outputPath = output;
    result.stagedPath = staged.path();
    co_return result;
}

QCoro::Task<DecompressionResult> decompressFrameOrArchive(QString libraryPath, QString inputPath, QString outputPath,
                                                          ProgressCallback onProgress) {
    auto checking = isCzlArchive(inputPath);
    const bool archive = co_await checking;
    if (archive) {
        // Lives in this coroutine's frame, and the call is awaited here rather than passed on as a
        // task, because the service must outlive it.
        ChunkedArchiveService chunked(libraryPath);
        auto running = chunked.decompress(inputPath, outputPath, onProgress);
        co_return co_await running;
    }
    CompressionService frames(libraryPath);
    auto running = frames.decompress(inputPath, outputPath, onProgress);
    co_return co_await running;
}

}  // namespace fenwa
