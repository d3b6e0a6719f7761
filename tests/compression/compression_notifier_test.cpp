/*
 * Drives whole compression and decompression runs through the compression notifier, on real files
 * in the fixture's input and output folders. A test typically writes an input, selects it, starts
 * the run and then compares the published state, the output folder's listing, the activity records
 * and the active-operation marker, which have to agree. Listeners on the provider step in at a
 * chosen moment, such as the change to verifying, to damage a file, let it grow or ask for a
 * reset. The last test starts no run and checks only how errors are turned into sentences.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include "compression/chunked_archive_service.h"
#include "compression/czl_archive.h"
#include "compression/native_bridge.h"
#include "compression/round_trip.h"
#include "compression_fixture.h"
#include "compression_run_fixture.h"
#include "busy_workers.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/units.h"

using namespace fenwa;
using fenwa::test::CompressionRunTest;
using fenwa::test::runTask;
using fenwa::test::waitUntil;

namespace {

const QString kIntegrity =
    "Integrity check failed — the compressed file could not be restored identically. Please try compressing again";

}  // namespace

TEST_F(CompressionRunTest, CompressesVerifiesRecordsAndDecompresses) {
    const QByteArray data = test::csvRows(30000);
    test::writeAll(in("cities.csv"), data);
    select(in("cities.csv"));
    EXPECT_EQ(state().filePath, in("cities.csv"));
    EXPECT_EQ(state().format, FileFormat::csv);
    EXPECT_EQ(state().sizeBytes, data.size());
    EXPECT_EQ(state().op, CompressionOp::compress);
    EXPECT_TRUE(state().warnings.isEmpty());

    // The listener is added after the selection, so the first state it records is the run's own
    // start.
    std::vector<CompressionState> seen;
    auto sub = c().listen(compressionProvider, [&](const CompressionState&, const CompressionState& s) { seen.push_back(s); });
    compressOrDecompress();
    sub.cancel();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(state().progress, 1.0);
    EXPECT_FALSE(state().profileName);
    EXPECT_FALSE(c().read(activeOperationProvider));
    // The three are the start at progress 0, the verification at 0.95 and the finished state.
    // Compressing may publish more in between, so the number is a lower bound.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().status, PipelineRunState::running);
    EXPECT_EQ(seen.front().progress, 0.0);
    // Progress stops at 0.95 while the output is verified and reaches 1.0 only once the run is
    // done, so a full bar means a proven file.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const CompressionState& s) {
        return s.status == PipelineRunState::verifying && s.progress == 0.95;
    }));

    const CompressionJobResult job = *state().result;
    EXPECT_EQ(job.outputPath, out("cities.csv.zl"));
    EXPECT_EQ(job.inputPath, in("cities.csv"));
    EXPECT_EQ(job.format, FileFormat::csv);
    EXPECT_EQ(job.inputBytes, data.size());
    EXPECT_EQ(job.outputBytes, QFileInfo(out("cities.csv.zl")).size());
    EXPECT_DOUBLE_EQ(job.ratio, double(data.size()) / double(job.outputBytes));
    EXPECT_GT(job.ratio, 3.0);
    EXPECT_EQ(entries(path("out")), QStringList{"cities.csv.zl"});  // nothing staged is left

    auto records = this->records(1);
    // A fatal check, because the next line indexes the list.
    ASSERT_EQ(records.size(), 1u);
    const ActivityRecord& r = records[0];
    EXPECT_EQ(r.operation, "compress");
    EXPECT_EQ(r.id, job.id);
    EXPECT_EQ(r.inputPath, in("cities.csv"));
    EXPECT_EQ(r.inputFormat, "csv");
    EXPECT_EQ(r.outputFile, "cities.csv.zl");
    EXPECT_EQ(r.outputFormat, "zl");
    EXPECT_DOUBLE_EQ(r.inputSizeMb, toMb(data.size()));
    EXPECT_DOUBLE_EQ(r.outputSizeMb, toMb(job.outputBytes));
    EXPECT_DOUBLE_EQ(r.ratio, job.ratio);
    // The elapsed time counts microseconds and the record keeps seconds: 2500000 becomes 2.5.
    EXPECT_DOUBLE_EQ(r.durationS, job.elapsed.count() / 1e6);
    EXPECT_EQ(r.throughputMbps, job.throughputMbps);
    EXPECT_FALSE(r.isBatch);
    EXPECT_EQ(r.source, "manual");
    // These fields belong to other kinds of work, such as conversions, pipelines and watched
    // folders, and a manual compression leaves them empty.
    EXPECT_FALSE(r.conversionOp || r.rows || r.columns || r.pipelineSteps || r.watchFolderId || r.watchFolderName);

    // Back again, into another folder.
    QDir().mkpath(path("restored"));
    // The frame stays in the first folder, so the listing of this one shows the restored file
    // alone.
    runTask(c().notifier(outputFolderProvider).set(path("restored")));
    select(out("cities.csv.zl"));
    EXPECT_EQ(state().op, CompressionOp::decompress);
    // Selecting a file drops the result of the run before, so an old result is not shown beside a
    // new input.
    EXPECT_FALSE(state().result);
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(test::readAll(path("restored/cities.csv")), data);
    EXPECT_EQ(entries(path("restored")), QStringList{"cities.csv"});
    const CompressionJobResult back = *state().result;
    // The format is that of the content inside the frame. The record therefore gives csv for both
    // input and output of a restore.
    EXPECT_EQ(back.format, FileFormat::csv);
    EXPECT_EQ(back.inputBytes, job.outputBytes);
    EXPECT_EQ(back.outputBytes, data.size());
    // The ratio is original size over compressed size in both directions. A file of 900 bytes
    // packed into 300 shows 3.0 when compressed and 3.0 again when restored, although input and
    // output have changed places.
    EXPECT_DOUBLE_EQ(back.ratio, double(data.size()) / double(job.outputBytes));
    records = this->records(2);
    ASSERT_EQ(records.size(), 2u);
    // Records come newest first, so the restore is at index 0 and the compression has moved to
    // index 1.
    EXPECT_EQ(records[0].operation, "decompress");
    EXPECT_EQ(records[0].id, back.id);
    EXPECT_EQ(records[0].inputFormat, "csv");
    EXPECT_EQ(records[0].outputFormat, "csv");
    EXPECT_EQ(records[0].outputFile, "cities.csv");
    EXPECT_DOUBLE_EQ(records[0].inputSizeMb, toMb(job.outputBytes));
    EXPECT_FALSE(c().read(activeOperationProvider));
}

// Whole states are compared here, so a refusal that touched even one field, such as an error text,
// would fail.
TEST_F(CompressionRunTest, RefusalsChangeNothing) {
    compressOrDecompress();  // no file
    EXPECT_EQ(state(), CompressionState{});
    EXPECT_FALSE(c().read(activeOperationProvider));

    // A path without a file is not taken as a selection. This differs from a file that vanishes
    // after it was selected, which makes the run end in an error.
    select(in("missing.csv"));  // no file at the path
    EXPECT_EQ(state(), CompressionState{});

    test::writeAll(in("a.csv"), test::csvRows(2000));
    select(in("a.csv"));
    const CompressionState chosen = state();
    auto& marker = c().notifier(activeOperationProvider);
    // The marker belongs to whoever began it. The refused run must neither replace it nor clear
    // it, which is why it is read again below and then cleared with its own token.
    const auto other = marker.begin(AppOp::batch, "Batch pipeline");
    compressOrDecompress();
    EXPECT_EQ(state(), chosen);
    EXPECT_EQ(c().read(activeOperationProvider), (ActiveOperation{AppOp::batch, "Batch pipeline"}));
    marker.clear(other);

    // While running, a second start does nothing; one run, one record.
    auto first = run().runCompression();
    // The run sets its state and the marker before it first suspends, so there is no gap in which
    // a second start could slip through.
    EXPECT_EQ(state().status, PipelineRunState::running);
    EXPECT_EQ(c().read(activeOperationProvider), (ActiveOperation{AppOp::pipeline, "Compression"}));
    const CompressionState running = state();
    // The second call returns while the first run is still going, and the unchanged state shows
    // that it did not restart the progress.
    compressOrDecompress();
    EXPECT_EQ(state(), running);
    runTask(std::move(first));
    EXPECT_EQ(state().status, PipelineRunState::done);
    EXPECT_EQ(records(1).size(), 1u);
    EXPECT_EQ(entries(path("out")), QStringList{"a.csv.zl"});
}

TEST_F(CompressionRunTest, OutputNames) {
    struct Case {
        QString name;
        bool decompress;
        qint64 size;
        QString output;
    };
    // The size counts only when compressing, where one byte above the limit turns .zl into .czl.
    // When decompressing, only the last suffix is removed, so a.czl.zl gives a.czl. The suffix is
    // matched in lower case, so DATA.ZL keeps its whole name.
    const std::vector<Case> cases = {
        {"a.csv", false, kFrameLimitBytes, "a.csv.zl"},     {"a.csv", false, kFrameLimitBytes + 1, "a.csv.czl"},
        {"a.csv", false, 0, "a.csv.zl"},                    {"a.csv.zl", true, 10, "a.csv"},
        {"a.csv.czl", true, 10, "a.csv"},                   {"DATA.ZL", true, 10, "DATA.ZL"},
        {"a.czl.zl", true, 10, "a.czl"},                    {"a.zl.czl", true, 10, "a.zl"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(compressionOutputName(k.name, k.decompress, k.size), k.output) << k.name.toStdString();
    // Recognising a compressed input ignores case, unlike removing the suffix. The dot is required
    // and only the file name counts, so neither /x/zl nor a file inside the folder /x.zl is taken
    // as compressed.
    for (const auto& [name, compressed] : std::vector<std::pair<QString, bool>>{
             {"/x/a.zl", true}, {"/x/A.ZL", true}, {"/x/a.Czl", true}, {"/x/a.zlx", false}, {"/x/zl", false}, {"/x.zl/a", false}})
        EXPECT_EQ(isCompressedInputName(name), compressed) << name.toStdString();
}

TEST_F(CompressionRunTest, OutputThatWouldReplaceTheInputIsRefused) {
    // An upper-case compressed name keeps its whole name, so its output folder's copy is the input.
    const QByteArray bytes = "not really a frame, but it must stay as it is";
    // The file lies in the output folder itself, so the input path and the output path are the
    // same.
    test::writeAll(out("DATA.ZL"), bytes);
    select(out("DATA.ZL"));
    EXPECT_EQ(state().op, CompressionOp::decompress);
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::error);
    // These bytes are no frame, yet the error speaks of replacing the input: the paths are
    // compared before a decoding failure can be reported.
    EXPECT_EQ(state().error, QString("The output file would replace the input file."));
    EXPECT_EQ(test::readAll(out("DATA.ZL")), bytes);
    EXPECT_EQ(entries(path("out")), QStringList{"DATA.ZL"});
    EXPECT_FALSE(c().read(activeOperationProvider));
    EXPECT_TRUE(records(0).empty());
}

TEST_F(CompressionRunTest, CzlNameHoldingAFrameDecodesAsAFrame) {
    const QByteArray data = test::csvRows(5000);
    test::writeAll(in("t.csv"), data);
    select(in("t.csv"));
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done);
    ASSERT_TRUE(QFile::copy(out("t.csv.zl"), in("frame.czl")));
    // Confirms the premise of the test, that the content is a frame although the name says
    // container. The decoder is thus chosen by content, while the name still decides the operation
    // and the output name: frame.czl becomes frame.
    ASSERT_FALSE(isCzlArchiveFile(in("frame.czl")));
    select(in("frame.czl"));
    EXPECT_EQ(state().op, CompressionOp::decompress);
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(test::readAll(out("frame")), data);
}

TEST_F(CompressionRunTest, ResetDuringARunDropsEverything) {
    // The input is large so that the run is still going when the reset reaches it, even at the
    // later moments.
    test::writeAll(in("big.csv"), test::csvRows(1000000));
    // Reset at three moments: at once, while compressing, and while verifying.
    const std::vector<std::function<bool(const CompressionState&)>> moments = {
        [](const CompressionState& s) { return s.status == PipelineRunState::running; },
        [](const CompressionState& s) { return s.status == PipelineRunState::running && s.progress > 0; },
        [](const CompressionState& s) { return s.status == PipelineRunState::verifying; },
    };
    for (size_t i = 0; i < moments.size(); ++i) {
        select(in("big.csv"));
        // The first flag says that the reset has been queued, the second that it is being carried
        // out. States published between the two still belong to the live run and are not
        // collected.
        bool resetDone = false, resetRan = false;
        std::vector<CompressionState> afterReset;
        auto sub = c().listen(compressionProvider, [&](const CompressionState&, const CompressionState& s) {
            if (resetRan) {
                afterReset.push_back(s);
            } else if (!resetDone && moments[i](s)) {
                resetDone = true;
                // The reset is queued on the event loop and not called here, so it does not
                // re-enter the notifier while that is still publishing a state.
                QTimer::singleShot(0, [this, &resetRan] {
                    // Set before the reset, so the state the reset publishes is itself collected.
                    // That is the single entry expected below.
                    resetRan = true;
                    run().reset();
                    EXPECT_EQ(state(), CompressionState{});
                    EXPECT_FALSE(c().read(activeOperationProvider));
                });
            }
        });
        compressOrDecompress();
        // The stale run ended with the task; its own staged output goes with it.
        waitUntil([&] { return entries(path("out")).isEmpty() && PendingWrites::pending() == 0; });
        // The listener refers to variables of this pass, so it has to be gone before the pass
        // ends.
        sub.cancel();
        // Without this check a moment that never came would look like a reset that did not work.
        ASSERT_TRUE(resetDone) << i;
        EXPECT_EQ(state(), CompressionState{}) << i;
        ASSERT_EQ(afterReset.size(), 1u) << i;  // the reset itself; the stale run published nothing
        EXPECT_EQ(entries(path("out")), QStringList{}) << i;
        EXPECT_FALSE(c().read(activeOperationProvider)) << i;
    }
    // Three runs were dropped and none of them may appear in the activity records.
    EXPECT_TRUE(records(0).empty());

    // A new run after the reset works as usual.
    select(in("big.csv"));
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::done);
    EXPECT_EQ(records(1).size(), 1u);
}

TEST_F(CompressionRunTest, FailedRoundTripDeletesTheOutput) {
    test::writeAll(in("r.csv"), test::csvRows(20000));
    select(in("r.csv"));
    // Damage the staged frame just before it is verified.
    auto sub = c().listen(compressionProvider, [&](const CompressionState& previous, const CompressionState& s) {
        // Verifying can be published more than once as it goes on. Only the change into it counts,
        // so the damage is done once and before the check has read the file.
        if (s.status != PipelineRunState::verifying || previous.status == PipelineRunState::verifying) return;
        const QStringList staged = entries(path("out"));
        // A failed fatal check leaves only this listener. The run goes on, and the checks after it
        // still take place.
        ASSERT_EQ(staged.size(), 1);
        QFile f(out(staged[0]));
        // Opened for reading and writing, because opening for writing alone would empty the file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        // Overwriting 64 bytes in the middle keeps the file's length, so the damage has to be
        // noticed by its content and not by its size.
        f.write(QByteArray(64, '\x5a'));
    });
    compressOrDecompress();
    sub.cancel();
    EXPECT_EQ(state().status, PipelineRunState::error);
    EXPECT_EQ(state().error, kIntegrity);
    EXPECT_FALSE(state().result);
    EXPECT_EQ(entries(path("out")), QStringList{});
    EXPECT_FALSE(c().read(activeOperationProvider));
    EXPECT_TRUE(records(0).empty());
}

// A file that grew after it was compressed and hashed is not shown compressed: the proof only
// compares what was read.
TEST_F(CompressionRunTest, AFileThatGrowsWhileItIsCompressedIsNotDone) {
    test::writeAll(in("g.csv"), test::csvRows(20000));
    select(in("g.csv"));
    auto sub = c().listen(compressionProvider, [&](const CompressionState& previous, const CompressionState& s) {
        if (s.status != PipelineRunState::verifying || previous.status == PipelineRunState::verifying) return;
        QFile f(in("g.csv"));
        // Only the input is touched. The staged frame still matches the bytes that were read, so
        // the round trip by itself would succeed.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(test::csvRows(5000).mid(18));
    });
    compressOrDecompress();
    sub.cancel();
    EXPECT_EQ(state().status, PipelineRunState::error);
    // The sentence names the cause, the changed input, and not a failed integrity check. The
    // output is dropped all the same, since it holds only the first part of the file.
    EXPECT_EQ(state().error, "g.csv changed while it was being read, so what was read is incomplete. Process it again "
                             "once the file is complete.");
    EXPECT_FALSE(state().result);
    EXPECT_EQ(entries(path("out")), QStringList{});
    EXPECT_FALSE(c().read(activeOperationProvider));
    EXPECT_TRUE(records(0).empty());
}

// The same for a restore: a frame still being copied in is not restored from its first part.
TEST_F(CompressionRunTest, AFrameThatGrowsWhileItIsRestoredIsNotDone) {
    test::writeAll(in("r.csv"), test::csvRows(20000));
    select(in("r.csv"));
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    // Kept as a copy, because selecting the frame below clears the result it comes from.
    const QString frame = state().result->outputPath;
    QDir().mkpath(path("restored"));
    runTask(c().notifier(outputFolderProvider).set(path("restored")));
    select(frame);
    bool appended = false;
    auto sub = c().listen(compressionProvider, [&](const CompressionState& previous, const CompressionState& s) {
        // Waits for the first running state whose progress has risen, which means that the restore
        // is under way. The flag keeps later progress from adding more bytes.
        if (appended || s.status != PipelineRunState::running || s.progress <= previous.progress) return;
        appended = true;
        QFile f(frame);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(4096, 'x'));
    });
    compressOrDecompress();
    sub.cancel();
    // If no progress was published, nothing was appended and the error expected below would have
    // no cause.
    ASSERT_TRUE(appended);
    EXPECT_EQ(state().status, PipelineRunState::error);
    EXPECT_EQ(state().error, QFileInfo(frame).fileName() +
                                 " changed while it was being read, so what was read is incomplete. Process it again "
                                 "once the file is complete.");
    EXPECT_EQ(entries(path("restored")), QStringList{});
    EXPECT_FALSE(c().read(activeOperationProvider));
}

TEST_F(CompressionRunTest, FailuresShowTheirSentences) {
    // The input vanished after it was chosen.
    test::writeAll(in("gone.csv"), "a,b\n1,2\n");
    // The order matters: the file has to exist when it is selected and be gone when the run
    // starts, or the selection itself would be ignored.
    select(in("gone.csv"));
    QFile::remove(in("gone.csv"));
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::error);
    // Only the prefix and the file's name are fixed here, so the wording of the system's reason in
    // between is left open.
    EXPECT_TRUE(state().error->startsWith("Compression failed. ")) << state().error->toStdString();
    EXPECT_TRUE(state().error->contains("gone.csv")) << state().error->toStdString();

    // A damaged frame: the frame reader's own sentence.
    test::writeAll(in("bad.zl"), QByteArray(300, '\x07'));
    select(in("bad.zl"));
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::error);
    EXPECT_FALSE(state().error->startsWith("Decompression failed. ")) << state().error->toStdString();

    // A malformed container: "Decompression failed. " and the format error's first line.
    test::writeAll(in("bad.czl"), QByteArray("FENWA-CK\x01\x00\x00\x00\x02", 13) + QByteArray(9, '\xff'));
    select(in("bad.czl"));
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::error);
    EXPECT_TRUE(state().error->startsWith("Decompression failed. ")) << state().error->toStdString();
    // The three failed runs above are checked together: none left a file, a marker or a record
    // behind.
    EXPECT_EQ(entries(path("out")), QStringList{});
    EXPECT_FALSE(c().read(activeOperationProvider));
    EXPECT_TRUE(records(0).empty());

    // Choosing a file again clears the error.
    test::writeAll(in("ok.csv"), "a,b\n1,2\n");
    select(in("ok.csv"));
    // The selection clears the error by itself, without a run in between.
    EXPECT_EQ(state().status, PipelineRunState::idle);
    EXPECT_FALSE(state().error);
}

TEST_F(CompressionRunTest, AMissingOutputFolderIsMadeAndOneThatCannotBeIsNamedWithWhatToDo) {
    test::writeAll(in("first.csv"), test::csvRows(3000));
    // A folder cannot be made below a plain file, whoever asks. This makes the failure certain
    // even for root, which a folder with its permissions removed would not.
    test::writeAll(path("a file"), "not a folder");
    struct Case {
        QString folder;
        QString error;  // none when the run succeeds
    };
    const std::vector<Case> cases = {
        {path("fresh home/Downloads"), {}},  // a fresh account: no Downloads folder yet
        {path("a file/out"), "Cannot create the output folder " + path("a file/out") +
                                 " (Not a directory). Choose another folder in Settings → Output folder."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.folder.toStdString());
        runTask(c().notifier(outputFolderProvider).set(k.folder));
        select(in("first.csv"));
        compressOrDecompress();
        if (k.error.isEmpty()) {
            ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
            // Neither "fresh home" nor "Downloads" existed, so missing parent folders are made as
            // well.
            EXPECT_EQ(state().result->outputPath, k.folder + "/first.csv.zl");
            EXPECT_EQ(entries(k.folder), QStringList{"first.csv.zl"});
        } else {
            EXPECT_EQ(state().status, PipelineRunState::error);
            EXPECT_EQ(state().error, k.error);
            // "Try again": the same file runs again (and fails the same way while the folder is wrong).
            EXPECT_EQ(state().filePath, in("first.csv"));
        }
        EXPECT_FALSE(c().read(activeOperationProvider));
    }
}

TEST_F(CompressionRunTest, AFullOutputFolderIsNamedNotTheHiddenWorkingFile) {
    const QString folder = path("small");
    QDir().mkpath(folder);
    // Must come after the folder is made, since it is mounted over it, and it stays mounted until
    // the test ends.
    test::SmallTmpfs small(folder, "64k");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    // Two MiB of random bytes hardly shrink, so the output cannot fit into 64 KiB. The fixed seed
    // gives the same bytes in every run.
    QByteArray noise(2 << 20, '\0');
    QRandomGenerator random(7);
    for (char& byte : noise) byte = char(random.generate());
    test::writeAll(in("noise.bin"), noise);
    runTask(c().notifier(outputFolderProvider).set(folder));
    select(in("noise.bin"));
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::error);
    // The sentence names the folder the user chose and gives the system's reason. The staged file
    // that ran out of room is not mentioned, and the listing below shows that it was removed.
    EXPECT_EQ(state().error, "Cannot write to the output folder " + folder +
                                 " (No space left on device). Choose another folder in Settings → Output folder.");
    EXPECT_EQ(entries(folder), QStringList{});
}

// A name at the limit also tests the staged file: a working name made by lengthening the output's
// name would not fit into the folder.
TEST_F(CompressionRunTest, NamesUpToTheFolderLimitCompressAndComeBackAndLongerOnesAreNamed) {
    const QString name = QString(248, 'n') + ".csv";  // with ".zl", 255 bytes: the longest a folder takes
    const QByteArray data = test::csvRows(4000);
    test::writeAll(in(name), data);
    select(in(name));
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(entries(path("out")), QStringList{name + ".zl"});
    // Moving the frame away leaves the output folder empty, so the restored file can take its own
    // name there and later listings show it alone.
    QFile::rename(out(name + ".zl"), in(name + ".zl"));
    select(in(name + ".zl"));
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(test::readAll(out(name)), data);

    // One byte more and the output's own name does not fit: the sentence names that file.
    const QString longer = QString(249, 'm') + ".csv";
    // The input's name has 253 bytes and can still be written. With ".zl" the output's would have
    // 256, one more than fits.
    test::writeAll(in(longer), data);
    select(in(longer));
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::error);
    EXPECT_EQ(state().error, "Cannot write " + out(longer + ".zl") + " (File name too long).");
    // The file listed is the one restored above; the failed run added nothing.
    EXPECT_EQ(entries(path("out")), QStringList{name});
}

TEST_F(CompressionRunTest, AProfilesFolderThatCannotBeMadeCompressesWithoutAProfile) {
    // A plain file at the folder's path makes creating the folder fail.
    test::writeAll(dataHome_.appFile("profiles"), "a file where the profiles folder goes");
    QStringList log;
    setAppLogHook([&log](const QString& line) { log << line; });
    test::writeAll(in("p.csv"), test::csvRows(3000));
    select(in("p.csv"));
    compressOrDecompress();
    // The hook writes into a local list, so it has to be removed before the test returns.
    setAppLogHook({});
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    // A profile is an optional help: without its folder the run still ends as done, and the reason
    // goes to the log and not to the page.
    EXPECT_FALSE(state().profileName);
    EXPECT_TRUE(QFile::exists(out("p.csv.zl")));
    EXPECT_TRUE(log.contains("[CompressionNotifier] Compressing without a trained profile: Cannot create the profiles "
                             "folder " + profilesFolder()))
        << log.join('\n').toStdString();
}

TEST_F(CompressionRunTest, AFileChosenWhileARunIsInProgressIsRefusedAndTheRunKeepsItsFile) {
    test::writeAll(in("big.csv"), test::csvRows(600000));
    test::writeAll(in("other.csv"), test::csvRows(10));
    select(in("big.csv"));
    EXPECT_EQ(run().selectionRefusal(), std::nullopt);
    int refusedWhileVerifying = 0;
    auto sub = c().listen(compressionProvider, [&](const CompressionState& previous, const CompressionState& s) {
        if (s.status != PipelineRunState::verifying || previous.status == PipelineRunState::verifying) return;
        // The returned task is not awaited, since a listener cannot wait. The refusal has to be
        // complete by the time the call returns, and the next line checks just that.
        run().selectFile(in("other.csv"));  // refused at once: nothing to wait for
        if (state().filePath == in("big.csv") && state().status == PipelineRunState::verifying) ++refusedWhileVerifying;
    });
    auto running = run().runCompression();
    // The same question gave no refusal before the run, so the answer follows the run and not the
    // file.
    EXPECT_EQ(run().selectionRefusal(), QString("Compression is running — please wait"));
    runTask(run().selectFile(in("other.csv")));
    EXPECT_EQ(state().filePath, in("big.csv"));
    EXPECT_TRUE(run().isRunning());
    runTask(std::move(running));
    sub.cancel();
    // One entry into verifying gives exactly 1. A 0 would mean that the choice was accepted or
    // that verifying was never seen.
    EXPECT_EQ(refusedWhileVerifying, 1);
    ASSERT_EQ(state().status, PipelineRunState::done);
    EXPECT_EQ(state().filePath, in("big.csv"));
    EXPECT_EQ(state().result->inputPath, in("big.csv"));

    // A choice still being read when a run starts does not land over the run (its read waits
    // behind busy workers, so that it is still being read then).
    select(in("big.csv"));
    // Held by pointer so that the workers can be released in the middle of the test, at a chosen
    // point.
    auto busy = std::make_unique<test::BusyWorkers>();
    // The order is the point here: the choice is made while no run is going, so it is not refused
    // at once, and the run starts before its read can finish.
    auto late = run().selectFile(in("other.csv"));
    auto again = run().runCompression();
    ASSERT_TRUE(run().isRunning());
    // Releasing the workers lets the late read finish. Its outcome has to be discarded, since the
    // run now owns the state.
    busy.reset();
    runTask(std::move(late));
    EXPECT_EQ(state().filePath, in("big.csv"));
    runTask(std::move(again));
    EXPECT_EQ(state().status, PipelineRunState::done);
    EXPECT_EQ(run().selectionRefusal(), std::nullopt);
    // With both runs over, the same choice that was refused before is accepted.
    select(in("other.csv"));
    EXPECT_EQ(state().filePath, in("other.csv"));
}

// An error already worded for the user, such as a size limit, a codec failure or a full temporary
// folder, is shown as it is. Others get the prefix of their operation, and only their first line
// is kept.
TEST(CompressionRunSentences, ErrorSentenceRules) {
    // Tests the cut at 120 characters, the operation's prefix not counted. "Exception: " takes 11,
    // so 110 letters x make 121 and are cut to 11 + 109 with an ellipsis added. The case with 109
    // letters y makes exactly 120 and stays whole.
    const QString line121 = QString(121, 'x');
    struct Case {
        std::exception_ptr error;
        bool decompress;
        QString sentence;
    };
    // Sizes are shown in units of 1048576 bytes, rounded to whole numbers: 629145600 is exactly
    // 600, and 524812289 is just above 500.5 and shows as 501. Rounding down would give the odd
    // sentence that 500 MB exceeds 500 MB.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(FileTooLargeException(629145600)), false,
         "600 MB exceeds the 500 MB OpenZL payload limit. Use Batch mode to auto-chunk files this large"},
        {std::make_exception_ptr(FileTooLargeException(524288001 + 524288)), false,
         "501 MB exceeds the 500 MB OpenZL payload limit. Use Batch mode to auto-chunk files this large"},
        {std::make_exception_ptr(CompressionException("Decompression failed: bad frame")), true,
         "Decompression failed: bad frame"},
        {std::make_exception_ptr(UnsupportedOperationException("fenwa_bridge.dll not found in any expected location.\nSearched:")),
         false, "Compression failed. Unsupported operation: fenwa_bridge.dll not found in any expected location."},
        {std::make_exception_ptr(ChunkingException("Compression failed on chunk 2 of 3: boom\nmore")), false,
         "Compression failed. ChunkingException: Compression failed on chunk 2 of 3: boom"},
        {std::make_exception_ptr(Exception(line121.mid(11))), true, "Decompression failed. Exception: " + line121.mid(11).left(120 - 11) + "…"},
        {std::make_exception_ptr(Exception(QString(109, 'y'))), false, "Compression failed. Exception: " + QString(109, 'y')},
        {std::make_exception_ptr(TempFolderFullException("The temporary folder /tmp ran out of space during verification")),
         false, "The temporary folder /tmp ran out of space during verification"},
    };
    for (const auto& k : cases) EXPECT_EQ(CompressionNotifier::errorSentence(k.error, k.decompress), k.sentence);
}
