// Single frames through the real bridge: round trips, progress, limits and every failure text.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include "compression/compression_service.h"
#include "compression/native_bridge.h"
#include "compression/output_naming.h"
#include "compression_fixture.h"
#include "core/format.h"
#include "core/errors.h"

namespace fenwa {
namespace {

using namespace fenwa::test;

// Runs CompressionService on files in a test folder and checks the bytes, the progress ticks, the
// result fields and the exact exception type or text. Helpers build the inputs: repeatable CSV and
// noise, a frame with a forged size field, and a system file that yields fewer bytes than it
// reports. Failure tests also check what is left at the output path. The last tests need no bridge
// and cover the progress curve, the result text and output naming.
QByteArray csvBytes(qint64 approxBytes) {
    QByteArray out = "id,city,temperature,reading\n";
    // The fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
    QRandomGenerator rng(7);
    const char* cities[] = {"Lagos", "Ibadan", "Kano", "Enugu"};
    for (int i = 0; out.size() < approxBytes; ++i) {
        out += QByteArray::number(i) + ',' + cities[rng.bounded(4)] + ',' + QByteArray::number(rng.bounded(4000) / 100.0) +
               ',' + QByteArray::number(rng.bounded(1000000)) + '\n';
    }
    // Not cut to length: the text ends on a whole row and can be slightly longer than asked.
    return out;
}

QByteArray randomBytes(qint64 size) {
    // The buffer starts uninitialized and is filled in whole 32-bit words, so size must be a
    // multiple of 4; 3 << 20 bytes take 786432 words.
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(11);
    rng.fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    return out;
}

// The frame header declares the decompressed size + 1 as LEB128 at offset 6; replace it.
QByteArray withDeclaredSize(const QByteArray& frame, quint64 size) {
    // A set high bit means another LEB128 byte follows, so end stops on the last byte of the old
    // field.
    int end = 6;
    while (quint8(frame[end]) & 0x80) ++end;
    QByteArray leb;
    // Writes seven bits at a time, lowest first, with the high bit set on all but the last byte.
    // For 5 << 30 the stored value is 5368709121, written as 81 80 80 80 14 in hex.
    for (quint64 v = size + 1;; v >>= 7) {
        if (v < 0x80) {
            leb += char(v);
            break;
        }
        leb += char((v & 0x7f) | 0x80);
    }
    // The new field may be longer than the old one, so the rest of the frame is shifted, not
    // overwritten.
    return frame.left(6) + leb + frame.mid(end + 1);
}

// A file whose reported size is larger than what can be read from it (sysfs attributes report 4096).
QString shrinkingFile() {
    for (const char* p : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
        // Exactly 4096 is required because the short-read test has that number in its expected
        // message.
        if (QFileInfo(QString::fromLatin1(p)).size() == 4096) return QString::fromLatin1(p);
    }
    // An empty path tells the caller to skip, as these files do not exist on every system.
    return {};
}

class CompressionServiceTest : public test::CompressionTest {};

TEST_F(CompressionServiceTest, RoundTripsTextCsvRandomAndEmptyInputs) {
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"notes.txt", QByteArray("Fenwa keeps every byte.\n").repeated(20000)},
        {"table.csv", csvBytes(12 << 20)},
        {"noise.bin", randomBytes(3 << 20)},
        {"empty.txt", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = path(QString::fromLatin1(c.name));
        writeAll(input, c.data);
        CompressionService service(bridgePath());
        // Ticks are collected here and checked after the task ends, because only then is it known
        // which one is last.
        QList<std::pair<double, double>> ticks;
        const CompressionResult r = runTask(service.compress(
            input, input + QStringLiteral(".zl"), [&](double p, double mbps) { ticks.append({p, mbps}); }));
        EXPECT_EQ(r.inputPath, input);
        EXPECT_EQ(r.outputPath, input + QStringLiteral(".zl"));
        EXPECT_EQ(r.inputBytes, c.data.size());
        EXPECT_EQ(r.compressedBytes, QFileInfo(r.outputPath).size());
        EXPECT_GT(r.compressedBytes, 0);
        ASSERT_FALSE(ticks.isEmpty());
        EXPECT_EQ(ticks.last().first, 1.0);
        // Leaves out the final tick. The earlier ones are estimates, capped at 0.99 and with speed
        // 0.0, so 1.0 is reported only at the end.
        for (int i = 0; i + 1 < ticks.size(); ++i) {
            EXPECT_GE(ticks[i].first, 0.0);
            EXPECT_LE(ticks[i].first, 0.99);
            EXPECT_EQ(ticks[i].second, 0.0);
        }

        // Decompression has no estimates: one callback at 1.0 is expected, even for the empty
        // file.
        int decompressTicks = 0;
        const DecompressionResult d = runTask(service.decompress(
            r.outputPath, path(QStringLiteral("restored")), [&](double p, double mbps) {
                ++decompressTicks;
                EXPECT_EQ(p, 1.0);
                EXPECT_EQ(mbps, 0.0);
            }));
        EXPECT_EQ(decompressTicks, 1);
        EXPECT_EQ(d.compressedBytes, r.compressedBytes);
        EXPECT_EQ(d.decompressedBytes, c.data.size());
        EXPECT_EQ(readAll(d.outputPath), c.data);
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(CompressionServiceTest, TickerReportsEstimatesWhileTheWorkerRuns) {
    const QString input = path(QStringLiteral("big.csv"));
    writeAll(input, csvBytes(40 << 20));
    CompressionService service(bridgePath());
    QList<double> progress;
    runTask(service.compress(input, input + QStringLiteral(".zl"), [&](double p, double) { progress.append(p); }));
    // Three entries mean at least two estimates before the final 1.0, so the loop below has
    // something to compare.
    ASSERT_GE(progress.size(), 3) << "a 40 MiB compression takes several 100 ms ticks";
    EXPECT_EQ(progress.last(), 1.0);
    for (int i = 0; i + 1 < progress.size(); ++i) {
        // Tick i is computed from a nominal 100 * (i + 1) ms, not from measured time, which makes
        // the values exact even if a tick comes late. For about 40 MiB the first tick has x =
        // 0.375 and gives 0.375 / 0.525, about 0.71.
        EXPECT_DOUBLE_EQ(progress[i], CompressionService::estimatedProgress(QFileInfo(input).size(), 100 * (i + 1)));
    }
}

TEST(CompressionServiceEstimate, FollowsTheCurveAndNeverLeavesItsRange) {
    const qint64 perSecond = 157286400;  // the assumed speed: x = 1 after one second
    const struct {
        qint64 size;
        qint64 elapsedMs;
        double expected;
    } cases[] = {
        {perSecond, 1000, 1.0 / 1.15},
        {perSecond, 100, 0.1 / 0.25},
        {perSecond * 10, 500, 0.05 / 0.2},
        {perSecond, 60000, 0.99},
        {0, 100, 0.99},  // empty input: inf / inf is counted as above the cap
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(CompressionService::estimatedProgress(c.size, c.elapsedMs), c.expected, 1e-12)
            << c.size << " bytes after " << c.elapsedMs << " ms";
    }
}

TEST_F(CompressionServiceTest, RefusesInputsAboveTheFrameLimitBeforeAnyWork) {
    // One byte over the limit is the smallest size that must be refused, so this pins the
    // boundary.
    const QString input = sparseFile(QStringLiteral("huge.bin"), kFrameLimitBytes + 1);
    CompressionService service(bridgePath());
    auto e = thrown<FileTooLargeException>([&] { runTask(service.compress(input, path(QStringLiteral("huge.zl")))); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sizeBytes(), kFrameLimitBytes + 1);
    EXPECT_EQ(e->limitBytes(), kFrameLimitBytes);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("huge.zl"))));
}

TEST_F(CompressionServiceTest, FrameReaderFailuresAreCompressionExceptions) {
    CompressionService service(bridgePath());
    const QString plain = path(QStringLiteral("plain.txt"));
    writeAll(plain, QByteArray("just some text, not a frame"));

    // 100 bytes are declared as 101, which fits in a single LEB128 byte; the forged field takes
    // five.
    const QString small = path(QStringLiteral("small.txt"));
    writeAll(small, QByteArray("a").repeated(100));
    runTask(service.compress(small, small + QStringLiteral(".zl")));
    const QByteArray frame = readAll(small + QStringLiteral(".zl"));

    const QString implausible = path(QStringLiteral("implausible.zl"));
    const QByteArray crafted = withDeclaredSize(frame, quint64(5) << 30);
    writeAll(implausible, crafted);
    const QString cut = path(QStringLiteral("cut.zl"));
    // Only the tail is cut, so the header still reads and the failure comes from the decompression
    // step.
    writeAll(cut, frame.left(frame.size() - 6));

    // Taken from the real frame length, since that depends on the library's output.
    const QString ratio = fixed(double(quint64(5) << 30) / double(crafted.size()), 1);
    const struct {
        QString input;
        QString message;
        bool prefixOnly;
    } cases[] = {
        {plain, QStringLiteral("Cannot read decompressed size from frame header"), false},
        {implausible,
         QStringLiteral("Decompressed size in frame header is implausible: 5120 MB declared from a 0 MB compressed payload "
                        "(ratio ") + ratio + QStringLiteral("\u00d7). File may be malformed or maliciously crafted."),
         false},
        {cut, QStringLiteral("OpenZL decompression failed: "), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const QString out = path(QStringLiteral("out.bin"));
        auto e = thrown<CompressionException>([&] { runTask(service.decompress(c.input, out)); });
        ASSERT_TRUE(e);
        // The bridge's text after the prefix is not fixed here, only that there is some.
        if (c.prefixOnly) {
            EXPECT_TRUE(e->message().startsWith(c.message)) << e->message().toStdString();
            EXPECT_GT(e->message().size(), c.message.size()) << "the bridge's own text follows";
        } else {
            EXPECT_EQ(e->message(), c.message);
        }
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(CompressionServiceTest, ShortReadIsReportedAndLeavesThePreviousOutput) {
    const QString shrinking = shrinkingFile();
    if (shrinking.isEmpty()) GTEST_SKIP() << "no sysfs attribute that reports 4096 bytes";
    const QString output = path(QStringLiteral("out.zl"));
    writeAll(output, "previous");
    // The number of bytes the file really yields, needed for the "got" part of the message.
    const qint64 readable = QByteArray(readAll(shrinking)).size();

    CompressionService service(bridgePath());
    auto e = thrown<CompressionException>([&] { runTask(service.compress(shrinking, output)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("Short read on \"") + shrinking + QStringLiteral("\": got ") +
                                QString::number(readable) +
                                QStringLiteral(" of 4096 bytes \u2014 file may have been truncated mid-operation"));
    // A failed run must not touch an earlier result, and the folder listing shows that no partial
    // file stays beside it.
    EXPECT_EQ(readAll(output), QByteArray("previous"));
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files), QStringList{QStringLiteral("out.zl")});
}

TEST_F(CompressionServiceTest, MissingFilesAndLibraryAreRaisedUnchanged) {
    CompressionService service(bridgePath());
    const QString missing = path(QStringLiteral("gone.csv"));
    EXPECT_TRUE(thrown<PathNotFoundException>([&] { runTask(service.compress(missing, missing + ".zl")); }));
    EXPECT_TRUE(thrown<PathNotFoundException>([&] { runTask(service.decompress(missing, missing + ".out")); }));

    const QString input = path(QStringLiteral("a.txt"));
    writeAll(input, "abc");
    // Nothing was written at this path. Construction is outside the check, so the error must come
    // from compress.
    CompressionService noLibrary(path(QStringLiteral("libfenwa_bridge.so")));
    EXPECT_TRUE(thrown<NativeLibraryException>([&] { runTask(noLibrary.compress(input, input + ".zl")); }));
    EXPECT_FALSE(QFile::exists(input + ".zl"));
}

TEST_F(CompressionServiceTest, UnusableCompressorFileFallsBackToAPlainFrame) {
    const QString input = path(QStringLiteral("t.csv"));
    writeAll(input, csvBytes(200000));
    const QString garbage = path(QStringLiteral("bad \u00e9t\u00e9.zl-compressor"));
    writeAll(garbage, "not a compressor");
    CompressionService service(bridgePath());
    // The reference frame, made without a compressor file; both fallbacks must match it byte for
    // byte.
    runTask(service.compress(input, path(QStringLiteral("plain.zl"))));
    for (const QString& compressor : {garbage, path(QStringLiteral("missing.zl-compressor"))}) {
        runTask(service.compress(input, path(QStringLiteral("with.zl")), {}, compressor));
        EXPECT_EQ(readAll(path(QStringLiteral("with.zl"))), readAll(path(QStringLiteral("plain.zl"))));
    }
}

TEST(CompressionResultText, FollowsTheResultForm) {
    using std::chrono::microseconds;
    // 10485760 / 1048576 gives the ratio 10.00, and 10 MB in 2 s gives 5 MB/s. Zero output bytes
    // show 1.00 and zero time shows 0 MB/s instead of dividing by zero.
    const struct {
        qint64 in, out;
        qint64 us;
        const char* text;
    } cases[] = {
        {10485760, 1048576, 2000000, "CompressionResult(10.0 MB \u2192 1.0 MB, 10.00\u00d7, 5 MB/s)"},
        {10485760, 0, 2000000, "CompressionResult(10.0 MB \u2192 0.0 MB, 1.00\u00d7, 5 MB/s)"},
        {10485760, 1048576, 0, "CompressionResult(10.0 MB \u2192 1.0 MB, 10.00\u00d7, 0 MB/s)"},
    };
    for (const auto& c : cases) {
        CompressionResult r{QString(), QString(), c.in, c.out, microseconds(c.us), FileFormat::csv, QString()};
        EXPECT_EQ(r.toString(), QString::fromUtf8(c.text));
    }
}

// Only the last ending goes, so data.czl.zl becomes data.czl. Upper or mixed case and a missing
// dot leave the path as it is.
TEST(DecompressedOutputPath, DropsOneLowerCaseEnding) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/d/data.csv.zl", "/d/data.csv"}, {"/d/data.csv.czl", "/d/data.csv"}, {"/d/data.czl.zl", "/d/data.czl"},
        {"/d/data.ZL", "/d/data.ZL"},      {"/d/data.Czl", "/d/data.Czl"},     {"/d/data.csv", "/d/data.csv"},
        {"/d/datazl", "/d/datazl"},
    };
    for (const auto& c : cases) EXPECT_EQ(decompressedOutputPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
}

}  // namespace
}  // namespace fenwa
