// The batch page: the stage rule, the pipeline card, the page's faces and enable rules, the file
// rows' texts, a real run through the page, and 500 rows of live progress.

#include <gtest/gtest.h>


#include <ctime>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

#include "../../../compression/compression_run_fixture.h"
#include "automation/ui/batch/batch_file_list.h"
#include "automation/ui/batch/batch_file_type_dialog.h"
#include "automation/ui/batch/batch_page.h"
#include "automation/ui/batch/batch_pipeline_card.h"
#include "automation/ui/workflows/workflow_sidebar.h"
#include "core/platform/fake_platform.h"
#include "model/active_operation.h"
#include "widgets/floating_message.h"
#include "app_data_home.h"
#include "screen_test_util.h"

using namespace fenwa;
using test::shownOf;
using M = BatchPipelineMode;
using S = BatchStage;

namespace {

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

BatchState batchOf(int n, const QString& ext, M mode, BatchRunState run = BatchRunState::idle) {
    BatchState s;
    s.config.mode = mode;
    s.runState = run;
    for (int i = 0; i < n; ++i) s.items.push_back(item("/data/f" + QString::number(i) + "." + ext));
    s.totalBytes = 4096;
    return s;
}

QAbstractButton* button(QWidget* root, const QString& text) {
    for (QAbstractButton* b : shownOf<QAbstractButton>(root))
        if (b->text() == text) return b;
    return nullptr;
}

QStringList buttonTexts(QWidget* root) {
    QStringList t;
    for (QAbstractButton* b : shownOf<QAbstractButton>(root)) t << b->text();
    return t;
}

template <class W>
W* shownTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<W*>(w); d && d->isVisible()) return d;
    return nullptr;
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
    std::vector<PipelineConfig> changes;
    auto record = [&changes](PipelineConfig c) { changes.push_back(c); };

    // ".zl" inputs: DECOMPRESS instead of COMPRESS, no CONVERT; a format without conversions: no CONVERT.
    ProviderContainer container;
    const CloudState noCloud;
    BatchPipelineCard zl(batchOf(2, "zl", M::decompressOnly), noCloud, container, record);
    EXPECT_EQ(buttonTexts(&zl), (QStringList{"DECOMPRESS", "CLOUD"}));
    BatchPipelineCard bson(batchOf(2, "bson", M::compressOnly), noCloud, container, record);
    EXPECT_EQ(buttonTexts(&bson), (QStringList{"COMPRESS", "CLOUD"}));
    // Workbooks: their kinds write a file per sheet, which the batch does not run.
    EXPECT_TRUE(offeredBatchConversions(QString("xlsx")).isEmpty());
    BatchPipelineCard xlsx(batchOf(2, "xlsx", M::compressOnly), noCloud, container, record);
    EXPECT_EQ(buttonTexts(&xlsx), (QStringList{"COMPRESS", "CLOUD"}));

    // No verified provider: CLOUD is disabled with its hint and never active.
    BatchPipelineCard csv(batchOf(2, "csv", M::compressOnly), noCloud, container, record);
    EXPECT_EQ(buttonTexts(&csv), (QStringList{"CONVERT", "COMPRESS", "CLOUD"}));
    auto* cloud = static_cast<StageToggle*>(button(&csv, "CLOUD"));
    EXPECT_FALSE(cloud->isEnabled());
    EXPECT_FALSE(cloud->isActive());
    EXPECT_EQ(cloud->toolTip(), "Add and verify a cloud provider in the Cloud tab first");
    EXPECT_FALSE(labelTexts(&csv).contains("flagship"));

    // A tap hands over the new mode and keeps the rest of the configuration.
    button(&csv, "CONVERT")->click();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].mode, M::convertThenCompress);
    EXPECT_EQ(changes[0].conversionOp, ConversionOp::csvToParquet);
    EXPECT_TRUE(static_cast<StageToggle*>(button(&csv, "COMPRESS"))->isActive());
    button(&csv, "COMPRESS")->click();  // the only active stage
    EXPECT_EQ(changes.size(), 1u);

    BatchPipelineCard full(batchOf(2, "csv", M::fullPipeline), noCloud, container, record);
    EXPECT_TRUE(labelTexts(&full).contains("flagship"));
}

// A configuration whose conversion kind the input does not offer: the picker shows the first
// offered kind, and that is the kind the run gets.
TEST(BatchPipelineCardTest, PickerShowsTheKindTheRunUses) {
    BatchState s = batchOf(3, "json", M::convertOnly);
    s.config.conversionOp = ConversionOp::csvToParquet;
    std::vector<PipelineConfig> changes;
    ProviderContainer container;
    BatchPipelineCard card(s, CloudState{}, container, [&changes](PipelineConfig c) { changes.push_back(c); });
    auto* picker = card.findChild<ConversionOpPicker*>();
    ASSERT_NE(picker, nullptr);
    const ConversionOp first = conversionsFrom("json").front();
    EXPECT_EQ(picker->select()->value(), first);
    EXPECT_EQ(runnableBatchConfig(s).conversionOp, first);
    EXPECT_TRUE(changes.empty());
    BatchPlanPanel plan(s, CloudState{});
    EXPECT_EQ(plan.config().conversionOp, first);

    // An offered kind is kept as it is.
    s.config.conversionOp = ConversionOp::jsonToParquet;
    EXPECT_EQ(runnableBatchConfig(s).conversionOp, ConversionOp::jsonToParquet);
    // Choosing a kind hands it over.
    picker->select()->chooseItem(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].conversionOp, conversionsFrom("json").at(1));
}

TEST(BatchPageTexts, SummaryRunLabelAndControls) {
    BatchState one = batchOf(1, "csv", M::compressOnly);
    EXPECT_EQ(batchRunLabel(one), "Run Compress on 1 files");
    BatchState s = batchOf(4, "csv", M::compressOnly);
    s.items[1].warnings = {{WarningSeverity::info, "x", "Auto-chunked"}};
    EXPECT_EQ(batchSummaryText(s, false), "4 files · " + batchModeLabel(M::compressOnly) + " · 1 with warnings");
    s.runState = BatchRunState::running;
    s.currentIndex = 2;
    EXPECT_EQ(batchSummaryText(s, true), "Processing 3 of 4…");
    EXPECT_DOUBLE_EQ(batchProgress(s), 0.5);
    s.runState = BatchRunState::done;
    s.items[0].status = s.items[1].status = BatchItemStatus::done;
    s.items[2].status = BatchItemStatus::error;
    s.items[3].status = BatchItemStatus::skipped;
    EXPECT_EQ(batchSummaryText(s, false), "2 done · 1 errors · 1 skipped");
    // A cancelled batch says so and how far it got, once the step it caught has ended.
    s.runState = BatchRunState::cancelled;
    EXPECT_EQ(batchSummaryText(s, true), "Cancelling…");
    EXPECT_EQ(batchSummaryText(s, false), "Batch cancelled · 2 of 4 files done · 1 failed · 1 skipped");
    s.items[2].status = BatchItemStatus::cancelled;
    s.items[3].status = BatchItemStatus::pending;
    EXPECT_EQ(batchSummaryText(s, false), "Batch cancelled · 2 of 4 files done");
    EXPECT_DOUBLE_EQ(batchProgress(BatchState{}), 0.0);
    EXPECT_EQ(batchFormatName("xlsx"), "Excel");
    EXPECT_EQ(batchFormatName("zl"), "OpenZL");
    EXPECT_EQ(batchFormatName("gguf"), "gguf");

    // Inputs are locked while the run or its uploads are alive; another operation blocks only Run.
    const ActiveOperation other{AppOp::pipeline, "Compression"};
    const ActiveOperation ours{AppOp::batch, "Batch pipeline"};
    const BatchState idle = batchOf(2, "csv", M::compressOnly);
    const BatchState running = batchOf(2, "csv", M::compressOnly, BatchRunState::running);
    const BatchState done = batchOf(2, "csv", M::compressOnly, BatchRunState::done);
    const BatchState cancelled = batchOf(2, "csv", M::compressOnly, BatchRunState::cancelled);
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
    CompressionResult empty;
    empty.inputBytes = 100;
    ConversionResult conv;
    conv.rows = 999999;
    UploadResult up;
    up.bytes = 2 << 20;

    auto texts = [](const std::vector<RowPiece>& pieces) {
        QStringList t;
        for (const RowPiece& p : pieces) t << p.text;
        return t;
    };
    auto with = [](BatchItemStatus st, BatchItem::Changes c) { return item("C:\\in\\a.csv", st).copyWith(c); };
    using St = BatchItemStatus;
    const struct {
        BatchItem item;
        PipelineConfig config;
        QStringList detail;
        BatchRunState runState = BatchRunState::done;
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
        {item("a.csv"), compress, {}, BatchRunState::idle},
        // Cancelled: the item it stopped, and those it never reached.
        {with(St::cancelled, {}), compress, {"Cancelled"}, BatchRunState::cancelled},
        {item("a.csv"), compress, {"Not run"}, BatchRunState::cancelled},
    };
    for (const auto& r : rows)
        EXPECT_EQ(texts(batchItemDetail(r.item, r.config, r.runState)), r.detail) << r.detail.join("|").toStdString();

    // Warnings show only while pending; an error severity marks the row.
    BatchItem warned = item("a.csv");
    warned.warnings = {{WarningSeverity::info, "m", "Auto-chunked"}, {WarningSeverity::warning, "m", "High RAM usage"}};
    EXPECT_EQ(batchItemWarningText(warned), "Auto-chunked · High RAM usage");
    EXPECT_FALSE(batchItemHasErrorWarning(warned));
    warned.warnings << ValidationWarning{WarningSeverity::error, "m", "Exceeds 10 GB"};
    EXPECT_TRUE(batchItemHasErrorWarning(warned));
    warned.status = St::running;
    EXPECT_EQ(batchItemWarningText(warned), "");
}

class BatchPageFaces : public ::testing::Test {
protected:
    BatchPageFaces()
        : container_({overrideWithValue(platformClientsProvider, platform_.clients()),
                      overrideWith(batchProvider, [] { return new ScriptedBatch; })}) {
        page_ = new BatchPage(container_, &window_);
        window_.resize(900, 720);
        page_->resize(900, 720);
        window_.show();
    }
    void show(BatchState s) { static_cast<ScriptedBatch&>(container_.notifier(batchProvider)).show(std::move(s)); }
    test::AppDataHome home_;  // the workflow sidebar reads the stored workflows
    FakePlatform platform_;
    ProviderContainer container_;
    QWidget window_;
    BatchPage* page_;
};

TEST_F(BatchPageFaces, EachRunStateHasItsBarAndSummary) {
    EXPECT_TRUE(button(page_, "Pick files"));
    EXPECT_TRUE(button(page_, "Pick folder"));
    EXPECT_TRUE(labelTexts(page_).contains("Files must be the same format  ·  Max 500 files  ·  Max 50 GB total"));
    EXPECT_FALSE(button(page_, "Start fresh"));

    BatchState s = batchOf(3, "csv", M::compressOnly);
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
    EXPECT_EQ(buttonTexts(page_), (QStringList{"Change", "Cancel"}));
    EXPECT_FALSE(button(page_, "Change")->isEnabled());

    s.runState = BatchRunState::cancelled;
    s.items[0].status = BatchItemStatus::done;
    s.items[1].status = BatchItemStatus::cancelled;
    show(s);
    EXPECT_TRUE(button(page_, "COMPRESS"));
    EXPECT_TRUE(button(page_, "Start fresh"));
    EXPECT_FALSE(button(page_, "Run Compress on 3 files"));
    // The page says the batch was cancelled and how far it got; rows tell the stopped file from
    // the one never reached.
    EXPECT_TRUE(labelTexts(page_).contains("Batch cancelled · 1 of 3 files done")) << labelTexts(page_).join(" | ").toStdString();
    BatchFileModel* rows = page_->fileList()->fileModel();
    EXPECT_TRUE(rows->index(1).data().toString().endsWith("  Cancelled"));
    EXPECT_TRUE(rows->index(2).data().toString().endsWith("  Not run"));
    s.items[0].status = BatchItemStatus::pending;
    s.items[1].status = BatchItemStatus::pending;

    s.runState = BatchRunState::done;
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

// A file row is as wide as the list shows, after the window narrows too: its right-hand detail
// never scrolls out of view behind a horizontal scroll bar.
TEST_F(BatchPageFaces, FileRowsFollowTheListsWidth) {
    window_.resize(1600, 720);
    page_->resize(1600, 720);
    show(batchOf(3, "csv", M::compressOnly));
    QCoreApplication::processEvents();
    BatchFileList* list = page_->fileList();
    for (const int width : {1600, 1100, 900}) {
        SCOPED_TRACE(width);
        window_.resize(width, 720);
        page_->resize(width, 720);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (int row = 0; row < list->fileModel()->rowCount(); ++row)
            EXPECT_LE(list->visualRect(list->fileModel()->index(row)).right(), list->viewport()->rect().right());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    }
}

// A workflow in the narrow strip shows its whole name over as many lines as it needs, broken at
// spaces, or inside a word too long for a line; the item grows to hold them.
TEST(WorkflowStripItems, ShowTheWholeName) {
    const struct {
        const char* name;
        bool wraps;
    } cases[] = {{"Logs", false}, {"Nightly sales exports", true}, {"Supercalifragilistic", true}};
    int oneLine = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkflowStripItem item(SavedWorkflow::create(defaultPipelineConfig(), c.name), false);
        const QStringList lines = item.nameLines();
        EXPECT_EQ(lines.size() > 1, c.wraps) << lines.join("|").toStdString();
        EXPECT_EQ(lines.join(QString(c.name).contains(' ') ? " " : ""), c.name);
        const QFontMetrics drawn(WorkflowStripItem::nameFont());
        for (const QString& line : lines) EXPECT_LE(drawn.horizontalAdvance(line), WorkflowStripItem::nameWidth());
        if (!c.wraps) oneLine = item.sizeHint().height();
        else EXPECT_GT(item.sizeHint().height(), oneLine);
    }
}

// The flows started on the page wait for dialogs and workers; when the page is deleted meanwhile
// (leaving the Compress section) each stops without touching it, except that files already
// measured are still set.
TEST_F(BatchPageFaces, FlowsOutliveTheirPage) {
    QTemporaryDir dir;
    for (const char* name : {"a.csv", "b.csv", "c.json"}) test::writeAll(dir.filePath(name), "x,y\n1,2\n");
    auto* source = page_->findChild<BatchSourcePanel*>();
    ASSERT_TRUE(source);
    auto& batch = container_.notifier(batchProvider);

    // The folder flow: the page goes while the folder dialog answers; the listing ends on its own.
    source->onPickFolder();
    QFileDialog* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = shownTopLevel<QFileDialog>()) != nullptr; }, 2000));
    picker->setDirectory(dir.path());
    static_cast<QDialog*>(picker)->accept();
    delete page_;
    page_ = nullptr;
    QTest::qWait(200);
    EXPECT_TRUE(batch.state().items.empty());

    // The drop flow: the page goes while the type choice is open; a choice then changes nothing.
    page_ = new BatchPage(container_, &window_);
    page_->show();
    page_->findChild<BatchSourcePanel*>()->onDrop({dir.filePath("a.csv"), dir.filePath("c.json")});
    BatchFileTypeDialog* choice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (choice = shownTopLevel<BatchFileTypeDialog>()) != nullptr; }, 2000));
    delete page_;
    page_ = nullptr;
    choice->entries()[0]->click();
    QTest::qWait(200);
    EXPECT_TRUE(batch.state().items.empty());

    // The size pass: the files are measured on a worker; the page goes before it answers.
    page_ = new BatchPage(container_, &window_);
    page_->show();
    page_->findChild<BatchSourcePanel*>()->onDrop({dir.filePath("a.csv"), dir.filePath("b.csv")});
    delete page_;
    page_ = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch.state().items.size() == 2; }, 2000));
}

// "Multiple file types found": the sentence, one entry per group with its count, a choice or none.
TEST_F(BatchPageFaces, TheTypeChoiceNamesEachGroupAndItsCount) {
    const std::vector<std::pair<QString, QStringList>> groups{{".csv", {"/d/a.csv", "/d/c.CSV"}}, {".json", {"/d/b.json"}},
                                                              {".czl", {"/d/x.czl"}}};
    for (const int tap : {1, -1}) {
        BatchFileTypeDialog dialog(groups, &window_);
        dialog.open();
        EXPECT_EQ(dialog.windowTitle(), "Multiple file types found");
        EXPECT_TRUE(labelTexts(&dialog).contains(
            "Batch processing requires a single file format. Which type would you like to process?"));
        QStringList entries;
        for (QPushButton* e : dialog.entries()) entries << e->accessibleName() + " / " + e->accessibleDescription();
        EXPECT_EQ(entries, (QStringList{"CSV files / 2 files", "JSON files / 1 files", "OpenZL (chunked) files / 1 files"}));
        EXPECT_TRUE(labelTexts(&dialog).contains("CSV files"));
        EXPECT_TRUE(labelTexts(&dialog).contains("2 files"));
        if (tap >= 0) dialog.entries()[tap]->click();
        else button(&dialog, "Cancel")->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.chosen(), tap >= 0 ? std::optional<QString>(".json") : std::nullopt);
    }
}

TEST_F(BatchPageFaces, AnotherOperationBlocksRun) {
    show(batchOf(1, "csv", M::compressOnly));
    auto& active = container_.notifier(activeOperationProvider);
    const auto token = active.begin(AppOp::pipeline, "Compression");
    auto* run = button(page_, "Run Compress on 1 files");
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), "Compression is running — please wait");
    EXPECT_TRUE(button(page_, "Start fresh")->isEnabled());
    active.clear(token);
    run = button(page_, "Run Compress on 1 files");
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), "");

    // Another operation that starts while the plan is open: the run is refused with its sentence.
    run->click();
    BatchPlanPanel* plan = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (plan = shownTopLevel<BatchPlanPanel>()) != nullptr; }, 2000));
    const auto other = active.begin(AppOp::decompress, "Decompression queue");
    plan->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentFloatingMessage(page_) == "Decompression queue is running — please wait"; }, 2000));
    EXPECT_EQ(container_.read(batchProvider).runState, BatchRunState::idle);
    active.clear(other);
}

// 500 rows, every one updated in turn as a run would, each update painted.
TEST_F(BatchPageFaces, FiveHundredRowsOfLiveProgress) {
    BatchState s = batchOf(500, "csv", M::compressOnly, BatchRunState::running);
    show(s);
    BatchFileModel* model = page_->fileList()->fileModel();
    ASSERT_EQ(model->rowCount(), 500);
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
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    qint64 longest = 0;
    for (int i = 0; i < 500; ++i) {
        const qint64 started = threadCpuMs();
        s.currentIndex = i;
        s.items[size_t(i)] = s.items[size_t(i)].copyWith({.status = BatchItemStatus::done, .compressionResult = r});
        show(s);
        page_->fileList()->scrollTo(model->index(i));
        QCoreApplication::processEvents();
        longest = std::max(longest, threadCpuMs() - started);
    }
    const qint64 total = clock.elapsed();
    RecordProperty("total_ms", int(total));
    RecordProperty("longest_update_ms", int(longest));
    std::printf("500 row updates: %lld ms in all, longest %lld ms of CPU\n", (long long)total, (long long)longest);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 500);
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
        test::writeAll(paths.back(), test::csvRows(3000));
    }
    auto& batch = c().notifier(batchProvider);
    ASSERT_TRUE(test::runTask(batch.setFiles(paths, path("in"), 0)));
    ASSERT_TRUE(page->controls().inputs);

    int runningStates = 0, unlockedWhileRunning = 0;
    QObject::connect(&batch, &NotifierBase::changed, page, [&] {
        if (batch.state().runState != BatchRunState::running) return;
        ++runningStates;
        auto* change = button(page, "Change");
        if (page->controls().inputs || (change && change->isEnabled()) || button(page, "Start fresh")) ++unlockedWhileRunning;
    });
    test::runTask(batch.run());
    EXPECT_GT(runningStates, 3);
    EXPECT_EQ(unlockedWhileRunning, 0);
    EXPECT_EQ(batch.state().runState, BatchRunState::done);
    EXPECT_TRUE(page->controls().inputs);
    EXPECT_TRUE(button(page, "Start fresh")->isEnabled());
    EXPECT_TRUE(labelTexts(page).contains("3 done · 0 errors · 0 skipped"));
    EXPECT_TRUE(QFileInfo::exists(out("f0.csv.zl")));
}
