// The batch page: the stage rule, the pipeline card, the page's faces and enable rules, the file
// rows' texts, a real run through the page, and 500 rows of live progress.

#include <gtest/gtest.h>

#include <ctime>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>

#include <chrono>

#include "../../compression/compression_run_fixture.h"
#include "automation/ui/batch_file_list.h"
#include "automation/ui/batch_page.h"
#include "automation/ui/batch_pipeline_card.h"
#include "core/platform/fake_platform.h"
#include "model/active_operation.h"
#include "app_data_home.h"
#include "screen_test_util.h"

using namespace fenwa;
using test::shownOf;
using M = BatchPipelineMode;
using S = BatchStage;

namespace {

// Publishes whatever state a test hands it through setState, so the page can be driven into any
// run state without a run taking place.
class ScriptedBatch : public BatchNotifier {
public:
    void show(BatchState s) { setState(std::move(s)); }
};

BatchItem item(const QString& path, BatchItemStatus status = BatchItemStatus::pending) {
    BatchItem i;
    i.path = path;
    i.status = status;
    return i;
}

// The extension in the paths decides what the page offers, since no other part of the state names
// a format. totalBytes is 4096 whatever n is, and sourcePath stays unset, so the page treats these
// as files picked one by one unless a test sets a folder.
BatchState batchOf(int n, const QString& ext, M mode, BatchRunState run = BatchRunState::idle) {
    BatchState s;
    s.config.mode = mode;
    s.runState = run;
    for (int i = 0; i < n; ++i) s.items.push_back(item("/data/f" + QString::number(i) + "." + ext));
    s.totalBytes = 4096;
    return s;
}

// Exact text match, first hit wins. Null is a normal answer here: tests use it to assert that a
// button is absent.
QAbstractButton* button(QWidget* root, const QString& text) {
    for (QAbstractButton* b : shownOf<QAbstractButton>(root))
        if (b->text() == text) return b;
    return nullptr;
}

// Keeps the order in which the buttons are found, so comparing against a list checks the order of
// the buttons and that there are no extra ones.
QStringList buttonTexts(QWidget* root) {
    QStringList t;
    for (QAbstractButton* b : shownOf<QAbstractButton>(root)) t << b->text();
    return t;
}

QStringList labelTexts(QWidget* root) {
    QStringList t;
    for (QLabel* l : shownOf<QLabel>(root))
        if (!l->text().isEmpty()) t << l->text();
    return t;
}

}  // namespace

// Every row of the stage table, reached by one tap from a neighbouring mode, and the taps that
// change nothing.
TEST(DeriveBatchMode, EachRowOfTheStageTable) {
    // A row reads: current mode, tapped stage, resulting mode, with nullopt for a tap that is
    // refused. A tap toggles its stage: fullPipeline is convert, compress and cloud, so tapping
    // comp leaves convertThenCloud. When decompress replaces convert and compress or the other way
    // round, cloud survives: decompressThenCloud with a tap on comp becomes compressThenCloud.
    const struct {
        M from;
        S tap;
        std::optional<M> to;
    } cases[] = {
        {M::decompressOnly, S::cloud, M::decompressThenCloud},
        {M::compressOnly, S::decomp, M::decompressOnly},
        {M::compressThenCloud, S::conv, M::fullPipeline},
        {M::compressOnly, S::conv, M::convertThenCompress},
        {M::compressOnly, S::cloud, M::compressThenCloud},
        {M::fullPipeline, S::comp, M::convertThenCloud},
        {M::convertThenCompress, S::comp, M::convertOnly},
        {M::convertThenCompress, S::conv, M::compressOnly},
        {M::compressThenCloud, S::comp, M::cloudOnly},
        // decompress and convert/compress exclude each other
        {M::decompressOnly, S::comp, M::compressOnly},
        {M::decompressOnly, S::conv, M::convertOnly},
        {M::decompressThenCloud, S::comp, M::compressThenCloud},
        {M::fullPipeline, S::decomp, M::decompressThenCloud},
        // the last stage stays on
        {M::compressOnly, S::comp, std::nullopt},
        {M::decompressOnly, S::decomp, std::nullopt},
        {M::cloudOnly, S::cloud, std::nullopt},
        {M::convertOnly, S::conv, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deriveBatchMode(c.from, c.tap), c.to) << batchModeLabel(c.from).toStdString() << " tap " << int(c.tap);
}

TEST(BatchPipelineCardTest, ColumnsFollowTheInputAndTapsChangeTheMode) {
    // The cards in this test share this one vector, so its size counts changes from any of them.
    // Merely building a card must not report one, otherwise the count of 1 after the first tap
    // would fail.
    std::vector<PipelineConfig> changes;
    auto record = [&changes](PipelineConfig c) { changes.push_back(c); };

    // ".zl" inputs: DECOMPRESS instead of COMPRESS, no CONVERT; a format without conversions: no CONVERT.
    ProviderContainer container;
    const CloudState noCloud;
    BatchPipelineCard zl(batchOf(2, "zl", M::decompressOnly), noCloud, container, record);
    EXPECT_EQ(buttonTexts(&zl), (QStringList{"DECOMPRESS", "CLOUD"}));
    BatchPipelineCard bson(batchOf(2, "bson", M::compressOnly), noCloud, container, record);
    EXPECT_EQ(buttonTexts(&bson), (QStringList{"COMPRESS", "CLOUD"}));

    // No verified provider: CLOUD is disabled with its hint and never active.
    BatchPipelineCard csv(batchOf(2, "csv", M::compressOnly), noCloud, container, record);
    EXPECT_EQ(buttonTexts(&csv), (QStringList{"CONVERT", "COMPRESS", "CLOUD"}));
    // The cast is unchecked and relies on the stage columns being StageToggle widgets; isActive()
    // is not available on the plain button type.
    auto* cloud = static_cast<StageToggle*>(button(&csv, "CLOUD"));
    EXPECT_FALSE(cloud->isEnabled());
    EXPECT_FALSE(cloud->isActive());
    EXPECT_EQ(cloud->toolTip(), "Add and verify a cloud provider in the Cloud tab first");
    EXPECT_FALSE(labelTexts(&csv).contains("flagship"));

    // A tap hands over the new mode and keeps the rest of the configuration.
    button(&csv, "CONVERT")->click();
    // ASSERT rather than EXPECT, because the next lines index changes[0] and must not run on an
    // empty vector.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].mode, M::convertThenCompress);
    EXPECT_EQ(changes[0].conversionOp, ConversionOp::csvToParquet);
    // The tap on CONVERT was only reported; the card itself still works from the compressOnly
    // state it was built with. Had it adopted convertThenCompress, the next tap on COMPRESS would
    // derive convertOnly and record a second change.
    EXPECT_TRUE(static_cast<StageToggle*>(button(&csv, "COMPRESS"))->isActive());
    button(&csv, "COMPRESS")->click();  // the only active stage
    EXPECT_EQ(changes.size(), 1u);

    // The flagship label depends on the mode alone: it appears for fullPipeline even though no
    // provider is verified here.
    BatchPipelineCard full(batchOf(2, "csv", M::fullPipeline), noCloud, container, record);
    EXPECT_TRUE(labelTexts(&full).contains("flagship"));
}

// A configuration whose conversion kind the input does not offer: the picker shows the first
// offered kind, and that is the kind the run gets.
TEST(BatchPipelineCardTest, PickerShowsTheKindTheRunUses) {
    BatchState s = batchOf(3, "json", M::convertOnly);
    // csvToParquet is not among the conversions from json, so the stored kind and the offered
    // kinds disagree on purpose.
    s.config.conversionOp = ConversionOp::csvToParquet;
    std::vector<PipelineConfig> changes;
    ProviderContainer container;
    BatchPipelineCard card(s, CloudState{}, container, [&changes](PipelineConfig c) { changes.push_back(c); });
    auto* picker = card.findChild<ConversionOpPicker*>();
    ASSERT_NE(picker, nullptr);
    const ConversionOp first = conversionsFrom("json").front();
    EXPECT_EQ(picker->select()->value(), first);
    EXPECT_EQ(runnableBatchConfig(s).conversionOp, first);
    // Replacing an unavailable kind happens when the configuration is read, not by writing it
    // back. The card therefore shows the first offered kind without calling the change callback.
    EXPECT_TRUE(changes.empty());
    // The plan panel has to apply the same replacement as the card and the run, or it would
    // describe a conversion that does not take place.
    BatchPlanPanel plan(s, CloudState{});
    EXPECT_EQ(plan.config().conversionOp, first);

    // An offered kind is kept as it is.
    s.config.conversionOp = ConversionOp::jsonToParquet;
    EXPECT_EQ(runnableBatchConfig(s).conversionOp, ConversionOp::jsonToParquet);
    // Choosing a kind hands it over.
    picker->select()->chooseItem(1);
    // The picker index and conversionsFrom() share one order, so item 1 is the second offered
    // kind. This needs json to offer at least two.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].conversionOp, conversionsFrom("json").at(1));
}

TEST(BatchPageTexts, SummaryRunLabelAndControls) {
    BatchState one = batchOf(1, "csv", M::compressOnly);
    EXPECT_EQ(batchRunLabel(one), "Run Compress on 1 files");
    BatchState s = batchOf(4, "csv", M::compressOnly);
    // Info is the lowest severity used here, and it is already enough for the file to be counted
    // as one with warnings.
    s.items[1].warnings = {{WarningSeverity::info, "x", "Auto-chunked"}};
    EXPECT_EQ(batchSummaryText(s), "4 files · " + batchModeLabel(M::compressOnly) + " · 1 with warnings");
    s.runState = BatchRunState::running;
    // currentIndex is zero-based and names the file in work. The text adds one, giving 3 of 4,
    // while the progress counts only the files before it: 2 / 4 = 0.5.
    s.currentIndex = 2;
    EXPECT_EQ(batchSummaryText(s), "Processing 3 of 4…");
    EXPECT_DOUBLE_EQ(batchProgress(s), 0.5);
    s.runState = BatchRunState::done;
    s.items[0].status = s.items[1].status = BatchItemStatus::done;
    s.items[2].status = BatchItemStatus::error;
    s.items[3].status = BatchItemStatus::skipped;
    EXPECT_EQ(batchSummaryText(s), "2 done · 1 errors · 1 skipped");
    // A state with no items must give 0 rather than divide by a count of zero.
    EXPECT_DOUBLE_EQ(batchProgress(BatchState{}), 0.0);
    EXPECT_EQ(batchFormatName("xlsx"), "Excel");
    EXPECT_EQ(batchFormatName("zl"), "OpenZL");
    // An extension without a display name of its own is returned unchanged.
    EXPECT_EQ(batchFormatName("gguf"), "gguf");

    // Inputs are locked while the run or its uploads are alive; another operation blocks only Run.
    const ActiveOperation other{AppOp::pipeline, "Compression"};
    const ActiveOperation ours{AppOp::batch, "Batch pipeline"};
    const BatchState idle = batchOf(2, "csv", M::compressOnly);
    const BatchState running = batchOf(2, "csv", M::compressOnly, BatchRunState::running);
    const BatchState done = batchOf(2, "csv", M::compressOnly, BatchRunState::done);
    const BatchState cancelled = batchOf(2, "csv", M::compressOnly, BatchRunState::cancelled);
    // The controls pair is {inputs, run}. Inputs are open exactly when the run is not alive. Run
    // also needs the idle state and no foreign operation, so a finished or cancelled batch gives
    // {true, false}: its files can be changed, but it cannot simply be run again. An active
    // operation of the batch's own does not block Run. The rows point at the local states above,
    // which must outlive the table.
    const struct {
        const BatchState* state;
        bool alive;
        std::optional<ActiveOperation> active;
        BatchControls controls;
    } rules[] = {
        {&idle, false, std::nullopt, {true, true}},
        {&idle, false, other, {true, false}},
        {&idle, true, ours, {false, false}},  // started, nothing published yet
        {&running, true, ours, {false, false}},
        {&done, true, std::nullopt, {false, false}},  // uploads still going
        {&done, false, std::nullopt, {true, false}},
        {&cancelled, false, std::nullopt, {true, false}},
        {&idle, false, ours, {true, true}},
    };
    for (const auto& r : rules) EXPECT_EQ(batchControls(*r.state, r.alive, r.active), r.controls);
    EXPECT_EQ(batchRunBlockedText(other), "Compression is running — please wait");
    EXPECT_EQ(batchRunBlockedText(ours), "");
}

TEST(BatchFileRows, DetailTexts) {
    // The mode is left at its default, which is compressing only. The default conversion kind is
    // CSV to Parquet, which is where the CSV→PARQUET texts below come from.
    PipelineConfig compress;
    PipelineConfig full;
    full.mode = M::fullPipeline;
    PipelineConfig decompCloud;
    decompCloud.mode = M::decompressThenCloud;
    PipelineConfig cloudOnly;
    cloudOnly.mode = M::cloudOnly;

    CompressionResult cr;
    cr.inputBytes = 4096;
    cr.compressedBytes = 1024;
    // compressedBytes stays 0, so a plain ratio would be 100 / 0. The row has to fall back to 1.0×
    // instead.
    CompressionResult empty;
    empty.inputBytes = 100;
    ConversionResult conv;
    // Just under the million limit: 999999 / 1000 rounds to 1000.0 with one decimal, so the text
    // is "1000.0K rows". One row more switches the unit and gives "1.0M rows".
    conv.rows = 999999;
    UploadResult up;
    // 2 << 20 is 2097152 bytes, shown as 2.0 MB because the units step by 1024. No duration is
    // set, so the speed has to come out as 0 MB/s rather than as a division by zero.
    up.bytes = 2 << 20;

    auto texts = [](const std::vector<RowPiece>& pieces) {
        QStringList t;
        for (const RowPiece& p : pieces) t << p.text;
        return t;
    };
    // Starts from a fresh item and changes only the fields named in the braces, so each row of the
    // table shows exactly which results matter. Designated initialisers must follow the
    // declaration order of Changes.
    auto with = [](BatchItemStatus st, BatchItem::Changes c) { return item("C:\\in\\a.csv", st).copyWith(c); };
    using St = BatchItemStatus;
    // A finished single-stage item shows its figures, for example 4096 / 1024 = 4.0×, while a mode
    // with several stages shows one badge per stage. The badge follows the mode: the same
    // compression result reads COMP in fullPipeline and DECOMP in decompressThenCloud. A running
    // item shows the result of the stage before, here 1 - 1024 / 4096 = 75% smaller, and then the
    // current step. An item with no step yet, or an error with no text, gets a general text.
    const struct {
        BatchItem item;
        PipelineConfig config;
        QStringList detail;
    } rows[] = {
        {with(St::done, {.compressionResult = cr}), compress, {"4.0× · 4.0 KB → 1.0 KB"}},
        {with(St::done, {.compressionResult = empty}), compress, {"1.0× · 100 B → 0 B"}},
        {with(St::done, {}), compress, {}},
        {with(St::done, {.conversionResult = conv, .compressionResult = cr, .uploadResult = up}), full,
         {"CONV", "COMP", "↑ CLOUD"}},
        {with(St::done, {.compressionResult = cr, .uploadResult = up}), decompCloud, {"DECOMP", "↑ CLOUD"}},
        {with(St::done, {.uploadResult = up}), cloudOnly, {"↑ 2.0 MB · 0 MB/s"}},
        {with(St::running, {.step = "compress", .conversionResult = conv}), full,
         {"CSV→PARQUET", "1000.0K rows", "Compressing…"}},
        {with(St::running, {.step = "upload", .compressionResult = cr}), full, {"4.0×", "75% smaller", "Uploading…"}},
        {with(St::running, {.step = "convert"}), full, {"CSV→PARQUET…"}},
        {with(St::running, {}), full, {"Processing…"}},
        {with(St::error, {}), compress, {"Unknown error"}},
        {with(St::error, {.error = "Compression failed. Disk full"}), compress, {"Compression failed. Disk full"}},
        {with(St::skipped, {}), compress, {"Skipped"}},
        {item("a.csv"), compress, {}},
    };
    for (const auto& r : rows) EXPECT_EQ(texts(batchItemDetail(r.item, r.config)), r.detail) << r.detail.join("|").toStdString();
    EXPECT_EQ(batchRowCountText(1000000), "1.0M rows");
    EXPECT_EQ(batchRowCountText(999), "999 rows");

    // Warnings show only while pending; an error severity marks the row.
    BatchItem warned = item("a.csv");
    warned.warnings = {{WarningSeverity::info, "m", "Auto-chunked"}, {WarningSeverity::warning, "m", "High RAM usage"}};
    EXPECT_EQ(batchItemWarningText(warned), "Auto-chunked · High RAM usage");
    // Only the error severity marks the row; info and warning together do not.
    EXPECT_FALSE(batchItemHasErrorWarning(warned));
    warned.warnings << ValidationWarning{WarningSeverity::error, "m", "Exceeds 10 GB"};
    EXPECT_TRUE(batchItemHasErrorWarning(warned));
    // The warnings stay in the item; the change of status alone hides their text.
    warned.status = St::running;
    EXPECT_EQ(batchItemWarningText(warned), "");
}

// Member order matters. container_ is built from platform_.clients(), so platform_ comes first.
// Destruction runs backwards: window_ goes before container_ and takes the page with it, so the
// page never outlives the container it listens to.
class BatchPageFaces : public ::testing::Test {
protected:
    BatchPageFaces()
        : container_({overrideWithValue(platformClientsProvider, platform_.clients()),
                      overrideWith(batchProvider, [] { return new ScriptedBatch; })}) {
        // window_ is the parent and owns the page, so the fixture never deletes it. The window has
        // no layout, which is why the page is resized by hand below.
        page_ = new BatchPage(container_, &window_);
        window_.resize(900, 720);
        page_->resize(900, 720);
        window_.show();
    }
    // The cast holds only because the container overrides batchProvider with ScriptedBatch. The
    // state is taken by value, so a test can go on editing its own copy and show it again.
    void show(BatchState s) { static_cast<ScriptedBatch&>(container_.notifier(batchProvider)).show(std::move(s)); }
    test::AppDataHome home_;  // the workflow sidebar reads the stored workflows
    FakePlatform platform_;
    ProviderContainer container_;
    QWidget window_;
    BatchPage* page_;
};

TEST_F(BatchPageFaces, EachRunStateHasItsBarAndSummary) {
    // Nothing has been shown yet, so this is the face for an empty batch: only ways to pick files,
    // and nothing to start afresh from.
    EXPECT_TRUE(button(page_, "Pick files"));
    EXPECT_TRUE(button(page_, "Pick folder"));
    EXPECT_TRUE(labelTexts(page_).contains("Files must be the same format  ·  Max 500 files  ·  Max 50 GB total"));
    EXPECT_FALSE(button(page_, "Start fresh"));

    BatchState s = batchOf(3, "csv", M::compressOnly);
    // A source folder makes the page show the last part of its path, "exports", instead of a count
    // of individual files.
    s.sourcePath = "C:\\data\\exports";
    show(s);
    EXPECT_TRUE(labelTexts(page_).contains("exports"));
    EXPECT_TRUE(labelTexts(page_).contains("CSV"));
    EXPECT_TRUE(button(page_, "Change"));
    EXPECT_TRUE(button(page_, "Run Compress on 3 files"));
    EXPECT_TRUE(button(page_, "COMPRESS"));
    EXPECT_TRUE(button(page_, "Start fresh"));

    s.runState = BatchRunState::running;
    show(s);
    // Comparing the whole list also proves that the stage buttons, Run and Start fresh are gone
    // during a run. Change stays visible but is disabled.
    EXPECT_EQ(buttonTexts(page_), (QStringList{"Change", "Cancel"}));
    EXPECT_FALSE(button(page_, "Change")->isEnabled());

    s.runState = BatchRunState::cancelled;
    show(s);
    EXPECT_TRUE(button(page_, "COMPRESS"));
    EXPECT_TRUE(button(page_, "Start fresh"));
    EXPECT_FALSE(button(page_, "Run Compress on 3 files"));

    s.runState = BatchRunState::done;
    // Only one of the three files is marked done. The two still pending appear in none of the
    // three counts of the summary.
    s.items[0].status = BatchItemStatus::done;
    show(s);
    EXPECT_FALSE(button(page_, "COMPRESS"));
    EXPECT_TRUE(labelTexts(page_).contains("1 done · 0 errors · 0 skipped"));
    EXPECT_TRUE(page_->findChild<QWidget*>("batchResultCard"));

    // Files picked one by one, with an unknown first extension: no format badge.
    BatchState picked = batchOf(2, "weird", M::compressOnly);
    show(picked);
    EXPECT_TRUE(labelTexts(page_).contains("2 individual files"));
    EXPECT_FALSE(labelTexts(page_).contains("weird"));
}

TEST_F(BatchPageFaces, AnotherOperationBlocksRun) {
    show(batchOf(1, "csv", M::compressOnly));
    auto& active = container_.notifier(activeOperationProvider);
    // The block comes from the shared active operation, not from the batch state, which stays idle
    // throughout. The token identifies this operation and is needed to end it.
    const auto token = active.begin(AppOp::pipeline, "Compression");
    auto* run = button(page_, "Run Compress on 1 files");
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), "Compression is running — please wait");
    EXPECT_TRUE(button(page_, "Start fresh")->isEnabled());
    active.clear(token);
    // Looked up again rather than reusing the earlier pointer, since the page may have rebuilt its
    // buttons when the operation ended.
    run = button(page_, "Run Compress on 1 files");
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), "");
}

// 500 rows, every one updated in turn as a run would, each update painted.
TEST_F(BatchPageFaces, FiveHundredRowsOfLiveProgress) {
    BatchState s = batchOf(500, "csv", M::compressOnly, BatchRunState::running);
    show(s);
    BatchFileModel* model = page_->fileList()->fileModel();
    ASSERT_EQ(model->rowCount(), 500);
    // The spies are attached after the first show, so filling the list is not counted. From here
    // on the model must report changed rows and never reset.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    CompressionResult r;
    r.inputBytes = 4096;
    r.compressedBytes = 512;
    QElapsedTimer clock;
    clock.start();
    // The longest update by this thread's own CPU time: on a loaded machine the wall time also
    // counts the turns other processes had.
    auto threadCpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        // Whole milliseconds, with the rest cut off: 2 s and 345678901 ns give 2345. The error of
        // a difference stays below 1 ms, which is small against the limit of 100.
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    qint64 longest = 0;
    for (int i = 0; i < 500; ++i) {
        const qint64 started = threadCpuMs();
        s.currentIndex = i;
        // s keeps the earlier results, so each published state differs from the one before by a
        // single row. That is why 500 updates must give exactly 500 dataChanged signals.
        s.items[size_t(i)] = s.items[size_t(i)].copyWith({.status = BatchItemStatus::done, .compressionResult = r});
        show(s);
        // Scrolling brings the updated row into view, and processEvents then delivers the pending
        // paint events. Without both, the measured time would leave out the painting.
        page_->fileList()->scrollTo(model->index(i));
        QCoreApplication::processEvents();
        longest = std::max(longest, threadCpuMs() - started);
    }
    const qint64 total = clock.elapsed();
    RecordProperty("total_ms", int(total));
    RecordProperty("longest_update_ms", int(longest));
    std::printf("500 row updates: %lld ms in all, longest %lld ms of CPU\n", (long long)total, (long long)longest);
    // A reset would make the view rebuild all its rows on each update, which is the cost this test
    // guards against.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 500);
    // The limit applies to the slowest single update, since one long update is what a user would
    // notice as a stall. The wall time for all 500 is only recorded.
    EXPECT_LT(longest, 100);
}

// A real batch through the page: the inputs stay locked from the start of the run until its end.
class BatchPageRun : public test::CompressionRunTest {};

TEST_F(BatchPageRun, InputsLockedWhileTheRunIsAlive) {
    QWidget window;
    auto* page = new BatchPage(c(), &window);
    window.resize(900, 720);
    page->resize(900, 720);
    window.show();
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << in("f" + QString::number(i) + ".csv");
        // The files must exist on disk before setFiles is given their paths.
        test::writeAll(paths.back(), test::csvRows(3000));
    }
    auto& batch = c().notifier(batchProvider);
    ASSERT_TRUE(test::runTask(batch.setFiles(paths, path("in"), 0)));
    // The inputs have to be open before the run; otherwise finding them locked during it would
    // prove nothing about the run.
    ASSERT_TRUE(page->controls().inputs);

    int runningStates = 0, unlockedWhileRunning = 0;
    // The check runs on each published running state, because looking only before and after the
    // run would miss a short unlock in between. A missing Change button is accepted, but Start
    // fresh counts as unlocked merely by being there.
    QObject::connect(&batch, &NotifierBase::changed, page, [&] {
        if (batch.state().runState != BatchRunState::running) return;
        ++runningStates;
        auto* change = button(page, "Change");
        if (page->controls().inputs || (change && change->isEnabled()) || button(page, "Start fresh")) ++unlockedWhileRunning;
    });
    test::runTask(batch.run());
    // Guards the next check: if the slot never fired, the count of unlocked states would be 0
    // without anything having been tested. Three files must publish more than three running
    // states.
    EXPECT_GT(runningStates, 3);
    EXPECT_EQ(unlockedWhileRunning, 0);
    EXPECT_EQ(batch.state().runState, BatchRunState::done);
    EXPECT_TRUE(page->controls().inputs);
    EXPECT_TRUE(button(page, "Start fresh")->isEnabled());
    EXPECT_TRUE(labelTexts(page).contains("3 done · 0 errors · 0 skipped"));
    // The mode was never set, so the default compression ran. The output name keeps the full input
    // name and appends .zl.
    EXPECT_TRUE(QFileInfo::exists(out("f0.csv.zl")));
}
