// Outputs checked by readers that share no code with ours: a container split by a Python script
// written from the format table, and frames decoded by the openzl Python bindings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression_fixture.h"

namespace fenwa {
namespace {

using namespace fenwa::test;

// Compresses generated data with the C++ services and has Python scripts take the results apart.
// The container test splits a chunked file into frame files, decodes each one with
// CompressionService and joins them in order to get the input back. The bindings test compresses
// whole files and compares what the decoding script wrote with the original bytes. In both, the
// script's exit code is asserted before its output is used.
QByteArray sampleCsv(qint64 size) {
    QByteArray out = "station,day,rain_mm\n";
    // Rows depend only on i, so every run gets the same text; i = 40 gives "st3,2024-05-13,12".
    for (int i = 0; out.size() < size; ++i) {
        out += "st" + QByteArray::number(i % 37) + ",2024-05-" + QByteArray::number(1 + i % 28) + ',' +
               QByteArray::number((i * 13) % 400 / 10.0) + '\n';
    }
    // The loop may run past the target by part of a row; the cut makes the length exact, even if
    // the last row ends midway.
    return out.left(size);
}

class CompressionPeerTest : public CompressionTest {};

TEST_F(CompressionPeerTest, IndependentReaderSplitsContainersIntoFramesTheBridgeDecodes) {
    const qint64 chunk = 1 << 20;
    // Three chunks of 1048576 bytes plus 4321 make 3150049 bytes, so four frames are expected, the
    // last one short.
    const QByteArray data = sampleCsv(3 * chunk + 4321);
    const QString input = path(QStringLiteral("rain.csv"));
    writeAll(input, data);
    ChunkedArchiveService chunked(bridgePath(), chunk);
    const CompressionResult r = runTask(chunked.compressChunked(input, input + QStringLiteral(".czl")));

    const QString frames = path(QStringLiteral("frames"));
    QDir().mkpath(frames);
    const auto split = runProcess(QStringLiteral("python3"),
                                  {sourceDir() + QStringLiteral("/tests/peers/czl_split.py"), r.outputPath, frames});
    ASSERT_EQ(split.exitCode, 0) << split.err.toStdString();
    ASSERT_EQ(split.out.trimmed(), "4");

    CompressionService service(bridgePath());
    QByteArray joined;
    for (int i = 0; i < 4; ++i) {
        const QString frame = frames + QStringLiteral("/frame_%1.zl").arg(i);
        const DecompressionResult d = runTask(service.decompress(frame, frame + QStringLiteral(".raw")));
        EXPECT_EQ(d.decompressedBytes, i < 3 ? chunk : 4321) << "chunk " << i;
        joined += readAll(d.outputPath);
    }
    EXPECT_EQ(joined, data);
}

TEST_F(CompressionPeerTest, FramesDecodeWithTheOpenzlPythonBindings) {
    const QString python = peerPython();
    // Without the Python environment the test is skipped, not failed.
    if (!QFile::exists(python)) GTEST_SKIP() << "peer environment missing: run scripts/setup";
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"rain.csv", sampleCsv(2 << 20)},
        {"empty.txt", QByteArray()},
        {"words.txt", QByteArray("round trip proof ").repeated(5000)},
    };
    CompressionService service(bridgePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = path(QString::fromLatin1(c.name));
        writeAll(input, c.data);
        runTask(service.compress(input, input + QStringLiteral(".zl")));
        const auto decoded = runProcess(python, {sourceDir() + QStringLiteral("/tests/peers/openzl_decode.py"),
                                                 input + QStringLiteral(".zl")});
        // A failed script would leave no valid .zl.out to compare, so its error text is shown and
        // the test stops here.
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        EXPECT_EQ(readAll(input + QStringLiteral(".zl.out")), c.data);
    }
}

}  // namespace
}  // namespace fenwa
