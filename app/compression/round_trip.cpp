/*
 * Proves a compressed file by decompressing it into a private folder and comparing SHA-256
 * digests. verifyRoundTrip picks the frame or container check, and both run through
 * verifyByDecompressing with a different decompression step. Damaged data comes back as false,
 * while other errors are carried as exceptions past the clean-up. A staged output reaches its
 * final path only after its digest has matched.
 */
#include "compression/round_trip.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "compression/file_io.h"
#include "compression/temp_folder.h"
#include "core/units.h"
#include "core/worker.h"
#include "core/owned_files.h"
#include "core/staged_output.h"
#include "core/errors.h"

namespace fenwa {

namespace {

// Hashes block by block, so memory use stays at one block whatever the file size. An empty file
// gives the digest of no bytes, not an error.
QString sha256OfFileBlocking(const QString& path) {
    FileHandle file = FileHandle::openRead(path);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw Exception(QStringLiteral("SHA-256 unavailable"));
    std::vector<uint8_t> block(static_cast<size_t>(kCopyBlockBytes));
    for (;;) {
        const qint64 got = file.readAt(block.data(), kCopyBlockBytes);
        if (got == 0) break;
        // Only the bytes just read are hashed; a short read does not end the loop, a read of 0
        // does.
        EVP_DigestUpdate(ctx.get(), block.data(), size_t(got));
    }
    file.close();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    // SHA-256 fills 32 bytes, giving 64 hex digits. Digests are later compared as plain strings,
    // so the lower case matters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// A write into the verification folder that failed for want of space.
bool isOutOfSpaceIn(const FileSystemException& e, const QString& folder) {
    // The added slash limits the match to files inside the folder: for "/tmp/v1" it accepts
    // "/tmp/v1/out" but not "/tmp/v10/out". A full disk elsewhere keeps its own error.
    return (e.osErrno() == ENOSPC || e.osErrno() == EDQUOT) && e.path().startsWith(folder + QLatin1Char('/'));
}

TempFolderFullException tempFolderFull(const QString& folder) {
    // The parent is named because the verification folder itself is about to be removed:
    // "/tmp/fenwa_verify_x" is reported as "/tmp".
    const QString temp = QDir::toNativeSeparators(QFileInfo(folder).absolutePath());
    return TempFolderFullException(QStringLiteral("The temporary folder ") + temp +
                                   QStringLiteral(" ran out of space during verification, which needs room there for "
                                                  "one decompressed copy of the file. Free some space in it and try again"));
}

}  // namespace

QString integrityFailureMessage() {
    return QStringLiteral("Integrity check failed \u2014 the compressed file does not round-trip to the original. "
                          "The original file is intact and has not been modified");
}

QCoro::Task<QString> sha256OfFile(QString path) {
    auto job = [path] { return sha256OfFileBlocking(path); };
    auto hashing = runOnWorker(std::move(job));
    co_return co_await hashing;
}

QCoro::Task<bool> verifyByDecompressing(QString compressedPath, Decompression decompress, QString expectedDigest) {
    const QString folder = createWorkingFolder(QStringLiteral("fenwa_verify_"));
    const QString copy = folder + QStringLiteral("/out");
    bool same = false;
    // C++ does not allow co_await inside a catch handler, so the error is stored here and raised
    // after the folder has been removed.
    std::exception_ptr failure;
    try {
        co_await decompress(compressedPath, copy);
        same = (co_await sha256OfFile(copy)) == expectedDigest;
    } catch (const PathNotFoundException&) {
        same = false;
    } catch (const FileSystemException& e) {
        if (isOutOfSpaceIn(e, folder)) failure = std::make_exception_ptr(tempFolderFull(folder));
        else failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs on success, mismatch and error alike, and must come before the rethrow or the
    // decompressed copy would stay on disk.
    co_await removeTempFolder(folder);
    if (failure) std::rethrow_exception(failure);
    co_return same;
}

QCoro::Task<bool> verifySingleFrame(CompressionService& frames, QString compressedPath, QString expectedDigest) {
    try {
        // A lambda coroutine reads its captures through the closure object, which must therefore
        // outlive the run. verifyByDecompressing holds its own copy and awaits it to the end, and
        // frames is borrowed for the same time.
        const Decompression decompress = [&frames](QString in, QString out) -> QCoro::Task<void> {
            auto decompressing = frames.decompress(in, out, ProgressCallback(), OutputUse::workingCopy);
            co_await decompressing;
        };
        co_return co_await verifyByDecompressing(compressedPath, decompress, expectedDigest);
    } catch (const CompressionException&) {
        // An unreadable frame is a verdict on the output, not an error. A full temporary folder is
        // a different exception type and still reaches the caller.
        co_return false;
    }
}

QCoro::Task<bool> verifyChunkedArchive(ChunkedArchiveService& chunked, QString compressedPath, QString expectedDigest) {
    try {
        const Decompression decompress = [&chunked](QString in, QString out) -> QCoro::Task<void> {
            auto decompressing = chunked.decompress(in, out, ProgressCallback(), OutputUse::workingCopy);
            co_await decompressing;
        };
        co_return co_await verifyByDecompressing(compressedPath, decompress, expectedDigest);
    } catch (const ChunkingException&) {
        // The three handlers give one answer because a damaged container can fail in its own
        // structure, in a frame inside it or in its format.
        co_return false;
    } catch (const CompressionException&) {
        co_return false;
    } catch (const FormatException&) {
        co_return false;
    }
}

QCoro::Task<void> verifyRoundTrip(ChunkedArchiveService& chunked, CompressionResult result, CompressionService& frames,
                                  qint64 inputBytes, QString expectedDigest) {
    const bool staged = !result.stagedPath.isEmpty();
    const QString output = staged ? result.stagedPath : result.outputPath;
    bool ok = false;
    std::exception_ptr failure;
    try {
        // The input size decides, not the output size: 524,288,000 bytes is still checked as a
        // frame, one byte more as a container. The compression must have used the same limit, or
        // the wrong reader is applied.
        if (inputBytes <= kFrameLimitBytes) {
            auto verifying = verifySingleFrame(frames, output, expectedDigest);
            ok = co_await verifying;
        } else {
            auto verifying = verifyChunkedArchive(chunked, output, expectedDigest);
            ok = co_await verifying;
        }
        // Landing stays inside the try block, so a failed rename also leads to the deletion below.
        // An unstaged output is already at its final path and needs no step.
        if (ok && staged) {
            auto land = [output, target = result.outputPath] { landStaged(output, target); };
            auto landing = runOnWorker(std::move(land));
            co_await landing;
        }
    } catch (...) {
        failure = namingUserFile(std::current_exception(), output, result.outputPath);
    }
    // Both tests are needed: when landing throws, ok is already true but failure is set.
    if (ok && !failure) co_return;
    // For a staged result this deletes the staged file; otherwise output is result.outputPath
    // itself.
    co_await removeFileQuietly(output);
    if (failure) std::rethrow_exception(failure);
    throw Exception(integrityFailureMessage());
}

}  // namespace fenwa
