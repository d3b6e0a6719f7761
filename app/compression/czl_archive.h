#pragma once
// The ".czl" chunked container. All integers big-endian:
//   offset 0   8 bytes   magic "FENWA-CK"
//   offset 8   1 byte    version 1
//   offset 9   4 bytes   chunk_count n (unsigned), at most 100,000
//   offset 13  8 x n     chunk_size[i], compressed size of frame i (unsigned), at most 629,145,600 on reading
//   then the n frames back to back, in chunk order. No trailer, no checksum.
// The functions here block; the services call them on workers.

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/units.h"

namespace fenwa {

inline constexpr char kCzlMagic[] = "FENWA-CK";
inline constexpr quint8 kCzlVersion = 1;
inline constexpr quint32 kCzlMaxChunks = 100000;
inline constexpr quint64 kCzlMaxChunkBytes = 600 * kMiB;

struct CzlHeader {
    QList<qint64> chunkSizes;
    qint64 headerLength = 0;  // 13 + 8 x n
};

// Writes the container to outputPath (temporary file and rename) from the frame files in order.
// Sizes that do not match the files in number are replaced by the files' lengths. More than
// 100,000 frames is an ArgumentError. Returns the number of frame bytes written.
qint64 writeCzlArchive(const QString& outputPath, const QStringList& frameFiles, QList<qint64> sizes);

// Reads and checks the header; FormatException with the exact texts for any defect.
CzlHeader readCzlHeader(const QString& path);

// Whether the file begins with the magic (and is at least 9 bytes long). Never throws.
bool isCzlArchiveFile(const QString& path);
// isCzlArchiveFile on a worker.
QCoro::Task<bool> isCzlArchive(QString path);

}  // namespace fenwa
