#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "../compression/compression_run_fixture.h"
#include "automation/workflow_steps.h"
#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/native_bridge.h"

namespace fenwa {
namespace {

using test::csvRows;
using test::readAll;
using test::runTask;
using test::writeAll;

// Every entry of the folder, hidden ones (a staged output) included.
QStringList entriesOf(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A proven compression whose run goes stale before its proof, by a newer run or with its owner,
// leaves nothing in the output folder; a live one lands the output.
TEST(CompressStep, AStaleRunLeavesNoOutput) {
    QTemporaryDir dir;
    const QString input = dir.filePath("rows.csv");
    writeAll(input, csvRows(500));
    CompressionService frames(nativeLibraryPath());
    ChunkedArchiveService chunked(nativeLibraryPath());
    const struct {
        const char* name;
        bool invalidate;
        bool dropOwner;
    } cases[] = {{"live", false, false}, {"newer run", true, false}, {"owner gone", false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString out = dir.filePath(QString::fromLatin1(k.name));
        QDir().mkpath(out);
        auto owner = std::make_unique<QObject>();
        RunCounter runs;
        const RunGuard run = runs.begin(owner.get());
        StepPolicy policy;
        policy.run = run.check();
        policy.proveRoundTrip = true;
        auto goStale = [&](const CompressionResult&) {
            if (k.invalidate) (void)runs.invalidate();
            if (k.dropOwner) owner.reset();
        };
        const StepCodecs codecs{&frames, &chunked};
        if (!k.invalidate && !k.dropOwner) {
            const CompressionResult result =
                runTask(compressStep(policy, codecs, input, QFileInfo(input).size(), out, goStale));
            EXPECT_EQ(entriesOf(out), QStringList{"rows.csv.zl"});
            EXPECT_EQ(result.outputPath, QDir(out).filePath("rows.csv.zl"));
            continue;
        }
        EXPECT_THROW(runTask(compressStep(policy, codecs, input, QFileInfo(input).size(), out, goStale)), StaleRun);
        EXPECT_TRUE(entriesOf(out).isEmpty()) << entriesOf(out).join(", ").toStdString();
    }
}

// Restored names: a batch drops only a lower-case suffix and keeps any other name whole; a watch
// folder drops one in any case and gives any other name ".out".
TEST(DecompressStep, RestoredNamesFollowThePolicy) {
    QTemporaryDir dir;
    const QByteArray original = csvRows(200);
    writeAll(dir.filePath("plain.csv"), original);
    CompressionService frames(nativeLibraryPath());
    runTask(frames.compress(dir.filePath("plain.csv"), dir.filePath("frame")));
    const struct {
        QString input;
        bool anyCase;
        QString restored;
    } cases[] = {
        {"a.csv.zl", false, "a.csv"}, {"b.csv.ZL", false, "b.csv.ZL"}, {"blob", false, "blob"},
        {"a.csv.zl", true, "a.csv"},  {"b.csv.ZL", true, "b.csv"},     {"blob", true, "blob.out"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE((k.input + (k.anyCase ? " any case" : " exact")).toStdString());
        const QString input = dir.filePath(k.input);
        QFile::remove(input);
        ASSERT_TRUE(QFile::copy(dir.filePath("frame"), input));
        const QString out = dir.filePath(k.anyCase ? "watch_out" : "batch_out");
        QDir().mkpath(out);
        StepPolicy policy;
        policy.restoredNameAnyCase = k.anyCase;
        const DecompressionResult result = runTask(decompressStep(policy, {&frames, nullptr}, input, out));
        EXPECT_EQ(result.outputPath, QDir(out).filePath(k.restored));
        EXPECT_EQ(readAll(result.outputPath), original);
    }
}

}  // namespace
}  // namespace fenwa
