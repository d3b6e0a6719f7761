/*
 * Writes and reads a container that holds a header followed by its frames back to back. The header
 * is the magic, a version byte, a chunk count and one size per chunk, with integers in big-endian
 * order. The reader checks each field before using it and returns the sizes with the header's
 * length, from which a caller can work out where each frame starts. The archive test compares the
 * magic alone, so a file that passes it can still be rejected by the header reader.
 */
#include "compression/czl_archive.h"

#include <QtEndian>

#include <array>
#include <cstring>

#include "compression/file_io.h"
#include "core/atomic_file.h"
#include "core/worker.h"
#include "core/errors.h"

namespace fenwa {

namespace {

constexpr qint64 kMagicBytes = 8;

// One read of exactly `width` bytes; fewer is the truncation error naming the field.
void readField(FileHandle& file, uint8_t* dst, qint64 width, const QString& field) {
    // The handle moves forward with each read, so calls must follow the header's field order.
    const qint64 got = file.readAt(dst, width);
    if (got < width) {
        throw FormatException(QStringLiteral("Truncated .czl archive: expected ") + QString::number(width) +
                              QStringLiteral(" bytes for ") + field + QStringLiteral(", got ") + QString::number(got) +
                              QLatin1Char('.'));
    }
}

}  // namespace

qint64 writeCzlArchive(const QString& outputPath, const QStringList& frameFiles, QList<qint64> sizes) {
    if (frameFiles.size() > qsizetype(kCzlMaxChunks)) {
        throw ArgumentError(QStringLiteral("Too many chunks (") + QString::number(frameFiles.size()) +
                            QStringLiteral("); .czl format supports at most ") + QString::number(kCzlMaxChunks) +
                            QLatin1Char('.'));
    }
    // Sizes are measured only when the list's length does not match. A matching list is written as
    // given, so it must hold the frames' real lengths in the same order.
    if (sizes.size() != frameFiles.size()) {
        sizes.clear();
        for (const QString& f : frameFiles) sizes.append(fileLength(f));
    }
    QByteArray header(kMagicBytes, Qt::Uninitialized);
    std::memcpy(header.data(), kCzlMagic, kMagicBytes);
    header.append(char(kCzlVersion));
    // One buffer serves both integer widths: the count fills its first 4 bytes, each size all 8.
    std::array<uchar, 8> be{};
    qToBigEndian<quint32>(quint32(frameFiles.size()), be.data());
    header.append(reinterpret_cast<const char*>(be.data()), 4);
    for (qint64 s : sizes) {
        qToBigEndian<quint64>(quint64(s), be.data());
        header.append(reinterpret_cast<const char*>(be.data()), 8);
    }

    AtomicFile out(outputPath);
    out.write(header.constData(), header.size());
    const ByteSink sink = [&out](const uint8_t* data, qint64 length) { out.write(data, length); };
    // Counts frame bytes only; the header is not part of the returned total.
    qint64 total = 0;
    for (const QString& f : frameFiles) {
        FileHandle frame = FileHandle::openRead(f);
        total += copyBytes(frame, sink);
        frame.close();
    }
    // Comes after the last frame, so a frame that fails to open or copy throws before the output
    // is committed.
    out.commit();
    return total;
}

CzlHeader readCzlHeader(const QString& path) {
    FileHandle file = FileHandle::openRead(path);
    std::array<uint8_t, 8> buf{};
    readField(file, buf.data(), kMagicBytes, QStringLiteral("magic"));
    if (std::memcmp(buf.data(), kCzlMagic, kMagicBytes) != 0) {
        throw FormatException(QStringLiteral("Not a valid .czl archive (bad magic)."));
    }
    readField(file, buf.data(), 1, QStringLiteral("version"));
    if (buf[0] != kCzlVersion) {
        throw FormatException(QStringLiteral("Unsupported .czl version: ") + QString::number(buf[0]));
    }
    readField(file, buf.data(), 4, QStringLiteral("chunk_count"));
    const quint32 n = qFromBigEndian<quint32>(buf.data());
    // Checked before the reserve below, so a corrupt count cannot ask for a huge allocation.
    if (n > kCzlMaxChunks) {
        throw FormatException(QStringLiteral("Malformed .czl archive: chunk_count ") + QString::number(n) +
                              QStringLiteral(" exceeds maximum ") + QString::number(kCzlMaxChunks));
    }
    CzlHeader header;
    header.chunkSizes.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        readField(file, buf.data(), 8, QStringLiteral("chunk_size[") + QString::number(i) + QLatin1Char(']'));
        const quint64 size = qFromBigEndian<quint64>(buf.data());
        // Compared while still unsigned, since a value of 2^63 or more would turn negative in the
        // qint64 conversion below.
        if (size > kCzlMaxChunkBytes) {
            throw FormatException(QStringLiteral("Malformed .czl archive: chunk ") + QString::number(i) +
                                  QStringLiteral(" size ") + QString::number(size) + QStringLiteral(" exceeds maximum ") +
                                  QString::number(kCzlMaxChunkBytes));
        }
        header.chunkSizes.append(qint64(size));
    }
    file.close();
    // 8 magic bytes, 1 version byte and 4 count bytes make 13. With two chunks the header is 29
    // bytes, so the first frame starts at offset 29.
    header.headerLength = 13 + 8 * qint64(n);
    return header;
}

bool isCzlArchiveFile(const QString& path) {
    try {
        // The shortest length accepted is the magic plus the version byte, though the version
        // itself is not examined.
        if (fileLength(path) < 9) return false;
        FileHandle file = FileHandle::openRead(path);
        std::array<uint8_t, 8> magic{};
        return file.readAt(magic.data(), kMagicBytes) == kMagicBytes &&
               std::memcmp(magic.data(), kCzlMagic, kMagicBytes) == 0;
    } catch (...) {
        // A file that is missing or cannot be read counts as no archive, so callers cannot tell
        // the two apart.
        return false;
    }
}

QCoro::Task<bool> isCzlArchive(QString path) {
    // The path is captured by value, so the worker has its own copy.
    auto job = [path] { return isCzlArchiveFile(path); };
    auto checking = runOnWorker(std::move(job));
    co_return co_await checking;
}

}  // namespace fenwa
