// Batch and watch-folder uploads against moto's S3 server behind the fault proxy.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "../cloud/provider_peers.h"
#include "../compression/compression_run_fixture.h"
#include "automation/batch_notifier.h"
#include "automation/pipeline_notifier.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/pipeline_upload.h"
#include "conversion/conversion_notifier.h"
#include "core/platform/fake_platform.h"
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

// Drives whole uploads through the app's notifiers into one shared S3 peer, whose proxy can answer
// with a status, hold requests and log what it did. A typical test writes files, sets faults as
// JSON, starts a run, waits on the proxy log, releases what is held, then compares the notifier's
// state with the stored object. The batch and watch-folder tests get their uploader straight from
// the peer, while the chain and card tests go through stored profiles. Because the peer outlives a
// single test, both fixtures reset its proxy in SetUp before any upload starts.
test::ProviderPeer* s3() { return test::ProviderPeer::shared("s3"); }

// Ignores both arguments, so whatever provider or profile is asked for, the peer's uploader comes
// back. Tests on this factory therefore need no stored profile or credentials.
QCoro::Task<std::shared_ptr<CloudUploader>> peerUploader(CloudProviderType, std::optional<QString>) {
    co_return s3()->uploader();
}

class UploadRunTest : public test::CompressionRunTest {
protected:
    void SetUp() override {
        test::CompressionRunTest::SetUp();
        // These paths are captured by value below because the container can call the lambdas after
        // SetUp has returned.
        const QString out = path("out");
        const QString appDir = dataHome_.appDir();
        QDir().mkpath(appDir);
        // Takes the place of the container made by the base SetUp, so it has to come before
        // anything is read through c(). The short watch timing keeps the watch-folder test quick.
        container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(outputFolderProvider, [out] { return std::make_unique<test::FixedOutputFolder>(out); }),
            overrideWithValue(uploaderFactoryProvider, UploaderFactory(peerUploader)),
            overrideWith(watchFolderRepositoryProvider,
                         [appDir](Ref&) -> WatchFolderRepositoryPtr { return std::make_shared<WatchFolderRepository>(appDir); }),
            overrideWithValue(watchTimingProvider, WatchTiming{100ms, 20ms}),
        });
        // Faults and log entries left by an earlier test would otherwise be applied or counted in
        // this one.
        s3()->proxy().reset();
    }
    BatchNotifier& batch() { return c().notifier(batchProvider); }
    const BatchState& bs() { return c().read(batchProvider); }
    // Names run u0.csv, u1.csv and so on, which the fault paths and expected keys rely on. Row
    // counts differ (1500, 2200, 2900 for three files), so a size taken from the wrong item does
    // not match.
    QStringList makeCsvs(int n) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            paths << in(QString("u%1.csv").arg(i));
            writeAll(paths.last(), csvRows(1500 + 700 * i));
        }
        return paths;
    }
    // Starts from the default configuration and changes four fields, so whatever else a run uses
    // is the default. With keepCompressed false, the local compressed file is removed once it is
    // uploaded.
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
    // The trailing space in the prefix is deliberate: the expected keys below start with
    // "batch/2024/", so the space must be trimmed and a slash put in before the file name.
    configure(BatchPipelineMode::compressThenCloud, "batch/2024 ", false);
    // Only u1 is hit, and only twice: its third PUT gets through. The other two items show that a
    // retrying neighbour does not disturb them.
    s3()->proxy().setFaults(R"([{"path": "u1.csv.zl", "method": "PUT", "action": "status", "status": 503, "count": 2}])");
    runTask(batch().run());
    EXPECT_EQ(bs().runState, BatchRunState::done);
    // Counts the faults really served. Without this check the run could pass although no request
    // had ever met a 503.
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
        // The local copy is already gone at this point, so the size is checked against the one
        // recorded by the compression.
        EXPECT_EQ(stored.size, item.compressionResult->compressedBytes);
        EXPECT_FALSE(QFileInfo::exists(out(QString("u%1.csv.zl").arg(i))));  // deleted after its upload
    }
    // Four records fit one for the batch and one for each of three compressed items, with the
    // batch's own at the front of the list.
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
    // Cancelling can publish new states while item 1 still shows the same step, which would call
    // the listener again; the flag keeps it to one cancel.
    bool fired = false;
    auto sub = c().listen(batchProvider, [&](const BatchState&, const BatchState& next) {
        // The size is tested before items[1] is touched, since a published state with fewer items
        // would make that index invalid.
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
    // Item 2 was never begun, so it stays pending instead of being marked cancelled.
    EXPECT_EQ(bs().items[2].status, BatchItemStatus::pending);
    EXPECT_TRUE(s3()->fetch("u0.csv.zl").exists);
    // Totals cover finished items only: u1 was compressed before its upload step, yet its input
    // bytes are not added.
    EXPECT_EQ(bs().totalInputBytes, bs().items[0].compressionResult->inputBytes);
}

// An upload-only batch starts every upload at once; its one uploader transfers four at a time,
// and while uploads are alive the batch is not replaced, reset or given a workflow.
TEST_F(UploadRunTest, UploadsGoFourAtATimeAndKeepTheBatch) {
    // Seven files make two waves with four slots: four uploads, then the remaining three.
    const QStringList inputs = makeCsvs(7);
    ASSERT_TRUE(runTask(batch().setFiles(inputs, std::nullopt, 0)));
    configure(BatchPipelineMode::cloudOnly, "held", true);
    // A count of 7 holds the second wave too. Otherwise those three would run through after the
    // first release and could not be observed waiting.
    s3()->proxy().setFaults(R"([{"method": "PUT", "path": "/held/", "action": "hold", "count": 7}])");
    // Counts every hold logged so far, not the requests waiting right now, so the second wave
    // brings it from 4 to 7 and not to 3.
    const auto held = [] {
        int n = 0;
        for (const auto& v : s3()->proxy().log()) n += v.toObject()["action"].toString() == "hold";
        return n;
    };
    // The task is kept instead of awaited, so the test can act while the uploads hang. It is
    // driven to its end by runTask further down.
    QCoro::Task<void> running = batch().run();
    ASSERT_TRUE(waitUntil([&] { return held() == 4; }, 20000));
    // This wait is meant to run out: a fifth upload would have 700 ms to show up in the log.
    EXPECT_FALSE(waitUntil([&] { return held() > 4; }, 700));  // the others wait for a free slot
    EXPECT_TRUE(batch().isRunAlive());
    // A copy, because bs() returns a reference and could not serve as a record of the earlier
    // state.
    const BatchState before = bs();
    EXPECT_FALSE(runTask(batch().setFiles({inputs[0]}, std::nullopt, 0)));
    EXPECT_FALSE(batch().reset());
    EXPECT_FALSE(batch().applyWorkflow(SavedWorkflow::create(defaultPipelineConfig(), "other")));
    EXPECT_EQ(bs().items.size(), before.items.size());
    EXPECT_EQ(bs().config, before.config);
    // Frees the first four, whose slots then go to the other three. Those are held in turn and
    // need the second release.
    s3()->proxy().release();
    ASSERT_TRUE(waitUntil([&] { return held() == 7; }, 20000));
    s3()->proxy().release();
    runTask(std::move(running));
    EXPECT_EQ(bs().runState, BatchRunState::done);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bs().items[size_t(i)].status, BatchItemStatus::done) << bs().items[size_t(i)].error.value_or("").toStdString();
        EXPECT_TRUE(s3()->fetch(QString("held/u%1.csv").arg(i)).exists);
    }
    EXPECT_FALSE(batch().isRunAlive());
    // The same call that was refused during the uploads succeeds now, so the refusal depended on
    // the live run and not on the batch's contents.
    EXPECT_TRUE(batch().reset());
}

// An upload-only batch reads the file itself while it uploads it: a file that grows meanwhile is
// not reported uploaded.
TEST_F(UploadRunTest, AFileThatGrowsWhileItIsUploadedIsNotDone) {
    const QStringList inputs = makeCsvs(2);
    ASSERT_TRUE(runTask(batch().setFiles(inputs, std::nullopt, 0)));
    configure(BatchPipelineMode::cloudOnly, "grow", true);
    // Holds u0 alone; u1 goes through and shows that one changed file does not fail its neighbour.
    s3()->proxy().setFaults(R"([{"method": "PUT", "path": "/grow/u0.csv", "action": "hold", "count": 1}])");
    const auto held = [] {
        for (const auto& v : s3()->proxy().log())
            if (v.toObject()["action"].toString() == "hold") return true;
        return false;
    };
    QCoro::Task<void> running = batch().run();
    // The file may grow only once its upload is under way. Appended earlier, the rows would simply
    // belong to a larger file that uploads normally.
    ASSERT_TRUE(waitUntil(held, 20000));
    {
        // The inner scope closes the file, so the added rows are written out before the held
        // request is released.
        QFile f(inputs[0]);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(csvRows(500).mid(18));
    }
    s3()->proxy().release();
    runTask(std::move(running));
    EXPECT_EQ(bs().items[0].status, BatchItemStatus::error);
    EXPECT_EQ(bs().items[0].error, "u0.csv changed while it was being read, so what was read is incomplete. "
                                   "Process it again once the file is complete.");
    EXPECT_EQ(bs().items[1].status, BatchItemStatus::done) << bs().items[1].error.value_or("").toStdString();
}

// A watch folder that compresses and uploads.
TEST_F(UploadRunTest, WatchFolderUploadsItsOutputs) {
    PipelineConfig config = defaultPipelineConfig();
    config.mode = BatchPipelineMode::compressThenCloud;
    config.cloudProviderType = CloudProviderType::s3;
    config.cloudRemotePrefix = "incoming";
    const SavedWorkflow w = SavedWorkflow::create(config, "up");
    // The workflow is stored first because the watch folder refers to it by id.
    runTask(c().notifier(workflowsProvider).add(w));
    auto& folders = c().notifier(watchFoldersProvider);
    runTask(folders.ready());
    QDir().mkpath(path("watch"));
    runTask(folders.add(WatchFolder::create("Up", path("watch"), w.id, path("out"), 1, 1)));
    // Written elsewhere and then renamed into the watched folder, so the file appears there
    // complete and cannot be picked up half written.
    writeAll(path("tmp/w.csv"), csvRows(800));
    ASSERT_TRUE(QFile::rename(path("tmp/w.csv"), path("watch/w.csv")));
    ASSERT_TRUE(waitUntil([&] {
        // A list that has no value yet counts as empty, so the wait goes on. Failures are included
        // in the sum so that a failed file ends the wait at once, and the checks below then tell
        // which it was.
        const auto l = c().read(watchFoldersProvider).valueOr({});
        return !l.empty() && l[0].processedCount + l[0].failedCount == 1;
    }, 20000));
    const WatchFolderState s = c().read(watchFoldersProvider).value()[0];
    EXPECT_EQ(s.processedCount, 1);
    EXPECT_FALSE(s.lastError.has_value());
    const test::StoredObject stored = s3()->fetch("incoming/w.csv.zl");
    EXPECT_TRUE(stored.exists);
    // The local output is still there to compare with; if it were missing, its size would be 0 and
    // the check would fail.
    EXPECT_EQ(stored.size, QFileInfo(out("w.csv.zl")).size());
}

// A folder upload: nested files under the prefix joined by "/", hidden and __MACOSX entries and
// links left out, a "\\" kept inside its name.
TEST_F(UploadRunTest, FolderUploadKeysAndFilter) {
    const QString root = path("tree");
    for (const char* dir : {"tree/a/b", "tree/__MACOSX/a", "tree/linked_target"}) QDir().mkpath(path(dir));
    writeAll(root + "/top.csv", "1,2\n");
    writeAll(root + "/a/b/deep.csv", "3,4\n");
    // An empty file is still a file: it gets its own key and counts towards the four, while adding
    // 0 bytes.
    writeAll(root + "/a/empty.csv", "");
    writeAll(root + "/back\\slash.csv", "5\n");
    writeAll(root + "/.hidden", "x");
    writeAll(root + "/__MACOSX/a/._junk", "x");
    // The name itself is ordinary, so only the rule for the __MACOSX folder can leave it out. The
    // "._junk" file beside it is hidden as well and would not prove that.
    writeAll(root + "/__MACOSX/a/junk.csv", "x");
    writeAll(path("outside.csv"), "y");
    // Its target exists and is readable, so it is left out for being a link and not for being
    // broken.
    ASSERT_TRUE(QFile::link(path("outside.csv"), root + "/link.csv"));
    ASSERT_TRUE(QFile::link(path("tree/linked_target"), root + "/linkdir"));
    writeAll(path("tree/linked_target/inner.csv"), "z");
    // Also takes inner.csv out of the tree, where it would have been a fifth real file. What
    // remains is a dangling link that must not make the upload fail.
    QDir(path("tree/linked_target")).removeRecursively();  // the link now points nowhere

    // "pre" and "pre/" must lead to the same keys, with no doubled slash; an empty prefix gives
    // bare keys such as "top.csv" and an empty remote path.
    for (const QString& prefix : {QString("pre"), QString("pre/"), QString()}) {
        SCOPED_TRACE(prefix.toStdString());
        // Starts outside the range of progress values, so a callback that is never called cannot
        // pass for a finished upload.
        double last = -1;
        int filesDone = 0;
        PipelineUploadJob job{s3()->uploader(), prefix, [&](double f) { last = f; }, [&](int done, int) { filesDone = done; }};
        const UploadResult r = runTask(uploadFolder(job, root));
        const QString p = prefix.isEmpty() ? QString() : QString("pre/");
        EXPECT_EQ(r.remotePath, p);
        EXPECT_EQ(r.fileCount, 4);
        EXPECT_EQ(filesDone, 4);
        // In order: "1,2" and "3,4" with their line ends are 4 bytes each, the empty file 0, and
        // "5" with its line end 2, which makes 10.
        EXPECT_EQ(r.bytes, 4 + 4 + 0 + 2);
        EXPECT_EQ(last, 1.0);
        for (const QString& key : {"top.csv", "a/b/deep.csv", "a/empty.csv", "back\\slash.csv"})
            EXPECT_TRUE(s3()->fetch(p + key).exists) << (p + key).toStdString();
        EXPECT_FALSE(s3()->fetch(p + "link.csv").exists);
        EXPECT_FALSE(s3()->fetch(p + "__MACOSX/a/junk.csv").exists);
    }
    // The folder has entries on disk, but the filter drops them all, so it must be refused just
    // like one with nothing in it.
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

// The single-file chain and the cloud card's upload step on stored profiles: uploaders come from
// the credential store (a fake platform store) through uploaderFor, to moto.
class PipelineUploadTest : public test::CompressionRunTest {
protected:
    void SetUp() override {
        test::CompressionRunTest::SetUp();
        s3()->proxy().reset();
        // Both notifiers finish loading first, so that a late load cannot overwrite what a test
        // sets.
        runTask(cloud().loaded());
        runTask(c().notifier(appSettingsProvider).whenLoaded());
        // Each notification adds an entry, even if the step is unchanged, so the expected lists
        // also prove that no step is published twice.
        sub_ = c().listen(pipelineProvider, [this](const OrchState&, const OrchState& next) { steps_.push_back(next.step); });
    }
    // Hands the fake platform to the base fixture's container. Credentials are then kept in
    // platform_.secureStorage, which tests can inspect or make fail.
    std::vector<Override> moreOverrides() override { return {overrideWithValue(platformClientsProvider, platform_.clients())}; }
    CloudNotifier& cloud() { return c().notifier(cloudNotifierProvider); }
    const CloudState& cs() { return c().read(cloudNotifierProvider); }
    const OrchState& orch() { return c().read(pipelineProvider); }
    void runChain() { runTask(c().notifier(pipelineProvider).runPipeline(), 60000); }
    // Returns the id of the last S3 profile, which relies on new profiles being added at the end
    // of the list.
    QString addMotoProfile(const QString& name, test::ProviderPeer::Variant v = test::ProviderPeer::Variant::normal) {
        runTask(cloud().addProfileAndRefresh(CloudProviderType::s3, name, s3()->credentials(v), false));
        return cs().profilesOf(CloudProviderType::s3).back().id;
    }
    // Gives nullopt both for a profile not yet verified and for an unknown id, so callers should
    // pass an id that addMotoProfile returned.
    std::optional<qint64> verifiedAt(const QString& id) {
        for (const CloudProfile& p : cs().profilesOf(CloudProviderType::s3))
            if (p.id == id) return p.verifiedAt;
        return std::nullopt;
    }
    QString csv(const QString& name) {
        writeAll(in(name), csvRows(2500));
        return in(name);
    }

    FakePlatform platform_;
    std::vector<OrchStep> steps_;
    // Declared last and so destroyed first: the listener is gone before the steps_ vector it
    // writes to.
    Subscription sub_;
};

using S = OrchStep;

// The chain uploads its last output with the default provider's profile, replacing what the
// cloud card had chosen, and the profile counts as verified afterwards.
TEST_F(PipelineUploadTest, ChainedUploadTakesTheDefaultProviderAndTheOutput) {
    const QString id = addMotoProfile("Moto");
    runTask(c().notifier(appSettingsProvider).setDefaultCloud(CloudProviderType::s3));
    // Provider, source and remote path are all set to something the chain must replace; a leftover
    // of any of them shows in the checks below.
    cloud().selectProvider(CloudProviderType::azure);
    cloud().setSource(csv("card-choice.csv"));
    cloud().setRemotePath("elsewhere/");
    select(csv("chain-up.csv"));

    runChain();
    ASSERT_EQ(orch(), OrchState::at(S::done)) << orch().error.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::compressing, S::uploading, S::done}));
    EXPECT_EQ(state().filePath, in("chain-up.csv"));  // the input as chosen: no selectFile
    EXPECT_EQ(cs().selectedProvider, CloudProviderType::s3);
    EXPECT_EQ(cs().selectedProfileId, id);
    EXPECT_EQ(cs().sourcePath, out("chain-up.csv.zl"));
    EXPECT_EQ(cs().status, CloudUploadState::done);
    EXPECT_EQ(cs().progress, 1.0);
    ASSERT_TRUE(cs().result);
    // The key comes from the output's file name. The "elsewhere/" typed on the card is dropped
    // together with the card's source.
    EXPECT_EQ(cs().result->remotePath, "chain-up.csv.zl");
    // A file count belongs to folder uploads; for a single file it stays unset instead of being 1.
    EXPECT_FALSE(cs().result->fileCount.has_value());
    const test::StoredObject stored = s3()->fetch("chain-up.csv.zl");
    EXPECT_TRUE(stored.exists);
    EXPECT_EQ(stored.size, QFileInfo(out("chain-up.csv.zl")).size());
    EXPECT_EQ(stored.size, cs().result->bytes);
    EXPECT_TRUE(verifiedAt(id).has_value());
    EXPECT_FALSE(s3()->fetch("elsewhere/card-choice.csv").exists);
}

// The pipe flag off: the converted file itself is uploaded.
TEST_F(PipelineUploadTest, PipeFlagOffUploadsTheConvertedFile) {
    addMotoProfile("Moto");
    runTask(c().notifier(appSettingsProvider).setDefaultCloud(CloudProviderType::s3));
    // Flips the flag instead of setting it, so this depends on piping being on by default.
    c().notifier(pipeToCompressionProvider).toggle();
    runTask(c().notifier(conversionProvider).selectConversionSource(csv("piped-off.csv")));
    c().notifier(conversionProvider).setOp(ConversionOp::csvToJson);
    runChain();
    ASSERT_EQ(orch(), OrchState::at(S::done)) << orch().error.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::converting, S::uploading, S::done}));
    // The compress card was never given the converted file, in line with the missing compressing
    // step above.
    EXPECT_FALSE(state().filePath.has_value());
    const test::StoredObject stored = s3()->fetch("piped-off.json");
    EXPECT_TRUE(stored.exists);
    // Compares hashes and not just sizes, which proves that the stored object has the converted
    // file's exact content.
    EXPECT_EQ(stored.sha256, test::fileSha256(out("piped-off.json")));
}

// A refused upload ends the chain with the uploader's sentence; the compression stays done.
TEST_F(PipelineUploadTest, RefusedUploadEndsTheChainWithItsText) {
    // Adding the profile succeeds even with wrong credentials; the refusal only comes with the
    // upload.
    const QString id = addMotoProfile("Wrong", test::ProviderPeer::Variant::wrongCredentials);
    runTask(c().notifier(appSettingsProvider).setDefaultCloud(CloudProviderType::s3));
    select(csv("refused.csv"));
    runChain();
    EXPECT_EQ(orch().step, S::error);
    ASSERT_TRUE(cs().errorMessage);
    EXPECT_TRUE(cs().errorMessage->startsWith("S3 upload failed: ")) << cs().errorMessage->toStdString();
    // The chain passes the card's text on unchanged, so both places show the same sentence.
    EXPECT_EQ(orch().error, cs().errorMessage);
    EXPECT_EQ(state().status, PipelineRunState::done);
    EXPECT_TRUE(QFileInfo::exists(out("refused.csv.zl")));
    EXPECT_FALSE(verifiedAt(id).has_value());
    EXPECT_FALSE(s3()->fetch("refused.csv.zl").exists);
}

// Nothing on the convert and compress cards: the card's own folder source is uploaded with its
// counters; Google Drive refuses a folder before any uploader is made.
TEST_F(PipelineUploadTest, CardFolderSourceAndTheDriveRefusal) {
    // No default provider is set here: the chain has to take the one chosen on the card.
    addMotoProfile("Moto");
    const QString folder = path("album");
    QDir().mkpath(folder + "/sub");
    writeAll(folder + "/one.csv", csvRows(300));
    writeAll(folder + "/sub/two.csv", csvRows(400));
    writeAll(folder + "/.skip", "x");
    cloud().selectProvider(CloudProviderType::s3);
    cloud().setSource(folder);
    ASSERT_TRUE(test::waitUntil([&] { return !cs().countingFiles; }));  // the count comes from a worker
    EXPECT_EQ(cs().fileCount, 2);
    // Derived from the folder's own name, "album", plus a slash.
    EXPECT_EQ(cs().remotePath, "album/");
    std::vector<int> filesDone;
    // Progress updates publish states with an unchanged filesDone as well. Recording changes alone
    // leaves exactly 1 and 2 for two files.
    auto counting = c().listen(cloudNotifierProvider, [&](const CloudState& prev, const CloudState& next) {
        if (next.filesDone != prev.filesDone) filesDone.push_back(next.filesDone);
    });
    runChain();
    ASSERT_EQ(orch(), OrchState::at(S::done)) << cs().errorMessage.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::uploading, S::done}));
    EXPECT_EQ(filesDone, (std::vector<int>{1, 2}));
    ASSERT_TRUE(cs().result);
    EXPECT_EQ(cs().result->remotePath, "album/");
    EXPECT_EQ(cs().result->fileCount, 2);
    EXPECT_TRUE(s3()->fetch("album/sub/two.csv").exists);
    EXPECT_FALSE(s3()->fetch("album/.skip").exists);

    // Marks where the store's call list ends now, so the check after the second run looks at that
    // run's calls alone and not at the reads of the successful upload.
    const qsizetype callsBefore = platform_.secureStorage.calls.size();
    cloud().selectProvider(CloudProviderType::gdrive);
    cloud().setSource(folder);
    steps_.clear();
    runChain();
    const QString refusal = "Folder upload is not supported for Google Drive. Compress the folder first and upload the archive.";
    EXPECT_EQ(orch(), OrchState::failed(refusal));
    EXPECT_EQ(cs().errorMessage, refusal);
    EXPECT_EQ(platform_.secureStorage.calls.mid(callsBefore).filter("read").size(), 0);  // no credentials read
    // Clearing the error brings the card back to idle but keeps the source, so another provider
    // can be tried without choosing the folder again.
    cloud().clearUploadError();
    EXPECT_EQ(cs().status, CloudUploadState::idle);
    EXPECT_EQ(cs().sourcePath, folder);
}

// The cloud card's upload of a file, or of a folder's file, that grows while it is uploaded is not done.
TEST_F(PipelineUploadTest, ACardUploadOfAFileThatGrowsIsNotDone) {
    addMotoProfile("Moto");
    QDir().mkpath(path("album"));
    // A case gives the card's source, the file that grows, the remote path and the request path to
    // hold. For a single file the remote path includes its name; for a folder it ends in a slash
    // and the file's name follows, so "album/" gives "/album/one.csv".
    struct Case {
        QString source, grows, remote, held;
    };
    for (const Case& k : {Case{csv("grow.csv"), in("grow.csv"), "g/grow.csv", "/g/grow.csv"},
                          Case{path("album"), path("album/one.csv"), "album/", "/album/one.csv"}}) {
        SCOPED_TRACE(k.source.toStdString());
        // Creates album/one.csv for the folder case; for the single file it writes the same rows
        // again.
        writeAll(k.grows, csvRows(2500));
        // The first case's hold must leave the log, or the second case's wait would end at once
        // and the file would grow before its upload began.
        s3()->proxy().reset();
        s3()->proxy().setFaults(QString(R"([{"method": "PUT", "path": "%1", "action": "hold", "count": 1}])").arg(k.held).toUtf8());
        cloud().selectProvider(CloudProviderType::s3);
        cloud().setSource(k.source);
        ASSERT_TRUE(test::waitUntil([&] { return !cs().countingFiles; }));
        // Has to follow setSource, which fills in a remote path of its own and would overwrite
        // this one.
        cloud().setRemotePath(k.remote);
        QCoro::Task<void> running = c().notifier(pipelineProvider).runPipeline();
        ASSERT_TRUE(waitUntil([] {
            for (const auto& v : s3()->proxy().log())
                if (v.toObject()["action"].toString() == "hold") return true;
            return false;
        }, 20000));
        {
            QFile f(k.grows);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(csvRows(500).mid(18));
        }
        s3()->proxy().release();
        runTask(std::move(running), 60000);
        EXPECT_EQ(cs().status, CloudUploadState::error);
        EXPECT_EQ(cs().errorMessage, QFileInfo(k.grows).fileName() +
                                         " changed while it was being read, so what was read is incomplete. "
                                         "Process it again once the file is complete.");
        // The error must stand alone: a result beside it would present the partial upload as
        // finished.
        EXPECT_FALSE(cs().result);
        cloud().clearUploadError();
    }
}

// A step made stale by resetUpload publishes nothing more; a failing bookkeeping write after an
// upload keeps done.
TEST_F(PipelineUploadTest, ResetDuringAnUploadAndAFailingVerifiedMark) {
    const QString id = addMotoProfile("Moto");
    cloud().selectProvider(CloudProviderType::s3);
    // 3 << 20 is 3,145,728 bytes, enough data for progress to be reported before the upload is
    // over, which the listener below depends on.
    writeAll(path("big.bin"), QByteArray(3 << 20, 'q'));
    cloud().setSource(path("big.bin"));
    bool reset = false;
    auto resetting = c().listen(cloudNotifierProvider, [&](const CloudState&, const CloudState& next) {
        // Progress above 0 means the transfer has really begun. The flag is set before resetUpload
        // because the reset can publish a state and enter this listener again.
        if (!reset && next.status == CloudUploadState::uploading && next.progress > 0) {
            reset = true;
            cloud().resetUpload();
        }
    });
    runTask(cloud().runUploadStep());
    ASSERT_TRUE(reset);
    EXPECT_EQ(cs().status, CloudUploadState::idle);
    EXPECT_FALSE(cs().result.has_value());
    // The reset clears the source too, which is why it is set again for the second upload.
    EXPECT_FALSE(cs().sourcePath.has_value());
    EXPECT_EQ(cs().progress, 0.0);
    // The stale step must not mark the profile as verified either, although its upload was already
    // running.
    EXPECT_FALSE(verifiedAt(id).has_value());
    resetting.cancel();

    cloud().setSource(path("big.bin"));
    // Storage starts failing only when done is published, so the credentials can still be read for
    // the upload and just the later write of the verified mark fails.
    auto failing = c().listen(cloudNotifierProvider, [&](const CloudState&, const CloudState& next) {
        if (next.status == CloudUploadState::done) platform_.secureStorage.failing = true;
    });
    runTask(cloud().runUploadStep());
    EXPECT_EQ(cs().status, CloudUploadState::done);
    EXPECT_FALSE(cs().errorMessage.has_value());
    EXPECT_EQ(cs().result->bytes, 3 << 20);
    platform_.secureStorage.failing = false;
}

}  // namespace
}  // namespace fenwa
