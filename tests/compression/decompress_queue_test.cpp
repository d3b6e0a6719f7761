// The decompression queue on the real bridge: order and counts, files added while it runs, the
// marker, an output that would replace its input, and outputs that land only whole.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "compression/compression_service.h"
#include "compression/decompress_queue.h"
#include "compression/output_naming.h"
#include "model/active_operation.h"
#include "app_data_home.h"
#include "compression_fixture.h"
#include "compression_run_fixture.h"

namespace fenwa::test {
namespace {

// The queue keeps using the container it was built with, so the container is declared before it:
// members are created in this order and destroyed in reverse. The folder comes first and thus goes
// last, after the queue that writes into it.
class DecompressQueueTest : public ::testing::Test {
protected:
    DecompressQueueTest() : queue_(container_, [] { return bridgePath(); }) {}

    // Compresses the data and deletes the source, so a file that later appears under `name` must
    // have been restored by the queue. The frame's name is the source's plus ".zl", from which the
    // queue derives the output.
    QString frameOf(const QString& name, const QByteArray& data) {
        const QString input = dir_.filePath(name);
        writeAll(input, data);
        CompressionService service(bridgePath());
        runTask(service.compress(input, input + ".zl"));
        QFile::remove(input);
        return input + ".zl";
    }
    // Both the queue's own flag and the marker shared with other operations have to be clear.
    // Before a queued item has started this can be true as well, so a test that waits for a start
    // must look at the statuses too.
    bool idle() { return !queue_.state().running && !container_.read(activeOperationProvider).has_value(); }
    QStringList statuses() {
        QStringList s;
        for (const auto& item : queue_.state().items) s << enumName(item.status);
        return s;
    }
    // Includes hidden files, so a staged output that was left behind shows up in the comparisons.
    QStringList entries() { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QTemporaryDir dir_;
    ProviderContainer container_;
    DecompressQueue queue_;
};

// The suffix is matched without regard to case. When there is none to remove, or when removing it
// would leave no name at all, as with a bare ".zl", the path comes back unchanged. Output and
// input are then the same file, which the queue refuses to process.
TEST(DecompressQueueTexts, OutputNamesAndCounts) {
    EXPECT_EQ(queueOutputPath("/d/data.csv.zl"), "/d/data.csv");
    EXPECT_EQ(queueOutputPath("/d/logs.czl"), "/d/logs");
    EXPECT_EQ(queueOutputPath("/d/x.ZL"), "/d/x");
    EXPECT_EQ(queueOutputPath("/d/noext"), "/d/noext");
    EXPECT_EQ(queueOutputPath("/d/.zl"), "/d/.zl");
    DecompressQueueState s;
    for (JobStatus st : {JobStatus::done, JobStatus::error, JobStatus::error, JobStatus::pending, JobStatus::running})
        s.items.push_back({.status = st});
    // The running item is in none of the three counts: five items give 1 + 2 + 1 = 4.
    const QueueCounts c = queueCounts(s);
    EXPECT_EQ((std::array{c.done, c.failed, c.pending}), (std::array{1, 2, 1}));
}

TEST_F(DecompressQueueTest, RestoresInOrderAlsoFilesAddedWhileRunningAndKeepsTheMarker) {
    const QByteArray a = csvRows(3000), b = csvRows(50), c = csvRows(700);
    const QString fa = frameOf("a.csv", a), fb = frameOf("b.csv", b), fc = frameOf("c.csv", c);
    // Keeps the number of finished items, but just when it differs from the last one noted, since
    // the state also changes for other reasons. The final sequence 0, 1, 2, 3 shows that items
    // finish one at a time and are announced one at a time.
    std::vector<int> doneCounts;
    QObject::connect(&queue_, &NotifierBase::changed, [&] {
        const int done = queueCounts(queue_.state()).done;
        if (doneCounts.empty() || doneCounts.back() != done) doneCounts.push_back(done);
    });
    queue_.addFiles({fa, fb});
    // True as soon as the add returns, and the marker is set by then too, so another operation
    // started right afterwards can see the queue.
    EXPECT_TRUE(queue_.state().running);
    EXPECT_EQ(container_.read(activeOperationProvider), (ActiveOperation{AppOp::decompress, "Decompression queue"}));
    queue_.addFiles({fc});  // taken by the same run
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 60000));
    EXPECT_EQ(statuses(), (QStringList{"done", "done", "done"}));
    EXPECT_EQ(doneCounts, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(readAll(dir_.filePath("a.csv")), a);
    EXPECT_EQ(readAll(dir_.filePath("b.csv")), b);
    EXPECT_EQ(readAll(dir_.filePath("c.csv")), c);
    // The third item came in through the second call and has a result like the others.
    EXPECT_EQ(queue_.state().items[2].result->decompressedBytes, c.size());
    EXPECT_EQ(queue_.state().items[0].outputPath, dir_.filePath("a.csv"));
}

TEST_F(DecompressQueueTest, WaitsWhileAnotherOperationRunsAndStartsWhenItEnds) {
    const QString fa = frameOf("a.csv", csvRows(40)), fb = frameOf("b.csv", csvRows(40));
    // The test plays the other operation itself: `begin` sets the marker and returns a token, and
    // `clear` takes that token to end precisely this operation.
    auto& marker = container_.notifier(activeOperationProvider);
    const auto compression = marker.begin(AppOp::pipeline, "Compression");
    queue_.addFiles({fa});
    queue_.addFiles({fb});
    EXPECT_EQ(statuses(), (QStringList{"pending", "pending"}));
    EXPECT_FALSE(queue_.state().running);
    // The queue shows the label of the operation in the way, taken from the marker.
    EXPECT_EQ(queue_.state().waitingFor, QString("Compression"));

    // One operation ends and another begins in the same turn: the items wait on, for that one.
    marker.clear(compression);
    const auto conversion = marker.begin(AppOp::conversion, "Conversion");
    // Lets the queue react to the end of the first operation. By then the marker belongs to the
    // second one, so a queue that started merely because something had ended would now run beside
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses(), (QStringList{"pending", "pending"}));
    EXPECT_EQ(queue_.state().waitingFor, QString("Conversion"));

    // When it ends, they run without another file being added.
    marker.clear(conversion);
    // `idle()` alone could be true at once, with the marker just cleared and the items still
    // pending, so the statuses are part of the condition.
    ASSERT_TRUE(waitUntil([&] { return statuses() == QStringList{"done", "done"} && idle(); }, 60000)) << statuses().join(' ').toStdString();
    EXPECT_EQ(queue_.state().waitingFor, std::nullopt);
    EXPECT_EQ(readAll(dir_.filePath("a.csv")), csvRows(40));

    // Cleared while waiting: nothing starts later.
    const auto batch = marker.begin(AppOp::batch, "Batch pipeline");
    queue_.clear();
    // The clear before this removed the two finished items. This one has to wait for the batch and
    // is removed while waiting, so the end of the batch finds nothing to start.
    queue_.addFiles({fa});
    queue_.clear();
    marker.clear(batch);
    QCoreApplication::processEvents();
    EXPECT_TRUE(queue_.state().items.empty());
    EXPECT_FALSE(container_.read(activeOperationProvider));
}

TEST_F(DecompressQueueTest, NamesUpToTheFolderLimitRestoreWithNothingStagedLeft) {
    AppDataHome home;
    // 248 + 4 characters make 252, and ".zl" brings the frame to 255, the usual limit for a file
    // name. A staged name made by lengthening this one could be too long, so the restore has to
    // choose a name of its own.
    const QString name = QString(248, 'q') + ".csv";  // its frame's name is 255 bytes long
    const QByteArray data = csvRows(300);
    const QString frame = frameOf(name, data);
    queue_.addFiles({frame});
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 60000));
    ASSERT_EQ(statuses(), QStringList{"done"}) << queue_.state().items[0].error.value_or("").toStdString();
    EXPECT_EQ(readAll(dir_.filePath(name)), data);
    // The frame stays beside its output; restoring does not delete the input.
    EXPECT_EQ(entries(), (QStringList{name, name + ".zl"}));
}

TEST_F(DecompressQueueTest, FailedItemsWriteNothingAndKeepWhatWasThere) {
    // A frame cut short, over an existing file of the output's name: the file stays as it was.
    const QString good = frameOf("kept.csv", csvRows(2000));
    QFile::copy(good, dir_.filePath("cut.csv.zl"));
    // Half of a real frame: it begins correctly, so the failure comes from the missing rest and
    // not from an unknown start.
    QFile::resize(dir_.filePath("cut.csv.zl"), QFileInfo(good).size() / 2);
    writeAll(dir_.filePath("cut.csv"), "earlier content");
    // A name without an extension would be restored over itself.
    QFile::copy(good, dir_.filePath("noext"));
    const QByteArray noextBytes = readAll(dir_.filePath("noext"));
    // A file that is no frame at all.
    writeAll(dir_.filePath("text.zl"), "plain words, no frame");

    // The good frame is last on purpose: three failures before it must not end the run.
    queue_.addFiles({dir_.filePath("cut.csv.zl"), dir_.filePath("noext"), dir_.filePath("text.zl"), good});
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 60000));
    const auto& items = queue_.state().items;
    EXPECT_EQ(statuses(), (QStringList{"error", "error", "error", "done"}));
    // Without a suffix the output path equals the input path. Refusing it is what keeps the file's
    // bytes as they were, checked below.
    EXPECT_EQ(items[1].error, QString("The output file would replace the input file."));
    EXPECT_FALSE(items[0].error->isEmpty());
    EXPECT_FALSE(items[2].error->isEmpty());
    EXPECT_EQ(readAll(dir_.filePath("cut.csv")), QByteArray("earlier content"));
    EXPECT_EQ(readAll(dir_.filePath("noext")), noextBytes);
    EXPECT_FALSE(QFile::exists(dir_.filePath("text")));
    // The complete folder: what was put there and the one restored file, with no partial output
    // beside them.
    EXPECT_EQ(entries(), (QStringList{"cut.csv", "cut.csv.zl", "kept.csv", "kept.csv.zl", "noext", "text.zl"}));
}

TEST_F(DecompressQueueTest, AVanishedFileEndsTheAddThereAndAClosedPageStillClearsTheMarker) {
    const QString fa = frameOf("a.csv", csvRows(40));
    // Paths are taken in order up to the missing one. The first is in the queue by then and stays;
    // the one after the gap is not added, which leaves one item.
    EXPECT_THROW(queue_.addFiles({fa, dir_.filePath("gone.zl"), fa}), Exception);
    EXPECT_EQ(queue_.state().items.size(), 1u);
    EXPECT_FALSE(queue_.state().running);  // that call does not start the queue

    // A second queue on the same container, owned by the test so that it can be destroyed in the
    // middle of its work.
    auto page = std::make_unique<DecompressQueue>(container_, [] { return bridgePath(); });
    page->addFiles({fa, frameOf("b.csv", csvRows(4000))});
    page.reset();  // the page went away while its queue runs
    // The marker lives in the container and outlasts the queue. If the run did not clear it after
    // the queue is gone, other operations would go on waiting for one that has ended.
    ASSERT_TRUE(waitUntil([&] { return !container_.read(activeOperationProvider).has_value(); }, 60000));
    // This was the second item and its source had been deleted, so the run went on to the end of
    // the list after its queue was destroyed.
    EXPECT_TRUE(QFile::exists(dir_.filePath("b.csv")));
}

}  // namespace
}  // namespace fenwa::test
