// The frame/container boundary at full size (sparse inputs), with the event loop kept responsive.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <future>

#include "compression/czl_archive.h"
#include "compression/native_bridge.h"
#include "compression/round_trip.h"
#include "compression_fixture.h"
#include "core/errors.h"
#include "core/queued_call.h"

namespace fenwa {
namespace {

using namespace fenwa::test;

// Longest gap between the ticks of a 20 ms timer on `thread` (the current one when null), measured
// until stop() is called.
class TickGaps : public QObject {
public:
    explicit TickGaps(QThread* thread = nullptr) {
        if (thread) moveToThread(thread);
        queueOnThreadOf(this, [this] {
            timer_ = new QTimer(this);
            timer_->setInterval(20);
            QObject::connect(timer_, &QTimer::timeout, this, [this] { tick(); });
            clock_.start();
            timer_->start();
        });
    }
    // The longest gap so far, the time since the last tick included.
    qint64 stop() {
        if (thread() == QThread::currentThread()) return finish();
        std::promise<qint64> done;
        std::future<qint64> longest = done.get_future();
        queueOnThreadOf(this, [this, &done] { done.set_value(finish()); });
        return longest.get();
    }

private:
    void tick() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    qint64 finish() {
        tick();
        timer_->stop();
        return longest_;
    }
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

struct Pauses {
    qint64 loop = 0;       // the event loop that ran `work`
    qint64 reference = 0;  // an idle thread's loop at the same time: what the machine's load alone costs
};

template <class F>
Pauses longestPausesDuring(F&& work) {
    QThread idle;
    idle.start();
    TickGaps reference(&idle);
    TickGaps loop;
    work();
    Pauses p{loop.stop(), reference.stop()};
    idle.quit();
    idle.wait();
    return p;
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
    const Pauses pause = longestPausesDuring([&] {
        auto hashing = sha256OfFile(input);
        result = runTask(compressWithAutoChunking(chunked, frames, kFrameLimitBytes, folder, std::nullopt, input));
        digest = runTask(std::move(hashing));
        runTask(verifyRoundTrip(chunked, result, frames, kFrameLimitBytes, digest));
    });
    EXPECT_EQ(result.outputPath, input + QStringLiteral(".zl"));
    EXPECT_EQ(result.inputBytes, kFrameLimitBytes);
    EXPECT_FALSE(isCzlArchiveFile(result.outputPath));
    EXPECT_TRUE(QFile::exists(result.outputPath));
    // 300 ms on an idle machine; on a loaded one the idle thread's own gaps say how much of a pause
    // the scheduler caused. A sanitizer's slowdown makes the figure meaningless.
    if (!underSanitizer()) {
        EXPECT_LT(pause.loop, 300 + 2 * pause.reference)
            << "the event loop stalled for " << pause.loop << " ms (an idle thread for " << pause.reference << " ms)";
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(BoundaryTest, OneByteMoreIsATwoChunkContainer) {
    const QString input = sparseFile(QStringLiteral("over.bin"), kFrameLimitBytes + 1);
    CompressionService frames(bridgePath());
    ChunkedArchiveService chunked(bridgePath());
    const QString digest = runTask(sha256OfFile(input));
    const CompressionResult result =
        runTask(compressWithAutoChunking(chunked, frames, kFrameLimitBytes + 1, path(QString()), std::nullopt, input));
    EXPECT_EQ(result.outputPath, input + QStringLiteral(".czl"));
    runTask(verifyRoundTrip(chunked, result, frames, kFrameLimitBytes + 1, digest));
    EXPECT_EQ(declaredChunkSizes(result.outputPath), (QList<qint64>{419430400, 104857601}));

    const DecompressionResult restored = runTask(chunked.decompress(result.outputPath, path(QStringLiteral("restored.bin"))));
    EXPECT_EQ(restored.decompressedBytes, kFrameLimitBytes + 1);
    EXPECT_EQ(runTask(sha256OfFile(restored.outputPath)), digest);
    EXPECT_TRUE(leftovers().isEmpty());
}

}  // namespace
}  // namespace fenwa
