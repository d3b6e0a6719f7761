// Watch folders end to end: real directories, real inotify, the real bridge and converters.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../compression/compression_run_fixture.h"
#include "automation/watch_folder_notifier.h"
#include "automation/workflow_runner.h"
#include "compression/compression_service.h"
#include "compression/native_bridge.h"
#include "core/platform/fake_platform.h"
#include "core/pending_writes.h"
#include "model/activity_log_notifier.h"
#include "model/workflows_notifier.h"
#include "ordinary_user.h"

namespace fenwa {
namespace {

using namespace std::chrono_literals;
using test::csvRows;
using test::openToAll;
using test::OrdinaryUser;
using test::readAll;
using test::runTask;
using test::waitUntil;
using test::writeAll;

class WatchFolderTest : public ::testing::Test {
protected:
    FakePlatform platform_;  // a credential store without profiles
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        for (const char* sub : {"watch", "out", "src"}) QDir(work_.path()).mkdir(sub);
        const QString appDir = home_.appDir();
        QDir().mkpath(appDir);
        container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(watchFolderRepositoryProvider,
                         [appDir](Ref&) -> WatchFolderRepositoryPtr { return std::make_shared<WatchFolderRepository>(appDir); }),
            overrideWithValue(watchTimingProvider, WatchTiming{100ms, 20ms}),
            overrideWithValue(platformClientsProvider, platform_.clients()),
        });
    }
    void TearDown() override { container_.reset(); }

    QString path(const QString& name) const { return work_.filePath(name); }
    ProviderContainer& c() { return *container_; }
    WatchFolderNotifier& folders() { return c().notifier(watchFoldersProvider); }
    std::vector<WatchFolderState> list() { return c().read(watchFoldersProvider).valueOr({}); }
    WatchFolderState first() { return list().at(0); }

    SavedWorkflow addWorkflow(BatchPipelineMode mode, ConversionOp op = ConversionOp::csvToParquet,
                              std::optional<CloudProviderType> provider = std::nullopt) {
        PipelineConfig config = defaultPipelineConfig();
        config.mode = mode;
        config.conversionOp = op;
        config.cloudProviderType = provider;
        SavedWorkflow w = SavedWorkflow::create(config, QStringLiteral("wf"));
        runTask(c().notifier(workflowsProvider).add(w));
        return w;
    }
    void watch(const SavedWorkflow& w, int maxRetries = 3) {
        runTask(folders().ready());
        runTask(folders().add(WatchFolder::create("Inbox", path("watch"), w.id, path("out"), 1, maxRetries)));
        ASSERT_EQ(first().status, WatchFolderStatus::watching);
    }
    // Files written elsewhere and moved in, as a finished download would arrive.
    void drop(const QString& name, const QByteArray& content) {
        writeAll(path("src/" + name), content);
        ASSERT_TRUE(QFile::rename(path("src/" + name), path("watch/" + name)));
    }
    bool waitForRun(qint64 results, int timeoutMs = 10000) {
        return waitUntil([&] {
            const auto l = list();
            return !l.empty() && l[0].processedCount + l[0].failedCount >= results &&
                   l[0].status != WatchFolderStatus::processing;
        }, timeoutMs);
    }
    QStringList names(const QString& dir) { return QDir(path(dir)).entryList(QDir::Files, QDir::Name); }
    QByteArray restore(const QString& frame) {
        CompressionService frames(nativeLibraryPath());
        runTask(frames.decompress(frame, path("src/restored")));
        return readAll(path("src/restored"));
    }

    QTemporaryDir work_;
    test::AppDataHome home_;
    std::unique_ptr<ProviderContainer> container_;
};

TEST_F(WatchFolderTest, CompressModeProcessesArrivalsAndRecordsTheRun) {
    watch(addWorkflow(BatchPipelineMode::compressOnly));
    const QByteArray a = csvRows(3000);
    const QByteArray b = csvRows(1000);
    drop("a.csv", a);
    drop("b.csv", b);
    ASSERT_TRUE(waitForRun(2));
    const WatchFolderState s = first();
    EXPECT_EQ(s.status, WatchFolderStatus::watching);
    EXPECT_EQ(s.processedCount, 2);
    EXPECT_EQ(s.unseenCount, 2);
    EXPECT_EQ(c().read(watchUnseenTotalProvider), 2);
    EXPECT_EQ(c().read(lastWatchRunProvider), (WatchRunSummary{"Inbox", 2, 0}));
    EXPECT_EQ(names("out"), (QStringList{"a.csv.zl", "b.csv.zl"}));
    EXPECT_EQ(names("watch/_processed"), (QStringList{"a.csv", "b.csv"}));
    EXPECT_TRUE(names("watch").isEmpty());
    EXPECT_EQ(restore(path("out/a.csv.zl")), a);
    auto& log = c().notifier(activityLogProvider);
    ASSERT_TRUE(waitUntil([&] { return log.state().valueOr({}).size() == 1; }));
    const ActivityRecord r = log.state().value()[0];
    EXPECT_EQ(r.outputFile, "2 files");
    EXPECT_EQ(r.source, "watch");
    EXPECT_EQ(r.watchFolderName, QString("Inbox"));
    EXPECT_TRUE(s.folder.lastRunAt.has_value());
    folders().clearUnseen();
    EXPECT_EQ(c().read(watchUnseenTotalProvider), 0);
}

// A file that grows after the watcher took it (its writer closed it, then wrote more) is not
// reported processed with a cut output: it goes back for another quiet period and then through whole.
TEST_F(WatchFolderTest, AFileThatGrowsAfterItWasTakenIsProcessedWhole) {
    watch(addWorkflow(BatchPipelineMode::compressOnly));
    const QByteArray head = csvRows(600000);  // about 20 MB
    QByteArray tail;
    for (int i = 0; i < 12; ++i) tail += csvRows(60000).mid(18);  // about 24 MB more, without a header
    // The rest arrives shortly after the run began to read the first part.
    bool appended = false;
    Subscription growing = c().listen(watchFoldersProvider, [&](const auto&, const auto& next) {
        if (appended || !next.hasValue() || next.value().at(0).status != WatchFolderStatus::processing) return;
        appended = true;
        QTimer::singleShot(30, [this, &tail] {
            QFile f(path("watch/big.csv"));
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(tail);
        });
    });
    std::vector<WatchRunSummary> summaries;
    Subscription told = c().listen(lastWatchRunProvider, [&](const auto&, const std::optional<WatchRunSummary>& s) {
        if (s) summaries.push_back(*s);
    });
    const QByteArray whole = head + tail;
    drop("big.csv", head);
    ASSERT_TRUE(waitUntil([&] { return names("watch/_processed") == QStringList{"big.csv"}; }, 60000));
    ASSERT_TRUE(waitForRun(1));
    EXPECT_EQ(readAll(path("watch/_processed/big.csv")).size(), whole.size());
    EXPECT_EQ(restore(path("out/big.csv.zl")), whole);
    EXPECT_EQ(first().processedCount, 1);
    EXPECT_EQ(first().failedCount, 0);
    // The pass that read only the first part is no run: one summary, for the whole file.
    EXPECT_EQ(summaries, (std::vector<WatchRunSummary>{{"Inbox", 1, 0}}));
}

// Each mode writes what it promises into the output folder; decompress modes really decompress.
TEST_F(WatchFolderTest, ConvertAndDecompressModes) {
    const QByteArray csv = csvRows(500);
    {
        CompressionService frames(nativeLibraryPath());
        writeAll(path("src/plain.csv"), csv);
        runTask(frames.compress(path("src/plain.csv"), path("src/packed.csv.zl")));
    }
    watch(addWorkflow(BatchPipelineMode::decompressOnly));
    ASSERT_TRUE(QFile::rename(path("src/packed.csv.zl"), path("watch/packed.csv.zl")));
    drop("ignored.csv", csv);  // not a compressed file: this mode does not take it
    ASSERT_TRUE(waitForRun(1));
    EXPECT_EQ(readAll(path("out/packed.csv")), csv);
    EXPECT_EQ(names("watch"), QStringList{"ignored.csv"});

    const SavedWorkflow convert = addWorkflow(BatchPipelineMode::convertThenCompress);
    WatchFolder edited = first().folder;
    edited.workflowId = convert.id;
    QFile::remove(path("watch/ignored.csv"));
    runTask(folders().update(edited));
    drop("t.csv", csv);
    ASSERT_TRUE(waitForRun(2));
    EXPECT_EQ(names("out"), (QStringList{"packed.csv", "t.parquet", "t.parquet.zl"}));
    EXPECT_EQ(first().failedCount, 0);
}

// A file that keeps failing is tried maxRetries + 1 times; a failure that would repeat once only.
TEST(WorkflowRetries, AttemptsWaitsAndLastingFailures) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.json");
    writeAll(bad, "{not json");
    const QString empty = dir.filePath("empty.csv");
    writeAll(empty, "");
    struct Case {
        QString file;
        BatchPipelineMode mode;
        ConversionOp op;
        int maxRetries;
        int attempts;
        std::chrono::milliseconds base = 1ms;
    };
    const std::vector<Case> cases{
        {bad, BatchPipelineMode::convertOnly, ConversionOp::jsonToCsv, 2, 3},
        {bad, BatchPipelineMode::convertOnly, ConversionOp::jsonToCsv, 0, 1},
        {bad, BatchPipelineMode::convertOnly, ConversionOp::jsonToCsv, 50, 11, 0ms},  // at most 10 retries
        {empty, BatchPipelineMode::compressOnly, ConversionOp::csvToParquet, 3, 1},
    };
    CompressionService frames(nativeLibraryPath());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.maxRetries);
        int started = 0;
        WorkflowJob job;
        job.config.mode = k.mode;
        job.config.conversionOp = k.op;
        job.compressor = &frames;
        job.outputDir = dir.path();
        job.onEvent = [&](WorkflowEvent e) { started += e.kind == WorkflowEvent::Kind::fileStarted; };
        const WorkflowFileResult result = runTask(runWorkflowWithRetries(k.file, k.maxRetries, job, k.base));
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error && !result.error->isEmpty());
        EXPECT_EQ(started, k.attempts);
    }
    EXPECT_EQ(retryDelay(0), 5s);
    EXPECT_EQ(retryDelay(2), 45s);
    EXPECT_EQ(retryDelay(60), maxRetryDelay);
}

// A file that changes while a step reads it is not done: one attempt, no retry, and what was
// made of it removed, whichever step read the part that was there.
TEST(WorkflowInput, AFileThatChangesWhileReadIsNotDoneAndWhatWasMadeGoes) {
    QTemporaryDir dir;
    CompressionService frames(nativeLibraryPath());
    const QString csv = dir.filePath("in.csv");
    const QString zl = dir.filePath("in.csv.zl");
    auto freshInputs = [&] {
        writeAll(csv, csvRows(2000));
        runTask(frames.compress(csv, zl));
    };
    const struct {
        BatchPipelineMode mode;
        QString input;
        QStringList outputs;
        int changeAtStep;  // the step after which the file grows
    } cases[] = {
        {BatchPipelineMode::compressOnly, csv, {"in.csv.zl"}, 1},
        {BatchPipelineMode::convertThenCompress, csv, {"in.parquet", "in.parquet.zl"}, 1},
        {BatchPipelineMode::convertThenCompress, csv, {"in.parquet", "in.parquet.zl"}, 2},
        {BatchPipelineMode::decompressOnly, zl, {"in.csv"}, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.mode));
        freshInputs();
        const QString out = dir.filePath("out");
        QDir(out).removeRecursively();
        int started = 0;
        int steps = 0;
        WorkflowJob job;
        job.config.mode = k.mode;
        job.config.conversionOp = ConversionOp::csvToParquet;
        job.compressor = &frames;
        job.outputDir = out;
        job.onEvent = [&](WorkflowEvent e) {
            started += e.kind == WorkflowEvent::Kind::fileStarted;
            if (e.kind == WorkflowEvent::Kind::stepCompleted && ++steps == k.changeAtStep) {
                QFile f(k.input);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("1,city1,2.5,late row\n");
            }
        };
        const WorkflowFileResult result = runTask(runWorkflowWithRetries(k.input, 3, job, 1ms));
        EXPECT_TRUE(result.inputChanged);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(*result.error, "Exception: " + QFileInfo(k.input).fileName() +
                                     " changed while it was being read, so what was read is incomplete. Process it "
                                     "again once the file is complete.");
        EXPECT_EQ(started, 1);
        for (const QString& name : k.outputs) EXPECT_FALSE(QFile::exists(QDir(out).filePath(name))) << name.toStdString();
        // Unchanged, the same file goes through.
        freshInputs();
        steps = -100;
        EXPECT_TRUE(runTask(runWorkflowWithRetries(k.input, 0, job, 1ms)).ok());
        for (const QString& name : k.outputs) EXPECT_TRUE(QFile::exists(QDir(out).filePath(name))) << name.toStdString();
    }
}

// A job whose cancel token is set stops its conversion and fails the file for good: one attempt, no output.
TEST(WorkflowRetries, ACancelledJobIsNotRetried) {
    QTemporaryDir dir;
    const QString input = dir.filePath("rows.csv");
    writeAll(input, "a,b\n1,2\n");
    int started = 0;
    WorkflowJob job;
    job.config.mode = BatchPipelineMode::convertOnly;
    job.config.conversionOp = ConversionOp::csvToJson;
    job.outputDir = dir.filePath("out");
    QDir().mkpath(job.outputDir);
    job.onEvent = [&](WorkflowEvent e) { started += e.kind == WorkflowEvent::Kind::fileStarted; };
    job.cancel.cancel();
    const WorkflowFileResult result = runTask(runWorkflowWithRetries(input, 3, job, 1ms));
    EXPECT_EQ(result.error, "Cancelled");
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(QDir(job.outputDir).isEmpty());
}

// The activity entry of a run: nothing for an empty run, the count, the format and the steps.
TEST(WatchRunRecord, FieldsByMode) {
    const WatchFolder folder = WatchFolder::create("Inbox", "/watch", "w", "/out");
    PipelineConfig config = defaultPipelineConfig();
    EXPECT_FALSE(watchRunRecord(std::nullopt, config, 0, folder, 0, 0));
    const std::optional<ActivityRecord> one = watchRunRecord(std::nullopt, config, 2, folder, 1, 3 << 20);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->outputFile, "1 file");
    EXPECT_EQ(one->outputFormat, "zl");
    EXPECT_EQ(one->inputSizeMb, 3.0);
    EXPECT_EQ(one->inputPath, "/watch");
    EXPECT_EQ(one->source, "watch");
    EXPECT_EQ(one->watchFolderId, folder.id);
    EXPECT_FALSE(one->pipelineSteps.has_value());  // one step only
    EXPECT_EQ(watchRunRecord(std::nullopt, config, 1, folder, 0, 0)->outputFile, "0 files");
    config.mode = BatchPipelineMode::convertThenCloud;
    const QString note = "Cloud upload unavailable: Exception: S3 credentials not configured";
    const std::optional<ActivityRecord> noted = watchRunRecord(note, config, 0, folder, 3, 0);
    EXPECT_EQ(noted->outputFile, "3 files");
    EXPECT_EQ(noted->outputFormat, "parquet");
    EXPECT_EQ(noted->pipelineSteps, (QStringList{"convert", "cloud", note}));
    config.mode = BatchPipelineMode::decompressOnly;
    EXPECT_EQ(watchRunRecord(std::nullopt, config, 0, folder, 1, 0)->outputFormat, "mixed");
}

// An upload mode without a usable uploader fails its files with the reason.
TEST_F(WatchFolderTest, AnUploadThatCannotHappenFailsTheFiles) {
    watch(addWorkflow(BatchPipelineMode::compressThenCloud, ConversionOp::csvToParquet, CloudProviderType::s3));
    drop("a.csv", csvRows(100));
    ASSERT_TRUE(waitForRun(1));
    const WatchFolderState s = first();
    EXPECT_EQ(s.failedCount, 1);
    EXPECT_EQ(s.processedCount, 0);
    EXPECT_EQ(s.status, WatchFolderStatus::watching);
    EXPECT_EQ(s.lastError, QString("Cloud upload unavailable: Exception: S3 credentials not configured"));
    EXPECT_EQ(names("watch/_failed"), QStringList{"a.csv"});
}

// A workflow holding a spreadsheet kind (written before the editor left them out) is refused
// when the folder is added, when a stored folder starts and when a watching folder's workflow
// changes to it: the folder says why once, and the files that arrive stay where they are.
TEST_F(WatchFolderTest, AWorkbookWorkflowIsRefusedOnceNotPerFile) {
    const QString sentence = "Excel → NDJSON runs only on the Pipeline page, where each worksheet becomes its own file — "
                             "batches, saved workflows and watch folders cannot run it. Choose another conversion.";
    const SavedWorkflow sheets = addWorkflow(BatchPipelineMode::convertOnly, ConversionOp::xlsxToNdjson);
    // A folder stored with it: in error at start, not watching.
    const WatchFolder stored = WatchFolder::create("Stored", path("watch"), sheets.id, path("out"), 1, 3);
    WatchFolderRepository(home_.appDir()).saveAll({stored});
    runTask(folders().ready());
    ASSERT_TRUE(waitUntil([&] { return !list().empty() && first().status == WatchFolderStatus::error; }));
    EXPECT_EQ(first().lastError, sentence);
    EXPECT_TRUE(folders().runningWatcherIds().empty());

    // Adding another folder with it is refused with the same sentence.
    QDir().mkpath(path("other"));
    try {
        runTask(folders().add(WatchFolder::create("Other", path("other"), sheets.id, path("out"), 1, 3)));
        ADD_FAILURE() << "added";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), sentence);
    }
    EXPECT_EQ(list().size(), 1u);

    // A watching folder whose workflow is changed to it: the next file stays in the folder.
    const SavedWorkflow plain = addWorkflow(BatchPipelineMode::compressOnly);
    runTask(folders().update(stored.copyWith({.workflowId = plain.id})));
    ASSERT_EQ(first().status, WatchFolderStatus::watching);
    SavedWorkflow changed = plain;
    changed.config = sheets.config;
    runTask(c().notifier(workflowsProvider).replace(changed));
    drop("book.xlsx", "PK\x03\x04 not read");
    ASSERT_TRUE(waitUntil([&] { return first().status == WatchFolderStatus::error; }));
    EXPECT_EQ(first().lastError, sentence);
    EXPECT_EQ(first().failedCount, 0);
    QTest::qWait(300);
    EXPECT_EQ(names("watch"), QStringList{"book.xlsx"});
    EXPECT_TRUE(names("out").isEmpty());
    EXPECT_TRUE(folders().runningWatcherIds().empty());
}

// Files that fail, among them one nobody may read, go to "_failed"; the others of the same run
// are processed all the same.
TEST_F(WatchFolderTest, FailingFilesDoNotHoldUpTheOthers) {
    watch(addWorkflow(BatchPipelineMode::compressOnly), 1);
    for (const QString& dir : {work_.path(), home_.path()}) openToAll(dir);
    OrdinaryUser user;
    ASSERT_TRUE(user.active());
    writeAll(path("src/locked.csv"), csvRows(200));
    ASSERT_TRUE(QFile::setPermissions(path("src/locked.csv"), QFileDevice::WriteOwner));
    ASSERT_FALSE(QFile(path("src/locked.csv")).open(QIODevice::ReadOnly));
    ASSERT_TRUE(QFile::rename(path("src/locked.csv"), path("watch/locked.csv")));
    drop("empty.csv", "");
    const QByteArray good = csvRows(300);
    drop("good.csv", good);
    ASSERT_TRUE(waitForRun(3));
    const WatchFolderState s = first();
    EXPECT_EQ(s.processedCount, 1);
    EXPECT_EQ(s.failedCount, 2);
    EXPECT_EQ(s.status, WatchFolderStatus::watching);
    EXPECT_EQ(names("watch/_processed"), QStringList{"good.csv"});
    EXPECT_EQ(names("watch/_failed"), (QStringList{"empty.csv", "locked.csv"}));
    EXPECT_EQ(names("out"), QStringList{"good.csv.zl"});
    EXPECT_EQ(restore(path("out/good.csv.zl")), good);
}

// A stored debounce below one second waits one second all the same.
TEST_F(WatchFolderTest, DebounceIsAtLeastOneSecond) {
    const SavedWorkflow w = addWorkflow(BatchPipelineMode::compressOnly);
    runTask(folders().ready());
    runTask(folders().add(WatchFolder::create("Quick", path("watch"), w.id, path("out"), 0, 0)));
    QElapsedTimer clock;
    std::optional<qint64> startedAt;
    auto sub = c().listen(watchFoldersProvider, [&](const auto&, const AsyncValue<std::vector<WatchFolderState>>& next) {
        if (!startedAt && next.hasValue() && !next.value().empty() && next.value()[0].status == WatchFolderStatus::processing)
            startedAt = clock.elapsed();
    });
    writeAll(path("src/q.csv"), csvRows(50));
    clock.start();
    ASSERT_TRUE(QFile::rename(path("src/q.csv"), path("watch/q.csv")));
    ASSERT_TRUE(waitForRun(1));
    ASSERT_TRUE(startedAt.has_value());
    EXPECT_GE(*startedAt, 100);  // one second of this test's timing
    EXPECT_EQ(first().processedCount, 1);
}

// A pause during a run ends it before the next file; the folder stays paused.
TEST_F(WatchFolderTest, PauseStopsARunInProgress) {
    watch(addWorkflow(BatchPipelineMode::compressOnly));
    const QString id = first().folder.id;
    auto sub = c().listen(watchFoldersProvider, [&](const auto&, const AsyncValue<std::vector<WatchFolderState>>& next) {
        if (next.hasValue() && !next.value().empty() && next.value()[0].status == WatchFolderStatus::processing) {
            auto pausing = folders().pause(id);
            (void)pausing;
        }
    });
    drop("a.csv", csvRows(100));
    drop("b.csv", csvRows(100));
    ASSERT_TRUE(waitUntil([&] { return first().status == WatchFolderStatus::paused && first().folder.lastRunAt; }));
    EXPECT_EQ(first().processedCount, 0);
    EXPECT_EQ(names("watch"), (QStringList{"a.csv", "b.csv"}));
    EXPECT_FALSE(first().folder.isEnabled);
}

// A deleted workflow stops its folders; a missing directory shows at start-up and on resume.
TEST_F(WatchFolderTest, DeletedWorkflowAndMissingDirectory) {
    const SavedWorkflow w = addWorkflow(BatchPipelineMode::compressOnly);
    watch(w);
    runTask(c().notifier(workflowsProvider).remove(w.id));
    ASSERT_TRUE(waitUntil([&] { return first().status == WatchFolderStatus::error; }));
    EXPECT_EQ(first().lastError, QString::fromUtf8(kWorkflowDeletedMessage));
    EXPECT_TRUE(folders().runningWatcherIds().empty());
    runTask(folders().resume(first().folder.id));
    EXPECT_EQ(first().status, WatchFolderStatus::error);
    EXPECT_FALSE(first().folder.isEnabled);

    // After a restart: a folder on a directory that is gone.
    const SavedWorkflow other = addWorkflow(BatchPipelineMode::compressOnly);
    WatchFolder edited = first().folder;
    edited.workflowId = other.id;
    edited.isEnabled = true;
    edited.watchPath = path("gone");
    runTask(folders().update(edited));
    ASSERT_TRUE(waitUntil([&] { return first().status == WatchFolderStatus::error; }));
    container_.reset();
    SetUp();
    runTask(folders().ready());
    const QString expected = QStringLiteral("Cannot watch directory — check it exists: ") + path("gone");
    ASSERT_TRUE(waitUntil([&] { return first().lastError == expected; }));
    EXPECT_EQ(first().processedCount, 0);
    runTask(folders().resume(first().folder.id));
    EXPECT_EQ(first().lastError, expected);
}

// Every finished run publishes its summary, also one equal to the run before it.
TEST_F(WatchFolderTest, EachRunPublishesItsSummary) {
    watch(addWorkflow(BatchPipelineMode::compressOnly));
    int published = 0;
    auto sub = c().listen(lastWatchRunProvider, [&](const auto&, const std::optional<WatchRunSummary>&) { ++published; });
    drop("a.csv", csvRows(100));
    ASSERT_TRUE(waitForRun(1));
    ASSERT_TRUE(waitUntil([&] { return published == 1; }));
    drop("b.csv", csvRows(100));
    ASSERT_TRUE(waitForRun(2));
    ASSERT_TRUE(waitUntil([&] { return published == 2; }));
    EXPECT_EQ(c().read(lastWatchRunProvider), (WatchRunSummary{"Inbox", 1, 0}));
}

// A folder whose save fails is neither shown nor watching; a directory is watched by one folder
// only; directories must be full paths.
TEST_F(WatchFolderTest, AFolderIsWatchedOnlyOnceAndOnlyWhenStored) {
    const SavedWorkflow w = addWorkflow(BatchPipelineMode::compressOnly);
    runTask(folders().ready());
    const QString stored = home_.appDir() + "/fenwa_watch_folders.json";
    ASSERT_TRUE(QDir().mkpath(stored));  // the list cannot be written over a folder
    const WatchFolder inbox = WatchFolder::create("Inbox", path("watch"), w.id, path("out"), 1, 0);
    EXPECT_FALSE(test::failureOf(folders().add(inbox)).isEmpty());
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(folders().runningWatcherIds().empty());

    ASSERT_TRUE(QDir(stored).removeRecursively());
    runTask(folders().add(inbox));
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(first().status, WatchFolderStatus::watching);
    const QString refused = test::failureOf(
        folders().add(WatchFolder::create("Again", path("watch") + "/", w.id, path("other"), 1, 0)));
    EXPECT_EQ(refused, "Exception: \u201CInbox\u201D already watches this directory; two watch folders on one directory "
                       "would take each other's files.");
    EXPECT_EQ(test::failureOf(folders().add(WatchFolder::create("Rel", path("src"), w.id, "out", 1, 0))),
              "Exception: The output directory must be a full path.");
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(folders().runningWatcherIds().size(), 1u);
    EXPECT_EQ(WatchFolderRepository(home_.appDir()).loadAll().size(), 1u);

    // Editing another folder onto the watched directory is refused and changes nothing.
    runTask(folders().add(WatchFolder::create("Second", path("src"), w.id, path("out"), 1, 0)));
    WatchFolder moved = list()[1].folder;
    moved.watchPath = path("watch");
    EXPECT_FALSE(test::failureOf(folders().update(moved)).isEmpty());
    EXPECT_EQ(list()[1].folder.watchPath, path("src"));

    // One file, one output.
    drop("a.csv", csvRows(100));
    ASSERT_TRUE(waitForRun(1));
    EXPECT_EQ(names("out"), QStringList{"a.csv.zl"});
    EXPECT_EQ(first().processedCount, 1);
}

// Pause and resume write first: when the write fails nothing changes.
TEST_F(WatchFolderTest, APauseThatCannotBeStoredKeepsWatching) {
    watch(addWorkflow(BatchPipelineMode::compressOnly));
    const QString stored = home_.appDir() + "/fenwa_watch_folders.json";
    ASSERT_TRUE(QFile::remove(stored));
    ASSERT_TRUE(QDir().mkpath(stored));
    EXPECT_FALSE(test::failureOf(folders().pause(first().folder.id)).isEmpty());
    EXPECT_EQ(first().status, WatchFolderStatus::watching);
    EXPECT_TRUE(first().folder.isEnabled);
    EXPECT_EQ(folders().runningWatcherIds().size(), 1u);
    ASSERT_TRUE(QDir(stored).removeRecursively());
}

// A missing output folder is made; one that cannot be made fails each file at once, and the card
// and the activity entry say why.
TEST_F(WatchFolderTest, OutputFolderMadeOrTheReasonShown) {
    const SavedWorkflow w = addWorkflow(BatchPipelineMode::compressOnly);
    runTask(folders().ready());
    runTask(folders().add(WatchFolder::create("Inbox", path("watch"), w.id, path("new/deeper"), 1, 3)));
    drop("a.csv", csvRows(100));
    ASSERT_TRUE(waitForRun(1));
    EXPECT_EQ(QDir(path("new/deeper")).entryList(QDir::Files), QStringList{"a.csv.zl"});
    EXPECT_FALSE(first().lastError.has_value());

    writeAll(path("blocker"), "a file where a folder should be");
    WatchFolder edited = first().folder;
    edited.outputPath = path("blocker/out");
    runTask(folders().update(edited));
    QElapsedTimer clock;
    clock.start();
    drop("b.csv", csvRows(100));
    ASSERT_TRUE(waitForRun(2));
    EXPECT_LT(clock.elapsed(), 4000);  // no retries: every attempt would fail the same way
    const WatchFolderState s = first();
    EXPECT_EQ(s.failedCount, 1);
    EXPECT_EQ(s.status, WatchFolderStatus::watching);
    EXPECT_EQ(s.lastError, "Failed: b.csv: Cannot create the output folder " + path("blocker/out"));
    EXPECT_EQ(names("watch/_failed"), QStringList{"b.csv"});
    auto& log = c().notifier(activityLogProvider);
    ASSERT_TRUE(waitUntil([&] { return log.state().valueOr({}).size() == 2; }));
    const ActivityRecord r = log.state().value()[0];
    ASSERT_TRUE(r.pipelineSteps.has_value());
    EXPECT_EQ(r.pipelineSteps->last(), *s.lastError);
}

// Files a pause left in the folder are taken up on resume, and after a restart; a file that was
// in the directory before the folder was added stays.
TEST_F(WatchFolderTest, FilesAPauseLeftAreTakenUpAgain) {
    writeAll(path("watch/old.csv"), csvRows(10));
    const SavedWorkflow w = addWorkflow(BatchPipelineMode::compressOnly);
    watch(w);
    const QString id = first().folder.id;
    bool paused = false;
    // Pauses the folder as soon as its next run starts.
    auto pauseOnNextRun = [&] {
        paused = false;
        return c().listen(watchFoldersProvider, [&](const auto&, const AsyncValue<std::vector<WatchFolderState>>& next) {
            if (!paused && next.hasValue() && !next.value().empty() &&
                next.value()[0].status == WatchFolderStatus::processing) {
                paused = true;
                auto pausing = folders().pause(id);
                (void)pausing;
            }
        });
    };
    Subscription sub = pauseOnNextRun();
    drop("a.csv", csvRows(100));
    drop("b.csv", csvRows(100));
    ASSERT_TRUE(waitUntil([&] { return first().status == WatchFolderStatus::paused && first().folder.lastRunAt; }));
    EXPECT_EQ(names("watch"), (QStringList{"a.csv", "b.csv", "old.csv"}));
    runTask(folders().resume(id));
    ASSERT_TRUE(waitForRun(2));
    EXPECT_EQ(names("watch/_processed"), (QStringList{"a.csv", "b.csv"}));
    EXPECT_EQ(names("watch"), QStringList{"old.csv"});

    // Paused again during a run, then the application restarts and the folder is resumed.
    sub.cancel();
    Subscription again = pauseOnNextRun();
    drop("c.csv", csvRows(100));
    drop("d.csv", csvRows(100));
    ASSERT_TRUE(waitUntil([&] { return paused && first().status == WatchFolderStatus::paused; }));
    ASSERT_TRUE(waitUntil([&] { return PendingWrites::pending() == 0; }));
    again.cancel();
    container_.reset();
    SetUp();
    runTask(folders().ready());
    EXPECT_EQ(first().status, WatchFolderStatus::idle);
    runTask(folders().resume(id));
    ASSERT_TRUE(waitUntil([&] { return names("watch/_processed").size() == 4 && first().status == WatchFolderStatus::watching; }));
    EXPECT_EQ(names("watch"), QStringList{"old.csv"});

    // Taken in but not handed over when the application quits: processed at the next start.
    drop("e.csv", csvRows(100));
    ASSERT_TRUE(waitUntil([&] { return folders().runningWatcherIds().size() == 1; }));
    QTest::qWait(20);  // seen, not yet flushed (the quiet period is 100 ms here)
    container_.reset();
    SetUp();
    runTask(folders().ready());
    ASSERT_TRUE(waitUntil([&] { return names("watch/_processed").size() == 5; }));
    EXPECT_EQ(names("watch"), QStringList{"old.csv"});
}

// Lets a reader blocked on the pipe go: opened for writing and closed at once.
void releasePipe(const QString& pipe) {
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

// A pipe moved into the folder is no file to process: the run takes the regular file and ends.
TEST_F(WatchFolderTest, APipeIsLeftAlone) {
    {
        CompressionService frames(nativeLibraryPath());
        writeAll(path("src/plain.csv"), csvRows(100));
        runTask(frames.compress(path("src/plain.csv"), path("src/packed.csv.zl")));
    }
    watch(addWorkflow(BatchPipelineMode::decompressOnly));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("src/pipe.csv.zl")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::rename(path("src/pipe.csv.zl"), path("watch/pipe.csv.zl")));
    ASSERT_TRUE(QFile::rename(path("src/packed.csv.zl"), path("watch/packed.csv.zl")));
    const bool ran = waitForRun(1, 5000);
    releasePipe(path("watch/pipe.csv.zl"));
    ASSERT_TRUE(ran);
    QTest::qWait(300);
    EXPECT_EQ(first().processedCount, 1);
    EXPECT_EQ(first().failedCount, 0);
    EXPECT_EQ(names("watch/_processed"), QStringList{"packed.csv.zl"});
    EXPECT_TRUE(QFileInfo::exists(path("watch/pipe.csv.zl")));

    // Handed to the runner all the same, it fails at once instead of waiting for a writer.
    WorkflowJob job;
    job.config.mode = BatchPipelineMode::decompressOnly;
    CompressionService frames(nativeLibraryPath());
    job.compressor = &frames;
    job.outputDir = path("out");
    QElapsedTimer clock;
    clock.start();
    std::optional<WorkflowFileResult> result;
    try {
        result = runTask(runWorkflowWithRetries(path("watch/pipe.csv.zl"), 3, job, 1ms), 5000);
    } catch (const std::exception&) {
    }
    releasePipe(path("watch/pipe.csv.zl"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, "Exception: " + kNotARegularFile);
    EXPECT_LT(clock.elapsed(), 1000);
}

}  // namespace
}  // namespace fenwa
