// SHA-256 and the round-trip proofs of frames and containers, with their clean-up.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include "compression/native_bridge.h"
#include "compression/round_trip.h"
#include "compression_fixture.h"
#include "core/system_errors.h"
#include "model/exceptions.h"

namespace fenwa {
namespace {

using namespace fenwa::test;

QByteArray patterned(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (qint64 i = 0; i < size; ++i) out[i] = char("abcdefgh,\n"[rng.bounded(10)]);
    return out;
}

class RoundTripTest : public test::CompressionTest {
protected:
    QString digestOf(const QString& file) { return awaitTask(sha256OfFile(file)); }
};

TEST_F(RoundTripTest, Sha256MatchesCoreutils) {
    const qint64 block = 4194304;
    for (qint64 size : {qint64(0), qint64(1), block - 1, block, block + 1, 3 * block + 77}) {
        const QString file = path(QStringLiteral("f"));
        writeAll(file, patterned(size, quint32(size)));
        const auto r = test::runProcess(QStringLiteral("sha256sum"), {file});
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(digestOf(file), QString::fromLatin1(r.out.left(64))) << size << " bytes";
    }
    EXPECT_TRUE(thrown<PathNotFoundException>([&] { digestOf(path(QStringLiteral("missing"))); }));
}

TEST_F(RoundTripTest, FramesVerifyAndTamperedOrMissingOnesDoNot) {
    const QString input = path(QStringLiteral("input.csv"));
    writeAll(input, patterned(300000, 1));
    const QString digest = digestOf(input);
    CompressionService frames(bridgePath());
    const CompressionResult r = awaitTask(frames.compress(input, input + QStringLiteral(".zl")));
    const QByteArray frame = readAll(r.outputPath);

    EXPECT_TRUE(awaitTask(verifySingleFrame(frames, r.outputPath, digest)));
    EXPECT_FALSE(awaitTask(verifySingleFrame(frames, r.outputPath, QString(64, QLatin1Char('0')))));

    QByteArray tampered = frame;
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x40);
    writeAll(path(QStringLiteral("tampered.zl")), tampered);
    EXPECT_FALSE(awaitTask(verifySingleFrame(frames, path(QStringLiteral("tampered.zl")), digest)));
    writeAll(path(QStringLiteral("text.zl")), "not a frame at all");
    EXPECT_FALSE(awaitTask(verifySingleFrame(frames, path(QStringLiteral("text.zl")), digest)));
    EXPECT_FALSE(awaitTask(verifySingleFrame(frames, path(QStringLiteral("deleted.zl")), digest)));

    EXPECT_EQ(readAll(r.outputPath), frame) << "verification only reads the output";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(RoundTripTest, ContainersVerifyAndDamagedOnesDoNot) {
    const QString input = path(QStringLiteral("input.txt"));
    writeAll(input, patterned(5 << 20, 2));
    const QString digest = digestOf(input);
    ChunkedArchiveService chunked(bridgePath(), 2 << 20);
    const CompressionResult r = awaitTask(chunked.compressChunked(input, input + QStringLiteral(".czl")));
    EXPECT_TRUE(awaitTask(verifyChunkedArchive(chunked, r.outputPath, digest)));

    QByteArray badMagic = readAll(r.outputPath);
    badMagic[0] = 'X';
    writeAll(path(QStringLiteral("magic.czl")), badMagic);
    const QByteArray cut = readAll(r.outputPath).chopped(50);
    writeAll(path(QStringLiteral("cut.czl")), cut);
    for (const char* name : {"magic.czl", "cut.czl", "deleted.czl"}) {
        EXPECT_FALSE(awaitTask(verifyChunkedArchive(chunked, path(QString::fromLatin1(name)), digest))) << name;
    }
    // A frame is not a container, and a container is not a frame.
    CompressionService frames(bridgePath());
    awaitTask(frames.compress(input, path(QStringLiteral("frame.zl"))));
    EXPECT_FALSE(awaitTask(verifyChunkedArchive(chunked, path(QStringLiteral("frame.zl")), digest)));
    EXPECT_FALSE(awaitTask(verifySingleFrame(frames, r.outputPath, digest)));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(RoundTripTest, OtherErrorsAreRaisedAfterCleaningUp) {
    const QString input = path(QStringLiteral("input.txt"));
    writeAll(input, patterned(1000, 3));
    CompressionService frames(bridgePath());
    awaitTask(frames.compress(input, input + QStringLiteral(".zl")));

    CompressionService noLibrary(path(QStringLiteral("libfenwa_bridge.so")));
    EXPECT_TRUE(thrown<NativeLibraryException>([&] { awaitTask(verifySingleFrame(noLibrary, input + ".zl", QString())); }));
    EXPECT_TRUE(leftovers().isEmpty());

    // A temporary "folder" that is a file: the verification folder cannot be made.
    writeAll(path(QStringLiteral("not-a-folder")), "x");
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("not-a-folder"))));
    EXPECT_TRUE(thrown<FileSystemException>([&] { awaitTask(verifySingleFrame(frames, input + ".zl", QString())); }));
}

TEST_F(RoundTripTest, VerifyRoundTripPicksTheReaderBySizeAndDeletesAFailedOutput) {
    const QString input = path(QStringLiteral("input.txt"));
    writeAll(input, patterned(3 << 20, 4));
    const QString digest = digestOf(input);
    CompressionService frames(bridgePath());
    ChunkedArchiveService chunked(bridgePath(), 1 << 20);

    const CompressionResult frame = awaitTask(frames.compress(input, input + QStringLiteral(".zl")));
    const CompressionResult container = awaitTask(chunked.compressChunked(input, input + QStringLiteral(".czl")));
    awaitTask(verifyRoundTrip(chunked, frame, frames, kFrameLimitBytes, digest));
    awaitTask(verifyRoundTrip(chunked, container, frames, kFrameLimitBytes + 1, digest));

    // The frame judged by the container reader (the size says container): it fails, and goes.
    auto e = thrown<Exception>([&] { awaitTask(verifyRoundTrip(chunked, frame, frames, kFrameLimitBytes + 1, digest)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->toString(), QStringLiteral("Exception: Integrity check failed \u2014 the compressed file does not round-trip "
                                            "to the original. The original file is intact and has not been modified"));
    EXPECT_FALSE(QFile::exists(frame.outputPath));
    EXPECT_TRUE(QFile::exists(input));
    EXPECT_TRUE(leftovers().isEmpty());
}

}  // namespace
}  // namespace fenwa
