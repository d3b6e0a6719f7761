// The frame/container boundary at full size (sparse inputs), with the event loop kept responsive.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include "compression/czl_archive.h"
#include "compression/native_bridge.h"
#include "compression/round_trip.h"
#include "compression_fixture.h"
#include "model/exceptions.h"

namespace fenwa {
namespace {

using namespace fenwa::test;

// Longest pause between the ticks of a 20 ms timer while `work` runs on the event loop.
template <class F>
qint64 longestPauseDuring(F&& work) {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    timer.start();
    work();
    longest = std::max(longest, clock.elapsed() - last);
    return longest;
}

// Decompressed size declared by each frame of a container.
QList<qint64> declaredChunkSizes(const QString& container) {
    const CzlHeader header = readCzlHeader(container);
    QFile f(container);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(header.headerLength);
    NativeLibrary library(bridgePath());
    NativeBridgeBindings bridge(library);
    QList<qint64> sizes;
    for (qint64 s : header.chunkSizes) {
        const QByteArray frame = f.read(s);
        sizes.append(bridge.getDecompressedSize(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size()));
    }
    return sizes;
}

class BoundaryTest : public CompressionTest {};

TEST_F(BoundaryTest, ExactlyTheLimitIsOneFrameAndTheLoopStaysResponsive) {
    const QString input = sparseFile(QStringLiteral("limit.bin"), kFrameLimitBytes);
    const QString folder = path(QString());
    CompressionService frames(bridgePath());
    ChunkedArchiveService chunked(bridgePath());
    CompressionResult result;
    QString digest;
    const qint64 pause = longestPauseDuring([&] {
        auto hashing = sha256OfFile(input);
        result = awaitTask(compressWithAutoChunking(chunked, frames, kFrameLimitBytes, folder, std::nullopt, input));
        digest = awaitTask(std::move(hashing));
        awaitTask(verifyRoundTrip(chunked, result, frames, kFrameLimitBytes, digest));
    });
    EXPECT_EQ(result.outputPath, input + QStringLiteral(".zl"));
    EXPECT_EQ(result.inputBytes, kFrameLimitBytes);
    EXPECT_FALSE(isCzlArchiveFile(result.outputPath));
    EXPECT_TRUE(QFile::exists(result.outputPath));
    EXPECT_LT(pause, 300) << "the event loop stalled for " << pause << " ms";
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(BoundaryTest, OneByteMoreIsATwoChunkContainer) {
    const QString input = sparseFile(QStringLiteral("over.bin"), kFrameLimitBytes + 1);
    CompressionService frames(bridgePath());
    ChunkedArchiveService chunked(bridgePath());
    const QString digest = awaitTask(sha256OfFile(input));
    const CompressionResult result =
        awaitTask(compressWithAutoChunking(chunked, frames, kFrameLimitBytes + 1, path(QString()), std::nullopt, input));
    EXPECT_EQ(result.outputPath, input + QStringLiteral(".czl"));
    EXPECT_EQ(declaredChunkSizes(result.outputPath), (QList<qint64>{419430400, 104857601}));
    awaitTask(verifyRoundTrip(chunked, result, frames, kFrameLimitBytes + 1, digest));

    const DecompressionResult restored = awaitTask(chunked.decompress(result.outputPath, path(QStringLiteral("restored.bin"))));
    EXPECT_EQ(restored.decompressedBytes, kFrameLimitBytes + 1);
    EXPECT_EQ(awaitTask(sha256OfFile(restored.outputPath)), digest);
    EXPECT_TRUE(leftovers().isEmpty());
}

}  // namespace
}  // namespace fenwa
