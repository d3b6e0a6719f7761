// Watch folders end to end: real directories, real inotify, the real bridge and converters.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include "../compression/compression_run_fixture.h"
#include "automation/watch_folder_notifier.h"
#include "automation/workflow_runner.h"
#include "compression/compression_service.h"
#include "compression/native_bridge.h"
#include "core/platform/fake_platform.h"
#include "model/workflows_notifier.h"

namespace fenwa {
namespace {

using namespace std::chrono_literals;
using test::csvRows;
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
        EXPECT_FALSE(runTask(runWorkflowWithRetries(k.file, k.maxRetries, job, k.base)));
        EXPECT_EQ(started, k.attempts);
    }
    EXPECT_EQ(retryDelay(0), 5s);
    EXPECT_EQ(retryDelay(2), 45s);
    EXPECT_EQ(retryDelay(60), maxRetryDelay);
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

// Moving into "_processed" or "_failed" never replaces a file, on one file system or across two.
TEST(MoveToSubfolder, NeverReplacesAFile) {
    QTemporaryDir dir;
    QTemporaryDir shm(QStringLiteral("/dev/shm/fenwa_move_test_XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString dest = dir.filePath("_processed");
    QDir().mkpath(dest);
    writeAll(dest + "/report.csv", "old");
    for (const QString& from : {dir.filePath("report.csv"), shm.filePath("report.csv"), dir.filePath("report.csv")}) {
        writeAll(from, "new " + from.toUtf8());
        const QString target = moveToSubfolder(from, dest);
        EXPECT_FALSE(QFileInfo::exists(from));
        EXPECT_EQ(readAll(target), "new " + from.toUtf8());
    }
    QStringList names = QDir(dest).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(readAll(dest + "/report.csv"), "old");
    EXPECT_TRUE(names[1].startsWith("report_") && names[1].endsWith(".csv")) << names[1].toStdString();
    writeAll(dir.filePath("fresh.csv"), "x");
    EXPECT_EQ(moveToSubfolder(dir.filePath("fresh.csv"), dir.filePath("_failed/deeper")), dir.filePath("_failed/deeper/fresh.csv"));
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

// Opens a folder and everything in it to every user.
void openToAll(const QString& dir) {
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                     QFileDevice::ReadOther | QFileDevice::WriteOther;
    const auto search = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(dir, all | search);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile::setPermissions(p, it.fileInfo().isDir() ? all | search : all);
    }
}

// While it lives the process has the file rights of an ordinary user, so that permissions apply
// also when the tests run as root.
class OrdinaryUser {
public:
    OrdinaryUser() {
        if (::geteuid() == 0) dropped_ = ::seteuid(65534) == 0;
    }
    ~OrdinaryUser() {
        if (dropped_) EXPECT_EQ(::seteuid(0), 0);
    }
    bool active() const { return ::geteuid() != 0; }

private:
    bool dropped_ = false;
};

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

}  // namespace
}  // namespace fenwa
