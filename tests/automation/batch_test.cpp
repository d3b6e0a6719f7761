// The batch end to end with the real bridge: modes, cancels, clashing names, limits, records.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../compression/compression_run_fixture.h"
#include "automation/batch_inputs.h"
#include "automation/batch_notifier.h"
#include "automation/batch_records.h"
#include "automation/uploader_source.h"
#include "automation/workflow_runner.h"
#include "automation/workflow_steps.h"
#include "model/active_operation.h"
#include "model/pipeline_kinds.h"
#include "compression/compression_service.h"
#include "compression/native_bridge.h"
#include "core/platform/fake_platform.h"

namespace fenwa {
namespace {

using test::csvRows;
using test::readAll;
using test::runTask;
using test::writeAll;

// Fixture for batches run through the provider container. A test loads files with start() or
// setFiles(), waits for batch().run() with runTask, then checks the state through bs(), the output
// folder and the activity records.
class BatchTest : public test::CompressionRunTest {
protected:
    FakePlatform platform_;  // a credential store without profiles
    // Puts the fake platform's clients into the container. The S3 case of ItemFailuresAndRefusals
    // depends on this: with no stored profile the upload has to fail at set-up.
    std::vector<Override> moreOverrides() override { return {overrideWithValue(platformClientsProvider, platform_.clients())}; }
    BatchNotifier& batch() { return c().notifier(batchProvider); }
    // Reads the provider at each call, so an expectation placed after a run sees the state that
    // run left.
    const BatchState& bs() { return c().read(batchProvider); }

    // Writes f0.csv, f1.csv and so on with 2000, 2500, 3000 rows, so that an output made from the
    // wrong input would differ in content. Loops call it again in each round to put the same files
    // back as they were.
    QStringList makeCsvs(int n, const QString& sub = "in") {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            const QString p = path(sub + "/f" + QString::number(i) + ".csv");
            QDir().mkpath(QFileInfo(p).path());
            writeAll(p, csvRows(2000 + 500 * i));
            paths << p;
        }
        return paths;
    }
    // The configuration goes in before the files because setFiles may adapt the mode to the kind
    // of input. A failed ASSERT here returns from this helper alone, so the calling test goes on
    // and fails at its own expectations.
    void start(const QStringList& paths, BatchPipelineMode mode, ConversionOp op = ConversionOp::csvToParquet) {
        PipelineConfig config = defaultPipelineConfig();
        config.mode = mode;
        config.conversionOp = op;
        batch().setConfig(config);
        ASSERT_TRUE(runTask(batch().setFiles(paths, std::nullopt, 0)));
    }
    // Gathers the statuses in item order, so a test can compare the whole batch in one
    // expectation.
    std::vector<BatchItemStatus> statuses() {
        std::vector<BatchItemStatus> s;
        for (const BatchItem& i : bs().items) s.push_back(i.status);
        return s;
    }
    // The original bytes back from a compressed output.
    QByteArray restore(const QString& compressed) {
        // Uses a service of its own instead of a decompressing batch, so the check does not rest
        // on the batch code under test.
        CompressionService frames(nativeLibraryPath());
        const QString back = path("tmp/restored");
        // Without this a copy left by an earlier call could be taken for the result of the present
        // one.
        QFile::remove(back);
        runTask(frames.decompress(compressed, back));
        return readAll(back);
    }
};

// Each local mode: the steps each item shows, the files it leaves, and the records.
TEST_F(BatchTest, LocalModesProduceTheirOutputsStepsAndRecords) {
    // One round of the loop below. operation is the one expected in the record of a single item;
    // the record of the whole run says "batch" in each mode.
    struct Case {
        BatchPipelineMode mode;
        QStringList steps;
        QStringList outputs;  // of f0.csv
        QString finalOutput;
        QString operation;
    };
    // Converting then compressing keeps the intermediate Parquet file beside the frame, so that
    // case expects two outputs, while its finalOutput and its operation come from the last step.
    const std::vector<Case> cases{
        {BatchPipelineMode::compressOnly, {"compress", "verifying"}, {"f0.csv.zl"}, "f0.csv.zl", "compress"},
        {BatchPipelineMode::convertOnly, {"convert"}, {"f0.parquet"}, "f0.parquet", "convert"},
        {BatchPipelineMode::convertThenCompress, {"convert", "compress", "verifying"}, {"f0.parquet", "f0.parquet.zl"},
         "f0.parquet.zl", "compress"},
    };
    // The activity log is not cleared between modes and grows by 4 a round, three items and one
    // summary: 4, 8, then 12 records.
    size_t recordsSoFar = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(label(k.mode).toStdString());
        // Emptying the folder keeps the plain output names free. Otherwise the files of an earlier
        // mode would mix with the ones listed in this round.
        QDir(path("out")).removeRecursively();
        QDir().mkpath(path("out"));
        const QStringList inputs = makeCsvs(3);
        start(inputs, k.mode);
        QStringList steps;
        // Collects the steps of the first item as they are published. State changes for other
        // reasons repeat the current step, so a step is added only when it differs from the last
        // one, and states between steps, where it is empty, are passed over.
        auto sub = c().listen(batchProvider, [&](const BatchState&, const BatchState& next) {
            if (!next.items.empty() && next.items[0].step && (steps.isEmpty() || steps.last() != *next.items[0].step))
                steps << *next.items[0].step;
        });
        runTask(batch().run());
        EXPECT_EQ(bs().runState, BatchRunState::done);
        // The index ends at the number of items, one past the last position.
        EXPECT_EQ(bs().currentIndex, 3);
        EXPECT_EQ(statuses(), std::vector<BatchItemStatus>(3, BatchItemStatus::done));
        EXPECT_EQ(steps, k.steps);
        EXPECT_FALSE(bs().items[0].step.has_value());
        EXPECT_EQ(bs().items[0].outputPath, out(k.finalOutput));
        QStringList left = entries(path("out")).filter(QStringLiteral("f0."));
        EXPECT_EQ(left, k.outputs);
        if (k.finalOutput.endsWith(".zl")) {
            EXPECT_GT(bs().totalInputBytes, 0);
            // Only in compressOnly does the frame hold the CSV itself; after a conversion it holds
            // Parquet bytes, which would not equal the input.
            if (k.mode == BatchPipelineMode::compressOnly) EXPECT_EQ(restore(out(k.finalOutput)), readAll(inputs[0]));
        }
        // The run has to give up the application-wide active operation when it ends.
        EXPECT_FALSE(c().notifier(activeOperationProvider).isSet());
        const ActivityList log = records(recordsSoFar + 4);
        ASSERT_EQ(log.size(), recordsSoFar + 4);
        recordsSoFar = log.size();
        EXPECT_EQ(log[0].operation, QStringLiteral("batch"));  // newest first
        EXPECT_EQ(log[0].outputFile, QStringLiteral("3 files"));
        // Second from the top, so this is an item's record, written before the summary.
        EXPECT_EQ(log[1].operation, k.operation);
        EXPECT_TRUE(log[1].isBatch);
    }
    // The stored file, read by Python's csv module.
    test::waitUntil([] { return PendingWrites::pending() == 0; });
    // A reader that shares no code with the writer shows that the stored file is valid CSV. It
    // prints the chosen columns joined by a bar, one line a record.
    const test::ProcessResult py = test::runProcess(
        test::peerPython(),
        {"-c", "import csv,sys\n"
               "rows=list(csv.DictReader(open(sys.argv[1],newline='')))\n"
               "for r in rows: print(r['operation'],r['input_format'],r['output_file'],r['output_format'],"
               "r['conversion_op'],r['pipeline_steps'],r['is_batch'],r['source'],sep='|')\n",
         dataHome_.appFile("fenwa_activity.csv")});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QStringList lines = QString::fromUtf8(py.out).trimmed().split('\n');
    // Three modes of 4 records make 12; DictReader takes the header row for itself.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], "compress|csv|f0.csv.zl|zl|||1|manual");
    EXPECT_EQ(lines[3], "batch|csv|3 files|zl|||1|manual");
    EXPECT_EQ(lines[4], "convert|csv|f0.parquet|parquet|CSV → Parquet||1|manual");
    EXPECT_EQ(lines[11].section('|', 0, 3), "batch|csv|3 files|zl");
    // Checks that both step names are stored without fixing how they are joined.
    EXPECT_TRUE(lines[11].contains("convert") && lines[11].contains("compress")) << lines[11].toStdString();
}

// A folder of frames decompresses into the output folder under the names without ".zl".
TEST_F(BatchTest, DecompressModeRestoresFrames) {
    const QStringList inputs = makeCsvs(2);
    start(inputs, BatchPipelineMode::compressOnly);
    runTask(batch().run());
    const QStringList frames{out("f0.csv.zl"), out("f1.csv.zl")};
    // The originals stay available for comparison under another name, while the paths the frames
    // were made from no longer exist during the second run.
    QFile::rename(inputs[0], inputs[0] + ".orig");
    QFile::rename(inputs[1], inputs[1] + ".orig");
    ASSERT_TRUE(runTask(batch().setFiles(frames, std::nullopt, 0)));
    // start() had set compressOnly; giving the batch .zl files was enough to switch it.
    EXPECT_EQ(bs().config.mode, BatchPipelineMode::decompressOnly);
    runTask(batch().run());
    EXPECT_EQ(statuses(), std::vector<BatchItemStatus>(2, BatchItemStatus::done));
    EXPECT_EQ(readAll(out("f0.csv")), readAll(inputs[0] + ".orig"));
    EXPECT_EQ(readAll(out("f1.csv")), readAll(inputs[1] + ".orig"));
    ASSERT_TRUE(bs().items[0].compressionResult.has_value());
    // For a decompression inputBytes is the size of the restored data, not of the frame that was
    // read.
    EXPECT_EQ(bs().items[0].compressionResult->inputBytes, QFileInfo(out("f0.csv")).size());

    // A frame in the output folder whose suffix is in capitals keeps its whole name when
    // restored: the restored copy gets a name of its own and the frame stays.
    ASSERT_TRUE(QFile::copy(frames[0], out("F0.CSV.ZL")));
    // Kept to show afterwards that the run did not overwrite its own input.
    const QByteArray frame = readAll(out("F0.CSV.ZL"));
    ASSERT_TRUE(runTask(batch().setFiles({out("F0.CSV.ZL")}, std::nullopt, 0)));
    runTask(batch().run());
    EXPECT_EQ(statuses(), std::vector<BatchItemStatus>{BatchItemStatus::done});
    EXPECT_EQ(readAll(out("F0.CSV.ZL")), frame);
    // The capital suffix is not stripped, so the wanted output name equals the input's. The number
    // goes before the last extension, which makes F0.CSV.ZL into F0.CSV (2).ZL, although the
    // content is plain CSV.
    EXPECT_EQ(bs().items[0].outputPath, out("F0.CSV (2).ZL"));
    EXPECT_EQ(readAll(out("F0.CSV (2).ZL")), readAll(inputs[0] + ".orig"));
}

// A cancel at each point between steps: the item it stops shows cancelled, its unproven output
// is gone, its bytes are not counted, and later items stay pending. A cancel that comes once the
// proof has begun lets the item finish.
TEST_F(BatchTest, CancelAtEachPoint) {
    // Describes a point in the run by a predicate on the published state, with the statuses and
    // files expected if the cancel comes there.
    struct Case {
        const char* name;
        BatchPipelineMode mode;
        std::function<bool(const BatchState&)> when;  // cancel on the first state that matches
        std::vector<BatchItemStatus> expected;
        QStringList leftInOut;  // entries of the output folder, hidden ones included
        bool later = false;     // cancel from the event loop, after the run went on
    };
    using S = BatchItemStatus;
    // The conditions mostly watch the second of three items, so that one item is finished before
    // the cancel and one is still waiting after it. The explicit return type hands back a
    // reference into the state instead of a copy.
    auto item1 = [](const BatchState& s) -> const BatchItem& { return s.items[1]; };
    // The last two cases match the same state and differ in timing. Cancelling inside the listener
    // comes before the proof starts, so f1.csv.zl is dropped; cancelling from the event loop comes
    // after, so the item ends as done. In the convertThenCompress case f1.parquet stays, because
    // its conversion had already finished.
    const std::vector<Case> cases{
        {"at the start of an item", BatchPipelineMode::compressOnly,
         [=](const BatchState& s) { return s.items[0].status == S::done; }, {S::done, S::pending, S::pending},
         {"f0.csv.zl"}},
        {"before converting", BatchPipelineMode::convertOnly,
         [=](const BatchState& s) { return item1(s).status == S::running; }, {S::done, S::cancelled, S::pending},
         {"f0.parquet"}},
        {"before compressing", BatchPipelineMode::convertThenCompress,
         [=](const BatchState& s) { return item1(s).step == QString("compress"); }, {S::done, S::cancelled, S::pending},
         {"f0.parquet", "f0.parquet.zl", "f1.parquet"}},
        {"between compression and proof", BatchPipelineMode::compressOnly,
         [=](const BatchState& s) { return item1(s).step == QString("verifying"); }, {S::done, S::cancelled, S::pending},
         {"f0.csv.zl"}},
        {"during the proof", BatchPipelineMode::compressOnly,
         [=](const BatchState& s) { return item1(s).step == QString("verifying"); }, {S::done, S::done, S::pending},
         {"f0.csv.zl", "f1.csv.zl"}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QDir(path("out")).removeRecursively();
        QDir().mkpath(path("out"));
        start(makeCsvs(3), k.mode);
        bool fired = false;
        auto sub = c().listen(batchProvider, [&](const BatchState&, const BatchState& next) {
            // fired is set before cancel() is called, since the cancel may itself publish a state
            // that matches again. The size test protects the access to items[1] in the predicates.
            if (!fired && next.items.size() == 3 && k.when(next)) {
                fired = true;
                // A zero timer runs on the next turn of the event loop, by which time the run has
                // moved past the point that published this state.
                if (k.later) QTimer::singleShot(0, [this] { batch().cancel(); });
                else batch().cancel();
            }
        });
        runTask(batch().run());
        // Proves that the intended point was reached; otherwise the expectations below would judge
        // a run that was not cancelled.
        ASSERT_TRUE(fired);
        EXPECT_EQ(bs().runState, BatchRunState::cancelled);
        // The index goes to the end even when later items were left pending.
        EXPECT_EQ(bs().currentIndex, 3);
        EXPECT_EQ(statuses(), k.expected);
        EXPECT_EQ(entries(path("out")), k.leftInOut);
        // Adds up the finished items independently of the notifier. Modes that do not compress are
        // expected to report 0.
        qint64 counted = 0;
        for (const BatchItem& item : bs().items)
            if (item.status == S::done && item.compressionResult) counted += item.compressionResult->inputBytes;
        EXPECT_EQ(bs().totalInputBytes, modeCompresses(k.mode) ? counted : 0);
        if (k.later) {
            // The item that finished in spite of the cancel must hold its complete input.
            EXPECT_EQ(restore(out("f1.csv.zl")), readAll(path("in/f1.csv")));
        }
        EXPECT_FALSE(c().notifier(activeOperationProvider).isSet());
    }
}

// Inputs of the same name from two folders get outputs of their own.
TEST_F(BatchTest, ClashingOutputNamesGetNumberedSuffixes) {
    // The two files share a name but have 1000 and 3000 rows, so the restored contents tell which
    // output came from which.
    const QString a = path("in/a/x.csv");
    const QString b = path("in/b/x.csv");
    QDir().mkpath(path("in/a"));
    QDir().mkpath(path("in/b"));
    writeAll(a, csvRows(1000));
    writeAll(b, csvRows(3000));
    start({a, b}, BatchPipelineMode::compressOnly);
    // While the run is alive the batch cannot be replaced under it.
    std::optional<bool> resetTaken;
    // Tries both replacements once, while the second item is running. applyWorkflow is called only
    // if reset() returned false, so a final value of false means that both were refused; an empty
    // optional would mean that the attempt did not happen.
    auto sub = c().listen(batchProvider, [&](const BatchState&, const BatchState& next) {
        if (!resetTaken && next.items.size() == 2 && next.items[1].status == BatchItemStatus::running)
            resetTaken = batch().reset() || batch().applyWorkflow(SavedWorkflow{});
    });
    runTask(batch().run());
    EXPECT_EQ(resetTaken, false);
    EXPECT_EQ(statuses(), std::vector<BatchItemStatus>(2, BatchItemStatus::done));
    EXPECT_EQ(bs().items[0].outputPath, out("x.csv.zl"));
    // The earlier item keeps the plain name. For the later one the number goes in front of .csv.zl
    // taken as a whole.
    EXPECT_EQ(bs().items[1].outputPath, out("x (2).csv.zl"));
    EXPECT_EQ(restore(out("x.csv.zl")), readAll(a));
    EXPECT_EQ(restore(out("x (2).csv.zl")), readAll(b));
}

// The file actually compressed decides between a frame and a container: a small CSV whose
// conversion passes the single-frame limit is written as a container.
TEST_F(BatchTest, TheConvertedFileDecidesFrameOrContainer) {
    // Column names of 1,000 characters make each NDJSON line about 500 times its CSV line.
    QStringList header;
    // An NDJSON line repeats the eight names, about 8,040 bytes against 16 for a CSV line. With
    // 70,000 rows that makes roughly 563 million bytes from a CSV of little more than one million.
    for (int c = 0; c < 8; ++c) header << QString("c%1_").arg(c).leftJustified(1000, 'n');
    QByteArray csv = header.join(',').toUtf8() + '\n';
    for (int r = 0; r < 70000; ++r) csv += "1,2,3,4,5,6,7,8\n";
    const QString input = path("in/wide.csv");
    QDir().mkpath(path("in"));
    writeAll(input, csv);
    start({input}, BatchPipelineMode::convertThenCompress, ConversionOp::csvToNdjson);
    runTask(batch().run());
    const BatchItem& item = bs().items[0];
    ASSERT_EQ(item.status, BatchItemStatus::done) << item.error.value_or("").toStdString();
    // Confirms the premise of the test: the converted file is larger than 500 * 1,048,576 bytes,
    // while the CSV is far below that.
    ASSERT_GT(QFileInfo(out("wide.ndjson")).size(), 524288000);
    EXPECT_EQ(item.outputPath, out("wide.ndjson.czl"));
    EXPECT_TRUE(QFileInfo::exists(out("wide.ndjson.czl")));
    EXPECT_FALSE(QFileInfo::exists(out("wide.ndjson.zl")));
    // The totals count what went into the compressor, here the NDJSON file and not the small CSV.
    EXPECT_EQ(bs().totalInputBytes, QFileInfo(out("wide.ndjson")).size());
}

// A returned path is added to owned, so repeating a request moves on: a.csv is taken from the
// start and gives (2), then (3). A compressed name keeps .csv.zl together, and a name without an
// extension gets its number at the end.
TEST(ClaimOutputPath, NumbersBeforeTheDataExtension) {
    QSet<QString> owned{"/o/a.csv"};
    EXPECT_EQ(claimOutputPath(owned, "/o/a.csv"), "/o/a (2).csv");
    EXPECT_EQ(claimOutputPath(owned, "/o/a.csv"), "/o/a (3).csv");
    EXPECT_EQ(claimOutputPath(owned, "/o/b.csv.zl"), "/o/b.csv.zl");
    EXPECT_EQ(claimOutputPath(owned, "/o/b.csv.zl"), "/o/b (2).csv.zl");
    EXPECT_EQ(claimOutputPath(owned, "/o/noext"), "/o/noext");
    EXPECT_EQ(claimOutputPath(owned, "/o/noext"), "/o/noext (2)");
}

// Failures of one item, a skipped large file, a run with an upload step and nowhere to upload.
TEST_F(BatchTest, ItemFailuresAndRefusals) {
    QStringList inputs = makeCsvs(2);
    const QString large = path("in/large.csv");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit for a single file. Resizing an empty file sets its length
        // without writing that much data.
        ASSERT_TRUE(f.resize(maxBatchFileBytes + 1));  // sparse
    }
    const QString missing = path("in/missing.csv");
    writeAll(missing, "a\n");
    start({inputs[0], large, missing, inputs[1]}, BatchPipelineMode::compressOnly);
    // The file exists while the batch is being filled and is gone when its item starts, so the
    // failure falls in the run and not in setFiles.
    QFile::remove(missing);
    runTask(batch().run());
    // The last file comes after a skipped and a failed one and is still done, which shows that
    // neither stops the batch.
    EXPECT_EQ(statuses(), (std::vector<BatchItemStatus>{BatchItemStatus::done, BatchItemStatus::skipped,
                                                         BatchItemStatus::error, BatchItemStatus::done}));
    EXPECT_EQ(bs().items[1].error, QStringLiteral("File too large for batch — max 10 GB per file"));
    EXPECT_TRUE(bs().items[2].error && bs().items[2].error->contains(missing));
    EXPECT_EQ(bs().runState, BatchRunState::done);

    // An upload step without a provider, and with Google Drive: nothing is reported as uploaded.
    for (std::optional<CloudProviderType> provider : {std::optional<CloudProviderType>(), std::optional(CloudProviderType::gdrive),
                                                      std::optional(CloudProviderType::s3)}) {
        PipelineConfig config = defaultPipelineConfig();
        config.mode = BatchPipelineMode::compressThenCloud;
        config.cloudProviderType = provider;
        ASSERT_TRUE(runTask(batch().setFiles(inputs, std::nullopt, 0)));
        // Set after the files here, so that the upload mode is the configuration the run starts
        // with.
        batch().setConfig(config);
        runTask(batch().run());
        EXPECT_EQ(bs().runState, BatchRunState::done);
        // The upload is set up for the batch as a whole, so its failure is reported on both items,
        // even though compression alone would have worked.
        for (const BatchItem& item : bs().items) {
            EXPECT_EQ(item.status, BatchItemStatus::error);
            // Stops the test before the message is read, as error is an optional.
            ASSERT_TRUE(item.error);
            EXPECT_TRUE(item.error->startsWith("Cloud setup failed: ")) << item.error->toStdString();
        }
        if (provider == CloudProviderType::gdrive)
            EXPECT_EQ(bs().items[0].error, "Cloud setup failed: Google Drive requires interactive OAuth and cannot be used "
                                           "in batch mode. Use S3, GCS, Azure, or SFTP instead");
        if (provider == CloudProviderType::s3)
            EXPECT_EQ(bs().items[0].error, "Cloud setup failed: S3 credentials not configured");
    }
}

// A configuration holding a spreadsheet kind (a workflow saved before the pickers left them out)
// ends the batch before any file is read, with one sentence.
TEST_F(BatchTest, AWorkbookKindEndsTheBatchAtSetUp) {
    const QString a = in("a.xlsx"), b = in("b.xlsx");
    // These bytes begin like a ZIP archive but are no workbook. An attempt to parse them could not
    // produce the sentence expected below.
    writeAll(a, "PK\x03\x04 not read");
    writeAll(b, "PK\x03\x04 not read");
    // Giving workbooks to a converting batch would change its mode, so the files are loaded under
    // compressOnly and the spreadsheet conversion is brought in afterwards by applyWorkflow, which
    // accepts it because no run is active.
    start({a, b}, BatchPipelineMode::compressOnly);
    PipelineConfig config = defaultPipelineConfig();
    config.mode = BatchPipelineMode::convertThenCompress;
    config.conversionOp = ConversionOp::xlsxToCsv;
    ASSERT_TRUE(batch().applyWorkflow(SavedWorkflow::create(config, "Sheets")));
    runTask(batch().run());
    const QString sentence = "Excel → CSV runs only on the Pipeline page, where each worksheet becomes its own file — "
                             "batches, saved workflows and watch folders cannot run it. Choose another conversion.";
    EXPECT_EQ(bs().runState, BatchRunState::done);
    for (const BatchItem& item : bs().items) {
        EXPECT_EQ(item.status, BatchItemStatus::error);
        EXPECT_EQ(item.error, sentence);
        EXPECT_FALSE(item.conversionResult);
    }
    // No output of either file exists, not even a partial one.
    EXPECT_TRUE(entries(path("out")).isEmpty());
    EXPECT_FALSE(c().notifier(activeOperationProvider).isSet());
}

// A file that grows while its item reads it fails with a sentence instead of reporting a cut
// output as done; what was made of it goes, and the other files go through.
TEST_F(BatchTest, AFileThatChangesWhileItIsReadFailsAndLeavesNoOutput) {
    // The file is changed at a published step, so the test does not depend on timing. Compression
    // is already over at "verifying", while a conversion has yet to read the file at "convert".
    const struct {
        BatchPipelineMode mode;
        QString changeAtStep;  // published just before (convert) or just after (verifying) the read
        QStringList outputs;   // of f0.csv
    } cases[] = {
        {BatchPipelineMode::compressOnly, "verifying", {"f0.csv.zl"}},
        {BatchPipelineMode::convertThenCompress, "verifying", {"f0.parquet", "f0.parquet.zl"}},
        {BatchPipelineMode::convertOnly, "convert", {"f0.parquet"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(label(k.mode).toStdString());
        QDir(path("out")).removeRecursively();
        QDir().mkpath(path("out"));
        const QStringList inputs = makeCsvs(2);
        start(inputs, k.mode);
        bool grown = false;
        auto sub = c().listen(batchProvider, [&](const BatchState&, const BatchState& next) {
            // A step that is empty does not equal the wanted name, so the listener waits until the
            // item really reaches it. grown limits the change to one.
            if (grown || next.items.empty() || next.items[0].step != k.changeAtStep) return;
            grown = true;
            QFile f(inputs[0]);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(csvRows(3000).mid(18));
        });
        runTask(batch().run());
        // Without the change the run would simply succeed, so this has to hold before the failure
        // is judged.
        ASSERT_TRUE(grown);
        EXPECT_EQ(statuses(), (std::vector<BatchItemStatus>{BatchItemStatus::error, BatchItemStatus::done}));
        EXPECT_EQ(bs().items[0].error, "f0.csv changed while it was being read, so what was read is incomplete. "
                                       "Process it again once the file is complete.");
        const QStringList left = entries(path("out")).filter(QStringLiteral("f0."));
        // Here the finished Parquet file goes as well, unlike after a cancel: it was made from an
        // input that can no longer be relied on to be complete.
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        // The list for the second file is derived from that of the first. replaceInStrings edits
        // in place, so it works on a copy of the constant.
        EXPECT_EQ(entries(path("out")).filter(QStringLiteral("f1.")), QStringList(k.outputs).replaceInStrings("f0.", "f1."));
        // The totals count only what stayed.
        const std::optional<CompressionResult>& kept = bs().items[1].compressionResult;
        // A conversion alone has no compression result, and both totals are then expected to be 0.
        EXPECT_EQ(bs().totalInputBytes, kept ? kept->inputBytes : 0);
        EXPECT_EQ(bs().totalSavedBytes, kept ? kept->inputBytes - kept->compressedBytes : 0);
    }
}

// A failure before the first item (no bridge library) ends the batch with the error.
TEST(BatchSetup, AFailureBeforeTheItemsEndsTheBatch) {
    test::AppDataHome home;
    QTemporaryDir dir;
    const QString outDir = dir.path();
    // The lookup carries no path but a stored exception. The container is built here and not taken
    // from the fixture, because the batch has to meet this failure before its first item.
    ProviderContainer c({overrideWithValue(nativeLibraryPathProvider,
                                           NativeLibraryLookup{QString(), std::make_exception_ptr(Exception("No bridge"))}),
                         overrideWith(outputFolderProvider, [outDir] { return std::make_unique<test::FixedOutputFolder>(outDir); })});
    writeAll(dir.filePath("a.csv"), "a,b\n1,2\n");
    auto& b = c.notifier(batchProvider);
    ASSERT_TRUE(runTask(b.setFiles({dir.filePath("a.csv")}, std::nullopt, 0)));
    runTask(b.run());
    EXPECT_EQ(c.read(batchProvider).runState, BatchRunState::done);
    EXPECT_EQ(c.read(batchProvider).items[0].status, BatchItemStatus::error);
    // The exception's text reaches the item unchanged, with no prefix as in the cloud set-up
    // failures.
    EXPECT_EQ(c.read(batchProvider).items[0].error, QStringLiteral("No bridge"));
    EXPECT_FALSE(c.notifier(activeOperationProvider).isSet());
}

// The configuration follows the kind of the files given.
TEST(BatchSetFiles, ConfigurationFollowsTheInputKind) {
    using M = BatchPipelineMode;
    // A mode and conversion before the files are given, and what both should be afterwards for a
    // file of that extension.
    struct Case {
        M mode;
        ConversionOp op;
        const char* file;
        M expectedMode;
        ConversionOp expectedOp;
    };
    // An upload step survives the change: fullPipeline becomes decompressThenCloud for a frame and
    // compressThenCloud for a log. A conversion that cannot read the new kind is exchanged for one
    // that can, so jsonToCsv becomes parquetToCsv for a Parquet file; where the mode stops
    // converting, the old conversion stays in the configuration.
    const std::vector<Case> cases{
        {M::fullPipeline, ConversionOp::csvToParquet, "a.zl", M::decompressThenCloud, ConversionOp::csvToParquet},
        {M::fullPipeline, ConversionOp::csvToParquet, "a.czl", M::decompressThenCloud, ConversionOp::csvToParquet},
        {M::convertOnly, ConversionOp::csvToParquet, "a.zl", M::decompressOnly, ConversionOp::csvToParquet},
        {M::decompressThenCloud, ConversionOp::csvToParquet, "a.csv", M::compressOnly, ConversionOp::csvToParquet},
        {M::cloudOnly, ConversionOp::csvToParquet, "a.txt", M::cloudOnly, ConversionOp::csvToParquet},
        {M::convertThenCloud, ConversionOp::csvToParquet, "a.bson", M::cloudOnly, ConversionOp::csvToParquet},
        {M::fullPipeline, ConversionOp::csvToParquet, "a.log", M::compressThenCloud, ConversionOp::csvToParquet},
        {M::convertOnly, ConversionOp::jsonToCsv, "a.parquet", M::convertOnly, ConversionOp::parquetToCsv},
        {M::convertOnly, ConversionOp::jsonToCsv, "a.csv", M::convertOnly, ConversionOp::csvToJson},
        // The spreadsheet kinds write a file per sheet, which no runner does: workbooks only compress or upload.
        {M::convertOnly, ConversionOp::xlsxToCsv, "a.xlsx", M::compressOnly, ConversionOp::xlsxToCsv},
        {M::fullPipeline, ConversionOp::csvToParquet, "a.xlsx", M::compressThenCloud, ConversionOp::csvToParquet},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        PipelineConfig config = defaultPipelineConfig();
        config.mode = k.mode;
        config.conversionOp = k.op;
        // Works on the name alone, so none of these files has to exist.
        const PipelineConfig got = configForInputKind(config, formatKeyForExtension(k.file));
        EXPECT_EQ(got.mode, k.expectedMode);
        EXPECT_EQ(got.conversionOp, k.expectedOp);
    }
}

TEST(BatchDerived, RatioStepsAndRemoteKeys) {
    BatchState s;
    // An empty batch counts as uncompressed and gives 1, which avoids dividing zero by zero.
    EXPECT_EQ(s.combinedRatio(), 1.0);
    s.totalInputBytes = 1000;
    s.totalSavedBytes = 750;
    // Input divided by what is left: 1000 / (1000 - 750) = 4.
    EXPECT_EQ(s.combinedRatio(), 4.0);
    s.totalSavedBytes = 1000;
    // When the savings equal the input nothing is left to divide by, and the result is the finite
    // value 1000.
    EXPECT_EQ(s.combinedRatio(), 1000.0);
    PipelineConfig config;
    EXPECT_FALSE(pipelineStepNames(config));
    config.mode = BatchPipelineMode::fullPipeline;
    // The names come in the order in which the steps run.
    EXPECT_EQ(pipelineStepNames(config), (QStringList{"convert", "compress", "cloud"}));
    // A trailing slash, no slash and a trailing space all lead to exactly one separator before the
    // file name.
    for (const char* prefix : {"batch/2024/", "batch/2024", "batch/2024 "})
        EXPECT_EQ(remoteKeyFor(prefix, "a.csv.zl"), "batch/2024/a.csv.zl");
    EXPECT_EQ(remoteKeyFor("", "a.csv.zl"), "a.csv.zl");
    // A backslash is an ordinary character in the file name and is not turned into a separator.
    // The empty prefix above adds no leading slash.
    EXPECT_EQ(remoteKeyFor("in", "back\\slash.csv"), "in/back\\slash.csv");
}

// The activity entries of finished items and of the run, by mode.
TEST(BatchRecords, ItemAndSummaryEntries) {
    using M = BatchPipelineMode;
    const qint64 mib = 1 << 20;
    auto config = [](M mode) {
        PipelineConfig c = defaultPipelineConfig();
        c.mode = mode;
        return c;
    };
    auto item = [](const char* path, BatchItemStatus status) {
        BatchItem i;
        i.path = path;
        i.status = status;
        return i;
    };
    // Only the two sizes are set, because the records below derive the ratio from them.
    auto sizes = [](qint64 input, qint64 compressed) {
        CompressionResult r;
        r.inputBytes = input;
        r.compressedBytes = compressed;
        return r;
    };
    BatchItem uploaded = item("/in/a.bin", BatchItemStatus::done);
    // 10 MiB in 2 seconds gives the throughput of 5 expected below. An upload leaves the data as
    // it is, so input and output sizes agree and the ratio is 1.
    uploaded.uploadResult = UploadResult{"a.bin", 10 * mib, std::chrono::seconds(2), std::nullopt};
    const ActivityRecord cloud = batchItemRecord(config(M::cloudOnly), 10 * mib, "/in/a.bin", uploaded);
    EXPECT_EQ(cloud.operation, "cloud");
    EXPECT_EQ(cloud.inputSizeMb, 10.0);
    EXPECT_EQ(cloud.outputSizeMb, 10.0);
    EXPECT_EQ(cloud.ratio, 1.0);
    EXPECT_EQ(cloud.durationS, 2.0);
    EXPECT_EQ(cloud.throughputMbps, 5.0);

    BatchItem restored = item("/in/b.csv.zl", BatchItemStatus::done);
    // The result describes the original as 100 MiB and the frame as 25. The record follows the
    // direction of the work, so its input is 25, its output 100 and its ratio still 4.
    restored.compressionResult = sizes(100 * mib, 25 * mib);
    const ActivityRecord back = batchItemRecord(config(M::decompressOnly), 25 * mib, "/out/b.csv", restored);
    EXPECT_EQ(back.operation, "decompress");
    EXPECT_EQ(back.inputSizeMb, 25.0);
    EXPECT_EQ(back.outputSizeMb, 100.0);
    EXPECT_EQ(back.ratio, 4.0);
    EXPECT_EQ(back.inputFormat, "zl");
    EXPECT_EQ(back.outputFormat, "csv");

    // An uploaded compression is a compression; a converted upload a conversion.
    BatchItem packed = item("/in/c.csv", BatchItemStatus::done);
    packed.compressionResult = sizes(4000, 1000);
    // The item has both results, and the compression decides the operation, the output name and
    // the ratio 4000 / 1000 = 4.
    packed.uploadResult = UploadResult{"c.csv.zl", 1000, std::chrono::seconds(1), std::nullopt};
    const ActivityRecord sent = batchItemRecord(config(M::compressThenCloud), 4000, "/out/c.csv.zl", packed);
    EXPECT_EQ(sent.operation, "compress");
    EXPECT_EQ(sent.outputFile, "c.csv.zl");
    EXPECT_EQ(sent.outputFormat, "zl");
    EXPECT_EQ(sent.ratio, 4.0);
    BatchItem converted = item("/in/d.csv", BatchItemStatus::done);
    ConversionResult conversion;
    conversion.inputBytes = 300;
    conversion.outputBytes = 100;
    conversion.rows = 7;
    conversion.columns = 2;
    converted.conversionResult = conversion;
    const ActivityRecord conv = batchItemRecord(config(M::convertThenCloud), 300, "/out/d.parquet", converted);
    EXPECT_EQ(conv.operation, "convert");
    EXPECT_EQ(conv.conversionOp, QString("CSV → Parquet"));
    EXPECT_EQ(conv.rows, 7);
    EXPECT_EQ(conv.outputFile, "d.parquet");
    // The operation names one step, so the complete sequence, upload included, is kept in this
    // list.
    EXPECT_EQ(conv.pipelineSteps, (QStringList{"convert", "cloud"}));

    // A convert-only run of three with one failure; a run whose only item failed; one done item.
    BatchState run;
    run.config = config(M::convertOnly);
    run.totalBytes = 3 * mib;
    run.items = {converted, converted, item("/in/e.csv", BatchItemStatus::error)};
    // The summary counts finished items, two of three, but takes its input size from the whole
    // run. With no compression totals the output size equals the input, which makes the ratio 1.
    const std::optional<ActivityRecord> summary = batchSummaryRecord(run.config, run, 0, 0);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->operation, "batch");
    EXPECT_EQ(summary->outputFile, "2 files");
    EXPECT_EQ(summary->outputFormat, "parquet");
    EXPECT_EQ(summary->inputSizeMb, 3.0);
    EXPECT_EQ(summary->outputSizeMb, 3.0);
    EXPECT_EQ(summary->ratio, 1.0);
    // With no source folder set, the path of the first item stands for the run.
    EXPECT_EQ(summary->inputPath, "/in/d.csv");
    run.items = {run.items[2]};
    // A run in which nothing finished gets no summary.
    EXPECT_FALSE(batchSummaryRecord(run.config, run, 0, 0));
    run.items = {converted};
    run.sourcePath = "/in";
    EXPECT_EQ(batchSummaryRecord(run.config, run, 0, 0)->outputFile, "1 file");
    // Once sourcePath is set it takes the place of the first item's path.
    EXPECT_EQ(batchSummaryRecord(run.config, run, 0, 0)->inputPath, "/in");
}

// What the page hands over: the caps of count and total size, and their messages.
class RecordingDialogs : public BatchInputDialogs {
public:
    // The dialog coroutines finish without waiting, so the code under test goes straight on with
    // the prepared answer.
    QCoro::Task<QStringList> pickFiles(QStringList) override { co_return files; }
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return folder; }
    // Keeps the groups offered, so that a test can check both their content and, if the list stays
    // empty, that no question was asked.
    QCoro::Task<std::optional<QString>> chooseFileType(std::vector<std::pair<QString, QStringList>> g) override {
        groups = g;
        co_return choice;
    }
    void showMessage(QString text, int) override { messages << text; }
    bool pageShown() const override { return true; }
    // files, folder and choice are the answers a test sets beforehand; an empty folder or choice
    // means that none was made. groups and messages are what the code handed over; messages adds
    // up, so tests clear it between calls.
    QStringList files;
    std::optional<QString> folder;
    std::optional<QString> choice;
    std::vector<std::pair<QString, QStringList>> groups;
    QStringList messages;
};

TEST_F(BatchTest, InputLimitsAndGrouping) {
    // 50 GiB exactly is taken, one byte more is not.
    QStringList sparse;
    // Five files at the limit for one file fill the total exactly, and the sixth, of a single
    // byte, goes over it. The lengths are set by resizing, without writing the data.
    for (int i = 0; i < 6; ++i) {
        const QString p = path(QString("in/s%1.csv").arg(i));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(i < 5 ? maxBatchFileBytes : 1));
        sparse << p;
    }
    auto dialogs = std::make_shared<RecordingDialogs>();
    runTask(collectBatchFolderFiles(batch(), dialogs, path("in"), sparse));
    // The limit cuts the list and keeps what fitted, instead of refusing the folder.
    EXPECT_EQ(bs().items.size(), 5u);
    EXPECT_EQ(bs().totalBytes, maxBatchTotalBytes);
    EXPECT_EQ(dialogs->messages, QStringList{"Folder exceeds the 50 GB total limit — processing the first 5 files only."});

    // 501 files: the first 500 in sorted order.
    QDir().mkpath(path("many"));
    // Padding to three digits makes alphabetical order agree with numeric order, so the file left
    // out is m500. Without it m10 would sort before m2.
    for (int i = 0; i < 501; ++i) writeAll(path(QString("many/m%1.csv").arg(i, 3, 10, QChar('0'))), "a\n");
    dialogs->messages.clear();
    dialogs->folder = path("many");
    runTask(pickBatchFolder(batch(), dialogs));
    ASSERT_EQ(bs().items.size(), 500u);
    EXPECT_EQ(bs().items.back().path, path("many/m499.csv"));
    EXPECT_EQ(dialogs->messages, QStringList{"501 files found — capped at 500. Files processed in alphabetical order."});
    // The state is read-only, so a copy gets the 501st item, which limitBatchInputs then has to
    // drop.
    std::vector<BatchItem> items = bs().items;
    BatchItem extra;
    extra.path = path("many/m500.csv");
    items.push_back(extra);
    EXPECT_EQ(runTask(limitBatchInputs(items)).size(), 500u);

    // Two kinds in a folder: the user chooses one; .jsonl and .ndjson are one kind when dropped.
    QDir().mkpath(path("mixed"));
    // c.CSV must join a.csv in one group, whatever the case of the extension.
    for (const char* n : {"a.csv", "b.json", "c.CSV"}) writeAll(path(QString("mixed/") + n), "a\n");
    dialogs->folder = path("mixed");
    dialogs->choice = ".csv";
    runTask(pickBatchFolder(batch(), dialogs));
    ASSERT_EQ(dialogs->groups.size(), 2u);
    EXPECT_EQ(dialogs->groups[0].first, ".csv");
    EXPECT_EQ(dialogs->groups[0].second, (QStringList{path("mixed/a.csv"), path("mixed/c.CSV")}));
    // The choice narrows the folder to the two CSV files and leaves b.json out.
    EXPECT_EQ(bs().items.size(), 2u);
    // Cleared so that an empty list after the drop shows that the type question was not put.
    dialogs->groups.clear();
    runTask(addDroppedBatchFiles(batch(), dialogs, {path("x.jsonl"), path("y.ndjson")}));
    EXPECT_TRUE(dialogs->groups.empty());
    EXPECT_EQ(bs().items.size(), 2u);
    // The file picker is stricter than a drop: the same two names are refused here with a message.
    dialogs->files = {path("x.jsonl"), path("y.ndjson")};
    dialogs->messages.clear();
    runTask(pickBatchFiles(batch(), dialogs));
    EXPECT_EQ(dialogs->messages, QStringList{"All files must be the same format (e.g. only .csv, or only .json). Please "
                                            "select files of one type."});
}

// Lets a reader blocked on the pipe go: opened for writing and closed at once.
void releasePipe(const QString& pipe) {
    // With O_NONBLOCK the open fails at once if nobody is reading, so this cannot block either. If
    // a reader is waiting, its open completes, and the close then gives it an end of file.
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

// Pipes never enter a batch from a folder or a drop; one picked as a file fails its item at once
// instead of holding the run (its open would wait for a writer that never comes).
TEST_F(BatchTest, PipesStayOutAndNeverHoldTheRun) {
    QDir().mkpath(path("special"));
    writeAll(path("special/a.csv"), csvRows(200));
    // The name ends in .csv like an ordinary data file, so just the type of the entry can keep it
    // out.
    const QString pipe = path("special/b.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    auto dialogs = std::make_shared<RecordingDialogs>();
    dialogs->folder = path("special");
    runTask(pickBatchFolder(batch(), dialogs));
    ASSERT_EQ(bs().items.size(), 1u);
    EXPECT_EQ(bs().items[0].path, path("special/a.csv"));
    runTask(addDroppedBatchFiles(batch(), dialogs, {pipe}));
    // value(0) gives an empty string for an empty list instead of failing. As this is the first
    // message, picking the folder above left the pipe out silently.
    EXPECT_EQ(dialogs->messages.value(0), "No recognized data files in the dropped items. Supported: CSV, JSON, TSV, "
                                          "NDJSON, Parquet, BSON, .zl");

    for (const BatchPipelineMode mode : {BatchPipelineMode::compressOnly, BatchPipelineMode::convertOnly}) {
        // start() hands the paths straight to setFiles, past the filters of folder and drop, so
        // the pipe does become an item.
        start({pipe, path("special/a.csv")}, mode);
        std::optional<QString> failure;
        try {
            // The time limit turns a run held up by the pipe into an exception. It is noted
            // instead of ending the test, because the pipe has to be released first.
            runTask(batch().run(), 10000);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // Comes before the assertion, which may leave the test: a reader still blocked on the pipe
        // would otherwise stay blocked.
        releasePipe(pipe);
        ASSERT_FALSE(failure) << failure->toStdString();
        EXPECT_EQ(statuses(), (std::vector<BatchItemStatus>{BatchItemStatus::error, BatchItemStatus::done}));
        EXPECT_EQ(bs().items[0].error, kNotARegularFile);
        EXPECT_FALSE(c().read(activeOperationProvider).has_value());
        // With the run over, reset() is accepted again, and the next mode starts from an empty
        // batch.
        ASSERT_TRUE(batch().reset());
    }
}

}  // namespace
}  // namespace fenwa
