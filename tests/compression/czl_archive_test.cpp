// The ".czl" container: header reader and writer, the chunked service, and its failure texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "compression/chunked_archive_service.h"
#include "compression/czl_archive.h"
#include "app_data_home.h"
#include "compression_fixture.h"
#include "core/errors.h"
#include "core/owned_files.h"

namespace fenwa {
namespace {

using namespace fenwa::test;

// Four bytes, highest first, as the container's count field needs: 100001 is 0x186A1 and becomes
// 00 01 86 A1.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}
QByteArray be64(quint64 v) {
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}
// Builds a header by hand, so the reader is checked against bytes its own writer did not make. The
// layout is 8 bytes of magic, 1 of version and 4 of count, 13 in sum, then 8 for each size. The
// count is written as given and is not derived from the list, so a test can announce more chunks
// than it supplies.
QByteArray header(quint32 count, const QList<quint64>& sizes, char version = 1) {
    QByteArray h = QByteArray("FENWA-CK") + version + be32(count);
    for (quint64 s : sizes) h += be64(s);
    return h;
}

// Rows are added until the text is at least as long as asked, then the surplus is cut, so the
// length is exact and the last row may be broken off. The same size gives the same bytes on each
// call.
QByteArray textBytes(qint64 size) {
    QByteArray out;
    for (int i = 0; out.size() < size; ++i) out += "row " + QByteArray::number(i) + ", value " + QByteArray::number(i * 7 % 1000) + "\n";
    return out.left(size);
}

class CzlArchiveTest : public test::CompressionTest {};

// The cases follow the order in which the reader takes the fields: magic, version, count, sizes.
// Cut headers show how many bytes were left for the field being read: the first 11 bytes are
// magic, version and 2 bytes of the count, hence "got 2"; 13 + 8 + 3 bytes end 3 bytes into the
// second size. The count of 100001 comes without a single size and still gives the limit message,
// so the limit has to be tested before the sizes are read.
TEST_F(CzlArchiveTest, HeaderDefectsGiveTheExactFormatErrors) {
    // The case with the wrong magic passes its length of 13 because its bytes include NULs, at
    // which the plain constructor would stop. The rest of that header is well formed, so the magic
    // is the one thing to complain about.
    const struct {
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {QByteArray(), "Truncated .czl archive: expected 8 bytes for magic, got 0."},
        {QByteArray("FENWA"), "Truncated .czl archive: expected 8 bytes for magic, got 5."},
        {QByteArray("FENWA-CX\x01\0\0\0\0", 13), "Not a valid .czl archive (bad magic)."},
        {QByteArray("FENWA-CK"), "Truncated .czl archive: expected 1 bytes for version, got 0."},
        {header(0, {}, 2), "Unsupported .czl version: 2"},
        {header(0, {}).left(11), "Truncated .czl archive: expected 4 bytes for chunk_count, got 2."},
        {header(100001, {}), "Malformed .czl archive: chunk_count 100001 exceeds maximum 100000"},
        {header(2, {}), "Truncated .czl archive: expected 8 bytes for chunk_size[0], got 0."},
        {header(2, {10, 20}).left(13 + 8 + 3), "Truncated .czl archive: expected 8 bytes for chunk_size[1], got 3."},
        {header(2, {10, 629145601}), "Malformed .czl archive: chunk 1 size 629145601 exceeds maximum 629145600"},
    };
    const QString file = path(QStringLiteral("bad.czl"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeAll(file, c.bytes);
        auto e = thrown<FormatException>([&] { readCzlHeader(file); });
        // Stops here when nothing was thrown, since the next line reads the message through the
        // result.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), QString::fromUtf8(c.message));
    }
}

// The largest accepted values, one below those refused in the defects test. No frames follow these
// headers, so reading one must not depend on the chunk data being present, and sizes of 0 and 1
// are accepted as they are.
TEST_F(CzlArchiveTest, HeaderLimitsAreInclusive) {
    const QString file = path(QStringLiteral("limits.czl"));
    writeAll(file, header(100000, QList<quint64>(100000, 0)));
    CzlHeader h = readCzlHeader(file);
    EXPECT_EQ(h.chunkSizes.size(), 100000);
    // 13 fixed bytes and 8 for each of the 100000 sizes: 800013.
    EXPECT_EQ(h.headerLength, 13 + 8 * 100000);

    // 629145600 is 600 * 1024 * 1024. With two sizes the frames would begin at 13 + 2 * 8 = 29.
    writeAll(file, header(2, {629145600, 1}));
    h = readCzlHeader(file);
    EXPECT_EQ(h.chunkSizes, (QList<qint64>{629145600, 1}));
    EXPECT_EQ(h.headerLength, 29);
}

TEST_F(CzlArchiveTest, WriterLaysOutHeaderAndFrames) {
    const QString a = path(QStringLiteral("a.zl")), b = path(QStringLiteral("b.zl"));
    writeAll(a, "first frame");
    writeAll(b, "second");
    const QString out = path(QStringLiteral("out.czl"));
    // The result counts the frames without the header: 11 + 6 = 17, while the file itself is 29 +
    // 17 = 46 bytes long.
    EXPECT_EQ(writeCzlArchive(out, {a, b}, {11, 6}), 17);
    EXPECT_EQ(readAll(out), header(2, {11, 6}) + "first frame" + "second");

    // Sizes that do not match the frames in number are taken from the files.
    EXPECT_EQ(writeCzlArchive(out, {a, b}, {99}), 17);
    // 29 bytes are the whole header for two chunks. The 99 handed in must not appear there: a
    // reader would look for the second frame in the wrong place.
    EXPECT_EQ(readAll(out).left(29), header(2, {11, 6}));

    // One real file is named 100001 times, so the number of frames is the sole reason for the
    // refusal. The list of sizes is empty and does not matter, because the message counts the
    // frames.
    auto e = thrown<ArgumentError>([&] {
        writeCzlArchive(path(QStringLiteral("many.czl")), QStringList(100001, a), {});
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->toString(), QStringLiteral("Invalid argument(s): Too many chunks (100001); .czl format supports at most 100000."));
    // A refused call must not leave a file under the output's name, not even an empty one.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("many.czl"))));
}

// A yes needs the eight magic bytes and at least one byte more. The value of that ninth byte is
// not judged: version 7 is still recognised here, although the header reader refuses versions it
// does not know. A caller therefore learns from this check which reader to use, not whether the
// archive can be read.
TEST_F(CzlArchiveTest, RecognisesContainersByMagicOnly) {
    const struct {
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {QByteArray("FENWA-CK"), false},  // 8 bytes: too short
        {QByteArray("FENWA-CK\x07"), true},
        {header(1, {5}), true},
        {QByteArray("FENWA-CX\x01"), false},
        {QByteArray("plain text file"), false},
    };
    for (const auto& c : cases) {
        writeAll(path(QStringLiteral("f")), c.bytes);
        EXPECT_EQ(runTask(isCzlArchive(path(QStringLiteral("f")))), c.expected) << c.bytes.toStdString();
    }
    // A missing path and a folder give a plain no instead of an exception, so callers may ask
    // about a path without testing it first.
    EXPECT_FALSE(runTask(isCzlArchive(path(QStringLiteral("missing")))));
    EXPECT_FALSE(runTask(isCzlArchive(tmp())));
}

TEST_F(CzlArchiveTest, MultiChunkRoundTripWithSmallChunks) {
    // Chunks of 1 MiB let a file of some 3 MB take the path of several chunks.
    const qint64 chunk = 1 << 20;
    const struct {
        qint64 size;
        // Rounded up: 3 * 1048576 + 12345 bytes need 4 chunks, the last one 12345 bytes long.
        // Exactly two chunks' worth must give 2 and no empty third, and a single byte still gets a
        // chunk of its own.
        int chunks;
    } cases[] = {{chunk * 3 + 12345, 4}, {chunk * 2, 2}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QString input = path(QStringLiteral("input.txt"));
        const QByteArray data = textBytes(c.size);
        writeAll(input, data);
        ChunkedArchiveService service(bridgePath(), chunk);
        QList<double> progress;
        const CompressionResult r = runTask(service.compressChunked(
            input, path(QStringLiteral("input.txt.czl")), [&](double p, double) { progress.append(p); }));
        // Progress arrives once per chunk, after a share of the work is done: with 4 chunks the
        // first report is 0.25 and the last exactly 1.0. No report of 0 comes first.
        ASSERT_EQ(progress.size(), c.chunks);
        EXPECT_EQ(progress.last(), 1.0);
        EXPECT_DOUBLE_EQ(progress.first(), 1.0 / c.chunks);

        const CzlHeader h = readCzlHeader(r.outputPath);
        ASSERT_EQ(h.chunkSizes.size(), c.chunks);
        // The two directions count differently. Compression reports the sum of the frames, so the
        // file is larger than that by the header; decompression, further down, reports the size of
        // the whole container.
        qint64 frames = 0;
        for (qint64 s : h.chunkSizes) frames += s;
        EXPECT_EQ(r.compressedBytes, frames);
        EXPECT_EQ(QFileInfo(r.outputPath).size(), h.headerLength + frames);
        EXPECT_EQ(r.inputBytes, c.size);

        // Both callbacks append to the same list, so the reports of the compression have to go
        // before those of the restore are counted.
        progress.clear();
        const DecompressionResult d = runTask(service.decompress(r.outputPath, path(QStringLiteral("restored.txt")),
                                                               [&](double p, double) { progress.append(p); }));
        EXPECT_EQ(progress.size(), c.chunks);
        EXPECT_EQ(d.compressedBytes, QFileInfo(r.outputPath).size());
        EXPECT_EQ(d.decompressedBytes, c.size);
        // The sizes above could agree with chunks joined in the wrong order; comparing the bytes
        // rules that out.
        EXPECT_EQ(readAll(d.outputPath), data);
        EXPECT_FALSE(QFile::exists(d.outputPath + QStringLiteral(".partial")));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

TEST_F(CzlArchiveTest, ARestoreWaitsUnderAnOwnerStampedNameThatFitsWhereTheOutputFits) {
    AppDataHome home;
    const qint64 chunk = 1 << 20;
    const QString input = path(QStringLiteral("input.txt"));
    // Three chunks, the last of 7 bytes, so the folder can be looked at while the restore is still
    // joining them.
    const QByteArray data = textBytes(chunk * 2 + 7);
    writeAll(input, data);
    ChunkedArchiveService service(bridgePath(), chunk);
    const QString archive = runTask(service.compressChunked(input, path(QStringLiteral("in.czl")))).outputPath;
    const QString folder = path(QStringLiteral("restored"));
    QDir().mkpath(folder);
    // The longest name the folder takes: a suffix added to it would not fit.
    const QString output = folder + QLatin1Char('/') + QString(251, QLatin1Char('r')) + QStringLiteral(".txt");

    QStringList seen;  // the folder while the chunks are joined
    // Runs at each progress report and replaces the previous listing, so afterwards `seen` holds
    // the folder as it was at the last one, before the output has its final name. Hidden files are
    // asked for because the waiting file would otherwise be missed.
    auto look = [&](double, double) {
        seen = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const DecompressionResult d = runTask(service.decompress(archive, output, look));
    // One file in the folder: the waiting one. The next line indexes the list, so an empty one has
    // to stop the test here.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(leftoverOwner(seen[0]), ::getpid()) << seen[0].toStdString();  // the next start finds it
    EXPECT_TRUE(seen[0].endsWith(QStringLiteral(".txt"))) << seen[0].toStdString();
    EXPECT_EQ(readAll(d.outputPath), data);
    // After the restore the waiting name is gone and the output's 255 characters (251 and ".txt")
    // are the one entry.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(output).fileName()});
    // ... wherever it was written: the folder is in this process's list of staging folders.
    const QStringList lists = QDir(stagingRecordsFolder()).entryList(QDir::Files);
    ASSERT_EQ(lists.size(), 1);
    // The record is compared as bytes, in the encoding that file names have on disk, since it is
    // read back raw.
    EXPECT_TRUE(readAll(stagingRecordsFolder() + QLatin1Char('/') + lists[0]).contains(QFile::encodeName(folder)));
}

// A count of 0 is a valid container. No frame is decoded, yet the output has to be created, so
// that an empty original comes back as an empty file and not as a missing one.
TEST_F(CzlArchiveTest, EmptyContainerRestoresAnEmptyFile) {
    writeAll(path(QStringLiteral("empty.czl")), header(0, {}));
    ChunkedArchiveService service(bridgePath());
    const DecompressionResult d = runTask(service.decompress(path(QStringLiteral("empty.czl")), path(QStringLiteral("out"))));
    EXPECT_EQ(d.decompressedBytes, 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("out"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("out"))).size(), 0);
}

TEST_F(CzlArchiveTest, DamagedContainersFailWithoutTouchingTheOutput) {
    const qint64 chunk = 1 << 20;
    const QString input = path(QStringLiteral("input.txt"));
    // Two full chunks and one of 100 bytes: the damage goes into the second, behind a first chunk
    // that still restores without error.
    writeAll(input, textBytes(chunk * 2 + 100));
    ChunkedArchiveService service(bridgePath(), chunk);
    const CompressionResult r = runTask(service.compressChunked(input, path(QStringLiteral("good.czl"))));
    const QByteArray good = readAll(r.outputPath);
    const CzlHeader h = readCzlHeader(r.outputPath);

    // Cut inside the second frame: the count still missing of that chunk is named.
    const qint64 cutAt = h.headerLength + h.chunkSizes[0] + 10;
    // The header is whole and still promises the full second frame, of which 10 bytes are there.
    // The gap can therefore show only when that frame is read.
    writeAll(path(QStringLiteral("cut.czl")), good.left(cutAt));
    // The second frame replaced by bytes that are no frame.
    QByteArray garbled = good;
    // The length stays the same and the header is untouched, so the container still parses and the
    // failure has to come from the frame itself.
    for (qint64 i = 0; i < h.chunkSizes[1]; ++i) garbled[h.headerLength + h.chunkSizes[0] + i] = char(0x5a);
    writeAll(path(QStringLiteral("garbled.czl")), garbled);

    const QString output = path(QStringLiteral("restored.txt"));
    // An earlier file under the output's name. By the time the second chunk fails the first may
    // already have been written, and none of it may reach this file.
    writeAll(output, "previous");
    auto cut = thrown<FormatException>([&] { runTask(service.decompress(path(QStringLiteral("cut.czl")), output)); });
    ASSERT_TRUE(cut);
    // The two kinds of damage raise different types: a container that ends too early is a
    // FormatException with the bytes still missing, while a frame that cannot be decoded is a
    // CompressionException with the frame reader's own message.
    EXPECT_EQ(cut->message(), QStringLiteral("Unexpected EOF: ") + QString::number(h.chunkSizes[1] - 10) +
                                  QStringLiteral(" bytes still expected"));
    auto bad = thrown<CompressionException>([&] { runTask(service.decompress(path(QStringLiteral("garbled.czl")), output)); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->message(), QStringLiteral("Cannot read decompressed size from frame header"));

    EXPECT_EQ(readAll(output), QByteArray("previous"));
    EXPECT_FALSE(QFile::exists(output + QStringLiteral(".partial")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(CzlArchiveTest, ChunkFailuresNameTheChunkAndLeaveNothing) {
    const QString input = path(QStringLiteral("input.txt"));
    // 3000 bytes in chunks of 1024 are 1024 + 1024 + 952, which gives the "of 3" in the message.
    // Chunks are numbered from 1 there.
    writeAll(input, textBytes(3000));
    const QString output = path(QStringLiteral("input.txt.czl"));

    // No library exists at this path. Creating the service has to succeed all the same, because
    // the library is loaded when the first chunk is compressed and the failure is reported as that
    // chunk's.
    ChunkedArchiveService noLibrary(path(QStringLiteral("libfenwa_bridge.so")), 1024);
    auto e = thrown<ChunkingException>([&] { runTask(noLibrary.compressChunked(input, output)); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().startsWith(QStringLiteral("Compression failed on chunk 1 of 3: Failed to load dynamic library")))
        << e->message().toStdString();
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(CzlArchiveTest, InputShorterThanItsSizeIsAnUnexpectedEof) {
    QString shrinking;
    // Attributes like these report one page, 4096 bytes, as their size but yield just a short text
    // when read. That gives a file that ends before its stated size without a race against another
    // writer.
    for (const char* p : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
        if (QFileInfo(QString::fromLatin1(p)).size() == 4096) shrinking = QString::fromLatin1(p);
    }
    if (shrinking.isEmpty()) GTEST_SKIP() << "no sysfs attribute that reports 4096 bytes";
    // What can really be read. The first chunk of 1024 ends after these bytes; if there are 24 of
    // them, the message must say that 1000 are still expected.
    const qint64 readable = readAll(shrinking).size();
    ChunkedArchiveService service(bridgePath(), 1024);
    auto e = thrown<FormatException>([&] { runTask(service.compressChunked(shrinking, path(QStringLiteral("s.czl")))); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), QStringLiteral("Unexpected EOF: ") + QString::number(1024 - readable) +
                                QStringLiteral(" bytes still expected"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("s.czl"))));
    EXPECT_TRUE(leftovers().isEmpty());
}

// The size is an argument and is not measured from the file: the same 5000 bytes become a frame at
// the limit and a container one byte above it. Both ways are tested so without a huge input.
TEST_F(CzlArchiveTest, AutoChunkingChoosesByTheGivenSize) {
    const QString input = path(QStringLiteral("data.csv"));
    writeAll(input, textBytes(5000));
    const QString folder = path(QStringLiteral("out"));
    QDir().mkpath(folder);
    ChunkedArchiveService chunked(bridgePath(), 1024);
    CompressionService frames(bridgePath());

    // The outputs wait staged for their proof (round_trip_test.cpp lands them).
    const CompressionResult small = runTask(compressWithAutoChunking(chunked, frames, kFrameLimitBytes, folder, std::nullopt, input));
    // `outputPath` is the name the result will have later; the bytes are under `stagedPath` until
    // they are proven. Reading the first at this point would find no file.
    EXPECT_EQ(small.outputPath, folder + QStringLiteral("/data.csv.zl"));
    ASSERT_TRUE(QFile::exists(small.stagedPath));
    EXPECT_FALSE(runTask(isCzlArchive(small.stagedPath)));

    const CompressionResult large =
        runTask(compressWithAutoChunking(chunked, frames, kFrameLimitBytes + 1, folder, std::nullopt, input));
    EXPECT_EQ(large.outputPath, folder + QStringLiteral("/data.csv.czl"));
    // 5000 / 1024 is 4.9, so five chunks, the last of 904 bytes.
    EXPECT_EQ(readCzlHeader(large.stagedPath).chunkSizes.size(), 5);
    // Both staged files are still there, which also shows that the second call did not take the
    // first one's name.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
}  // namespace fenwa
