// Batch and watch-folder uploads against moto's S3 server behind the fault proxy.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "../cloud/provider_peers.h"
#include "../compression/compression_run_fixture.h"
#include "automation/batch_notifier.h"
#include "cloud/accounts/pipeline_upload.h"
#include "automation/uploader_source.h"
#include "automation/watch_folder_notifier.h"
#include "model/workflows_notifier.h"

namespace fenwa {
namespace {

using namespace std::chrono_literals;
using test::csvRows;
using test::readAll;
using test::runTask;
using test::waitUntil;
using test::writeAll;

test::ProviderPeer* s3() { return test::ProviderPeer::shared("s3"); }

QCoro::Task<std::shared_ptr<CloudUploader>> peerUploader(CloudProviderType, std::optional<QString>) {
    co_return s3()->uploader();
}

class UploadRunTest : public test::CompressionRunTest {
protected:
    void SetUp() override {
        test::CompressionRunTest::SetUp();
        const QString out = path("out");
        const QString appDir = dataHome_.appDir();
        QDir().mkpath(appDir);
        container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(outputFolderProvider, [out] { return std::make_unique<test::FixedOutputFolder>(out); }),
            overrideWithValue(uploaderFactoryProvider, UploaderFactory(peerUploader)),
            overrideWith(watchFolderRepositoryProvider,
                         [appDir](Ref&) -> WatchFolderRepositoryPtr { return std::make_shared<WatchFolderRepository>(appDir); }),
            overrideWithValue(watchTimingProvider, WatchTiming{100ms, 20ms}),
        });
        s3()->proxy().reset();
    }
    BatchNotifier& batch() { return c().notifier(batchProvider); }
    const BatchState& bs() { return c().read(batchProvider); }
    QStringList makeCsvs(int n) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            paths << in(QString("u%1.csv").arg(i));
            writeAll(paths.last(), csvRows(1500 + 700 * i));
        }
        return paths;
    }
    void configure(BatchPipelineMode mode, const QString& prefix, bool keepCompressed) {
        PipelineConfig config = defaultPipelineConfig();
        config.mode = mode;
        config.cloudProviderType = CloudProviderType::s3;
        config.cloudRemotePrefix = prefix;
        config.saveCompressedLocally = keepCompressed;
        batch().setConfig(config);
    }
};

// Every item's upload survives a burst of 503s; uploaded copies that were not to be kept go.
TEST_F(UploadRunTest, BatchUploadsEachItemThroughABurstOf503s) {
    const QStringList inputs = makeCsvs(3);
    ASSERT_TRUE(runTask(batch().setFiles(inputs, std::nullopt, 0)));
    configure(BatchPipelineMode::compressThenCloud, "batch/2024 ", false);
    s3()->proxy().setFaults(R"([{"path": "u1.csv.zl", "method": "PUT", "action": "status", "status": 503, "count": 2}])");
    runTask(batch().run());
    EXPECT_EQ(bs().runState, BatchRunState::done);
    int faulted = 0;
    for (const auto& v : s3()->proxy().log()) faulted += v.toObject()["action"].toString() == "status";
    EXPECT_EQ(faulted, 2);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BatchItem& item = bs().items[size_t(i)];
        EXPECT_EQ(item.status, BatchItemStatus::done) << item.error.value_or("").toStdString();
        ASSERT_TRUE(item.uploadResult);
        const QString key = QString("batch/2024/u%1.csv.zl").arg(i);
        EXPECT_EQ(item.uploadResult->remotePath, key);
        const test::StoredObject stored = s3()->fetch(key);
        EXPECT_TRUE(stored.exists);
        EXPECT_EQ(stored.size, item.compressionResult->compressedBytes);
        EXPECT_FALSE(QFileInfo::exists(out(QString("u%1.csv.zl").arg(i))));  // deleted after its upload
    }
    const ActivityList log = records(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].operation, "batch");
    EXPECT_EQ(log[1].operation, "compress");
    EXPECT_FALSE(c().notifier(activeOperationProvider).isSet());
}

// A cancel before an item's upload starts: earlier uploads still finish, the item is cancelled.
TEST_F(UploadRunTest, CancelBeforeTheUploadStarts) {
    ASSERT_TRUE(runTask(batch().setFiles(makeCsvs(3), std::nullopt, 0)));
    configure(BatchPipelineMode::compressThenCloud, "", true);
    bool fired = false;
    auto sub = c().listen(batchProvider, [&](const BatchState&, const BatchState& next) {
        if (!fired && next.items.size() == 3 && next.items[1].step == QString("upload")) {
            fired = true;
            batch().cancel();
        }
    });
    runTask(batch().run());
    ASSERT_TRUE(fired);
    EXPECT_EQ(bs().runState, BatchRunState::cancelled);
    EXPECT_EQ(bs().items[0].status, BatchItemStatus::done);
    EXPECT_EQ(bs().items[1].status, BatchItemStatus::cancelled);
    EXPECT_EQ(bs().items[2].status, BatchItemStatus::pending);
    EXPECT_TRUE(s3()->fetch("u0.csv.zl").exists);
    EXPECT_EQ(bs().totalInputBytes, bs().items[0].compressionResult->inputBytes);
}

// A watch folder that compresses and uploads.
TEST_F(UploadRunTest, WatchFolderUploadsItsOutputs) {
    PipelineConfig config = defaultPipelineConfig();
    config.mode = BatchPipelineMode::compressThenCloud;
    config.cloudProviderType = CloudProviderType::s3;
    config.cloudRemotePrefix = "incoming";
    const SavedWorkflow w = SavedWorkflow::create(config, "up");
    runTask(c().notifier(workflowsProvider).add(w));
    auto& folders = c().notifier(watchFoldersProvider);
    runTask(folders.ready());
    QDir().mkpath(path("watch"));
    runTask(folders.add(WatchFolder::create("Up", path("watch"), w.id, path("out"), 1, 1)));
    writeAll(path("tmp/w.csv"), csvRows(800));
    ASSERT_TRUE(QFile::rename(path("tmp/w.csv"), path("watch/w.csv")));
    ASSERT_TRUE(waitUntil([&] {
        const auto l = c().read(watchFoldersProvider).valueOr({});
        return !l.empty() && l[0].processedCount + l[0].failedCount == 1;
    }, 20000));
    const WatchFolderState s = c().read(watchFoldersProvider).value()[0];
    EXPECT_EQ(s.processedCount, 1);
    EXPECT_FALSE(s.lastError.has_value());
    const test::StoredObject stored = s3()->fetch("incoming/w.csv.zl");
    EXPECT_TRUE(stored.exists);
    EXPECT_EQ(stored.size, QFileInfo(out("w.csv.zl")).size());
}

// A folder upload: nested files under the prefix joined by "/", hidden and __MACOSX entries and
// links left out, a "\\" kept inside its name.
TEST_F(UploadRunTest, FolderUploadKeysAndFilter) {
    const QString root = path("tree");
    for (const char* dir : {"tree/a/b", "tree/__MACOSX/a", "tree/linked_target"}) QDir().mkpath(path(dir));
    writeAll(root + "/top.csv", "1,2\n");
    writeAll(root + "/a/b/deep.csv", "3,4\n");
    writeAll(root + "/a/empty.csv", "");
    writeAll(root + "/back\\slash.csv", "5\n");
    writeAll(root + "/.hidden", "x");
    writeAll(root + "/__MACOSX/a/._junk", "x");
    writeAll(root + "/__MACOSX/a/junk.csv", "x");
    writeAll(path("outside.csv"), "y");
    ASSERT_TRUE(QFile::link(path("outside.csv"), root + "/link.csv"));
    ASSERT_TRUE(QFile::link(path("tree/linked_target"), root + "/linkdir"));
    writeAll(path("tree/linked_target/inner.csv"), "z");
    QDir(path("tree/linked_target")).removeRecursively();  // the link now points nowhere

    for (const QString& prefix : {QString("pre"), QString("pre/"), QString()}) {
        SCOPED_TRACE(prefix.toStdString());
        double last = -1;
        int filesDone = 0;
        PipelineUploadJob job{s3()->uploader(), prefix, [&](double f) { last = f; }, [&](int done, int) { filesDone = done; }};
        const UploadResult r = runTask(uploadFolder(job, root));
        const QString p = prefix.isEmpty() ? QString() : QString("pre/");
        EXPECT_EQ(r.remotePath, p);
        EXPECT_EQ(r.fileCount, 4);
        EXPECT_EQ(filesDone, 4);
        EXPECT_EQ(r.bytes, 4 + 4 + 0 + 2);
        EXPECT_EQ(last, 1.0);
        for (const QString& key : {"top.csv", "a/b/deep.csv", "a/empty.csv", "back\\slash.csv"})
            EXPECT_TRUE(s3()->fetch(p + key).exists) << (p + key).toStdString();
        EXPECT_FALSE(s3()->fetch(p + "link.csv").exists);
        EXPECT_FALSE(s3()->fetch(p + "__MACOSX/a/junk.csv").exists);
    }
    QDir().mkpath(path("hollow/__MACOSX"));
    writeAll(path("hollow/.only"), "x");
    writeAll(path("hollow/__MACOSX/a.csv"), "x");
    PipelineUploadJob job{s3()->uploader(), "x", {}, {}};
    try {
        runTask(uploadFolder(job, path("hollow")));
        ADD_FAILURE() << "an empty folder uploaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Folder is empty — no files to upload.");
    }
}

}  // namespace
}  // namespace fenwa
