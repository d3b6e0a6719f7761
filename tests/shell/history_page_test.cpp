/*
 * Checks the activity history from its text helpers up to the whole page working on a log on disk.
 * The plain tests feed fixed values to the formatting functions. The fixture tests plant records
 * in the log file, create a provider container with a fixed clock, open the page on it and then
 * drive the list with mouse and keys. The order matters: records are written before a container
 * loads them, and a fresh container over the same folder plays the part of a restart.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <tuple>

#include "app_data_home.h"
#include "await.h"
#include "compression/compression_notifier.h"
#include "model/activity_log_notifier.h"
#include "model/activity_log_store.h"
#include "model/usage_stats.h"
#include "shell/history_page.h"
#include "model/navigation_state.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/floating_message.h"
#include "test_support.h"
#include "thread_cpu.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// One second in microseconds, the unit of the record timestamps.
constexpr qint64 kS = 1000000;

// Reads the arguments as wall-clock time in the current local zone, so a ZoneScope has to exist
// before this is called for its zone to count.
qint64 localMicros(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch() * 1000;
}

// Local time of a zone with daylight saving for one test.
class ZoneScope {
public:
    // The zone is a setting of the whole process. The old value is kept so that the destructor can
    // put it back for the tests that follow.
    explicit ZoneScope(const char* zone) : previous_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        // Makes the C library take up the changed variable now.
        tzset();
    }
    ~ZoneScope() {
        // A null array means that the variable was not set at all, which differs from one set to
        // an empty text, so it is removed again and not set to nothing.
        if (previous_.isNull()) qunsetenv("TZ");
        else qputenv("TZ", previous_);
        tzset();
    }

private:
    QByteArray previous_;
};

// The figures fit together so that derived texts can be foretold: 10 MB in and 2.5 MB out give a
// ratio of 4 and a difference of 7.5 MB. The number i appears in the id and in both file names.
ActivityRecord record(int i, qint64 timestamp, QString operation = QStringLiteral("compress")) {
    ActivityRecord r;
    r.operation = std::move(operation);
    r.id = QStringLiteral("id-%1").arg(i);
    r.timestamp = timestamp;
    r.inputPath = QStringLiteral("/data/in/file-%1.csv").arg(i);
    r.inputFormat = QStringLiteral("CSV");
    r.inputSizeMb = 10;
    r.outputFile = QStringLiteral("/data/out/file-%1.csv.zl").arg(i);
    r.outputFormat = QStringLiteral("ZL");
    r.outputSizeMb = 2.5;
    r.ratio = 4;
    return r;
}

TEST(HistoryTextsTest, TimeAgoSteps) {
    ZoneScope zone("America/New_York");
    const qint64 now = localMicros(2026, 3, 14, 12, 0);
    // Each step is tested on both sides of its limit: 59 and 60 seconds, 3599 and 3600, 86399 and
    // 86400. The 90 seconds show that parts are cut off and not rounded. From seven days on the
    // date appears; New York changed its clocks on 8 March, so seven times 24 hours before noon on
    // the 14th is 11:00 on the 7th, still "Mar 7".
    const std::pair<qint64, const char*> rows[] = {
        {0, "just now"},        {59 * kS, "just now"},          {60 * kS, "1m ago"},         {90 * kS, "1m ago"},
        {3599 * kS, "59m ago"}, {3600 * kS, "1h ago"},          {86399 * kS, "23h ago"},     {86400 * kS, "1d ago"},
        {6 * 86400 * kS, "6d ago"}, {7 * 86400 * kS, "Mar 7, 2026"}, {400 * 86400 * kS, "Feb 7, 2025"},
    };
    for (const auto& [age, text] : rows) EXPECT_EQ(timeAgo(now - age, now), QString::fromUtf8(text)) << age;
}

TEST(HistoryTextsTest, DayHeadersAcrossMidnightAndADaylightSavingChange) {
    ZoneScope zone("Europe/Berlin");  // clocks go forward on 29 March 2026
    const QDate today(2026, 3, 30);
    // Two to six days back give the name of the weekday. Seven days back, 23 March, is a Monday
    // like today, so the name would be ambiguous and the date takes over. The year is left out
    // even for 31 December of the year before.
    const std::pair<QDate, const char*> labels[] = {
        {today, "TODAY"},          {QDate(2026, 3, 29), "YESTERDAY"}, {QDate(2026, 3, 28), "SATURDAY"},
        {QDate(2026, 3, 24), "TUESDAY"}, {QDate(2026, 3, 23), "MAR 23"},  {QDate(2025, 12, 31), "DEC 31"},
    };
    for (const auto& [date, label] : labels) EXPECT_EQ(dayHeaderLabel(date, today), QString::fromUtf8(label)) << date.toString().toStdString();

    // Newest first: one minute after midnight, one minute before, and both sides of the 02:00 jump.
    const ActivityList entries = {
        record(1, localMicros(2026, 3, 30, 0, 1)), record(2, localMicros(2026, 3, 29, 23, 59)),
        record(3, localMicros(2026, 3, 29, 3, 1)), record(4, localMicros(2026, 3, 29, 1, 59)),
        record(5, localMicros(2026, 3, 28, 23, 59)),
    };
    // Flattens the rows to day labels and entry positions; rows of other kinds are passed over.
    std::vector<QString> layout;
    for (const HistoryRow& r : historyRows(entries, UsageStats{}, false)) {
        if (r.kind == HistoryRow::Kind::day) layout.push_back(dayHeaderLabel(r.day, today));
        if (r.kind == HistoryRow::Kind::entry) layout.push_back(QString::number(r.position));
    }
    // The 29th has only 23 hours, so days must be told by the calendar: 24 hours before 00:01 on
    // the 30th is already 23:01 on the 28th. Entries 3 and 4 lie two real minutes apart across the
    // jump and share one header. Positions run on across the headers.
    EXPECT_EQ(layout, (std::vector<QString>{"TODAY", "1", "YESTERDAY", "2", "3", "4", "SATURDAY", "5"}));
}

TEST(HistoryTextsTest, FiguresAndDetails) {
    // The units step by 1024: 0.5 MB is 512 KB, 2048 MB is 2.0 GB, and 1048576 MB, which is 1024
    // times 1024, is 1.0 TB. Just below a step, 1023.9 stays in MB. KB figures have no decimals.
    const std::pair<double, const char*> sizes[] = {{0.5, "512 KB"}, {1, "1.0 MB"}, {1023.9, "1023.9 MB"}, {2048, "2.0 GB"},
                                                    {1048576, "1.0 TB"}, {0, "0 KB"}};
    for (const auto& [mb, text] : sizes) EXPECT_EQ(formatMbTotal(mb), QString::fromUtf8(text)) << mb;

    ActivityRecord c = record(1, 0);
    EXPECT_EQ(activityDetail(c), QStringLiteral("4.0×  −7.5 MB"));
    c.operation = QStringLiteral("decompress");
    // Only the operation has changed, not the sizes, so the sign follows from the operation.
    EXPECT_EQ(activityDetail(c), QStringLiteral("4.0×  +7.5 MB"));
    c.operation = QStringLiteral("convert");
    c.rows = 1260000;
    // 1,260,000 rows are 1.26 million, rounded to one decimal.
    EXPECT_EQ(activityDetail(c), QStringLiteral("1.3M rows"));
    // Without a stored conversion text the chip is put together from the two formats; once one is
    // set, as below, it wins.
    EXPECT_EQ(conversionChip(c), QStringLiteral("CSV → ZL"));
    c.conversionOp = QStringLiteral("CSV → Parquet");
    EXPECT_EQ(conversionChip(c), QStringLiteral("CSV → Parquet"));
    EXPECT_EQ(activityKindLabel(QStringLiteral("cloud")), QStringLiteral("Cloud upload"));
    EXPECT_EQ(activityKindBadge(QStringLiteral("cloud")), QStringLiteral("CLOUD"));
    EXPECT_EQ(activityKindBadge(QStringLiteral("train")), QStringLiteral("TRAIN"));

    UsageStats s;
    // With no compress runs there is no average to form, so the caption gives the count instead of
    // dividing by zero.
    EXPECT_EQ(summaryTiles(s)[1].caption, QStringLiteral("0 compress runs"));
    s.compressRuns = 2;
    s.sumRatios = 7;
    s.convertRuns = 1;
    s.totalSavedMb = 0.5;
    const auto tiles = summaryTiles(s);
    // Two compress runs and one convert run make 3. The average two lines down is the sum of the
    // ratios over the compress runs alone: 7 / 2 = 3.5.
    EXPECT_EQ(tiles[0].value, QStringLiteral("3"));
    EXPECT_EQ(tiles[1].value, QStringLiteral("512 KB"));
    EXPECT_EQ(tiles[1].caption, QStringLiteral("3.5× avg ratio"));
    EXPECT_EQ(tiles[2].caption, QStringLiteral("1 run"));
    EXPECT_EQ(historySubtitle(1, false), QStringLiteral("1 run in log · all-time summary below"));
    // At the full 10,000 records the subtitle names the limit in place of the all-time note.
    EXPECT_EQ(historySubtitle(10000, false), QStringLiteral("10000 in log · 10,000 max"));
}

// Every test gets its own data folder and log, while assets and fonts are set up once. The page's
// clock returns now_, so the time stays at noon however long a test runs.
class HistoryPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setAssetsDir(buildDir() + QStringLiteral("/data/assets"));
        registerAppFonts();
    }
    void SetUp() override { setReducedMotionForTesting(true); }
    // `count` records a minute apart, the newest a minute before the fixed now.
    void plant(int count) {
        std::vector<ActivityRecord> records;
        records.reserve(size_t(count));
        // Record 1 is the newest, at 11:59. One in five is a conversion, starting with record 4,
        // so files 1 to 3 are compressions, and the tests look them up by that name.
        for (int i = 0; i < count; ++i) records.push_back(record(i + 1, now_ - qint64(i + 1) * 60 * kS, i % 5 == 3 ? QStringLiteral("convert") : QStringLiteral("compress")));
        // Only the folder is swapped, the file name stays. inputs_ therefore has to be set before
        // plant() is called.
        if (!inputs_.isEmpty())
            for (ActivityRecord& r : records) r.inputPath = inputs_ + QLatin1Char('/') + QFileInfo(r.inputPath).fileName();
        ActivityLogFile(home_.appDir()).rewrite(records);
    }
    std::unique_ptr<ProviderContainer> container() {
        // The clock captures the fixture, so a container must not outlive its test.
        return std::make_unique<ProviderContainer>(
            std::vector<Override>{overrideWithValue(historyClockProvider, HistoryClock([this] { return now_; }))});
    }
    // The page once the log has loaded.
    std::unique_ptr<HistoryPage> open(ProviderContainer& c) {
        auto page = std::make_unique<HistoryPage>(c);
        page->resize(900, 700);
        // Waits for both the log and the totals. It is an EXPECT because a gtest ASSERT cannot be
        // used in a function that returns a value. The page is returned hidden; the tests show it
        // themselves.
        EXPECT_TRUE(waitUntil([&] { return c.read(activityLogProvider).hasValue() && c.read(usageStatsProvider).hasValue(); }));
        return page;
    }
    QPushButton* button(QWidget* root, const QString& text) {
        // Asks for visibility relative to root, so this also works before the window is shown. A
        // hidden button counts as absent, which the tests use to check that one has gone.
        for (auto* b : root->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(root)) return b;
        return nullptr;
    }
    // The row whose accessible text is `text`; invalid when there is none.
    static QModelIndex rowNamed(QListView* list, const QString& text) {
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->model()->index(i, 0).data(Qt::AccessibleTextRole) == text) return list->model()->index(i, 0);
        return {};
    }
    // Counts the entry rows by the dash in their accessible text, as in "Compress — file-1.csv";
    // the other rows of the list do not count.
    int entries(const HistoryPage& page) {
        int n = 0;
        for (int i = 0; i < page.list()->model()->rowCount(); ++i)
            n += page.list()->model()->index(i, 0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral(" — "));
        return n;
    }
    qint64 now_ = localMicros(2026, 3, 14, 12, 0);
    AppDataHome home_;
    QString inputs_;  // the entries' input folder when set (else /data/in, which does not exist)
};

TEST_F(HistoryPageTest, FirstStartShowsTheEmptyState) {
    auto c = container();
    auto page = open(*c);
    page->show();
    EXPECT_FALSE(page->list()->isVisible());
    bool found = false;
    for (auto* l : page->findChildren<QLabel*>()) found |= l->isVisible() && l->text() == QStringLiteral("No activity yet");
    EXPECT_TRUE(found);
}

TEST_F(HistoryPageTest, PagesByAHundredAndKeepsDeletesAndClearsAcrossARestart) {
    inputs_ = home_.path() + QStringLiteral("/in");
    QDir().mkpath(inputs_);
    // Only the second file exists: the first entry gets deleted below, and the second is the one
    // clicked, which needs its input to be there.
    writeAll(inputs_ + QStringLiteral("/file-2.csv"), "a,b\n1,2\n");
    plant(250);
    {
        auto c = container();
        auto page = open(*c);
        page->show();
        // The subtitle counts the entries loaded so far, 100 of the 250 planted.
        EXPECT_EQ(page->subtitle(), QStringLiteral("100 runs in log · all-time summary below"));
        EXPECT_EQ(entries(*page), 100);
        button(page.get(), QStringLiteral("Load more"))->click();
        ASSERT_TRUE(waitUntil([&] { return entries(*page) == 200; }));
        button(page.get(), QStringLiteral("Load more"))->click();
        ASSERT_TRUE(waitUntil([&] { return entries(*page) == 250; }));
        EXPECT_FALSE(button(page.get(), QStringLiteral("Load more")));
        EXPECT_EQ(page->subtitle(), QStringLiteral("250 runs in log · all-time summary below"));

        // The pointer's delete button on the first entry.
        QListView* list = page->list();
        QModelIndex first;
        for (int i = 0; i < list->model()->rowCount() && !first.isValid(); ++i)
            if (list->model()->index(i, 0).data(Qt::AccessibleTextRole) == QStringLiteral("Compress — file-1.csv")) first = list->model()->index(i, 0);
        ASSERT_TRUE(first.isValid());
        // The rectangle of a row is only useful for clicking once the row is inside the viewport.
        list->scrollTo(first);
        // The delete button is an area within the row and no widget of its own, so its place is
        // worked out from the row's rectangle and the click goes to the viewport.
        const QPoint del = HistoryDelegate::deleteRect(list->visualRect(first)).center();
        QTest::mouseMove(list->viewport(), del);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, del);
        ASSERT_TRUE(waitUntil([&] { return entries(*page) == 249; }));
        // A click elsewhere on a row selects its file and goes to the pipeline.
        c->notifier(appNavProvider).set(AppNav::history);
        // After the deletion the next entry has moved up into the same row. Only the old row
        // number is reused; the index itself is fetched anew.
        const QModelIndex second = list->model()->index(first.row(), 0);
        EXPECT_EQ(second.data(Qt::AccessibleTextRole), QStringLiteral("Compress — file-2.csv"));
        // The offset to the left keeps the click away from the delete button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center() - QPoint(200, 0));
        EXPECT_TRUE(waitUntil([&] { return c->read(appNavProvider) == AppNav::pipeline; }));
        EXPECT_EQ(c->read(compressionProvider).filePath, inputs_ + QStringLiteral("/file-2.csv"));
    }
    {
        auto c = container();
        auto page = open(*c);
        page->show();
        // The restarted page begins with 100 entries again; two more loads give 200 and then 249,
        // which proves that the deletion reached the disk.
        for (int i = 0; i < 2; ++i) runTask(c->notifier(activityLogProvider).loadMore());
        EXPECT_EQ(entries(*page), 249);
        // Kept for comparison, since clearing the log must leave the all-time totals as they are.
        const double processed = c->read(usageStatsProvider).value().totalProcessedMb;
        EXPECT_GT(processed, 0);
        button(page.get(), QStringLiteral("Clear all"))->click();
        // The dialog can be found here because click() returns while it is still open. Its
        // confirming button has the same label as the page's, so the next search starts at the
        // dialog.
        QDialog* dialog = page->findChild<QDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Clear all history?"));
        button(dialog, QStringLiteral("Clear all"))->click();
        ASSERT_TRUE(waitUntil([&] { return page->subtitle() == QStringLiteral("Log cleared · all-time summary retained"); }));
        EXPECT_FALSE(button(page.get(), QStringLiteral("Clear all")));
        EXPECT_EQ(c->read(usageStatsProvider).value().totalProcessedMb, processed);
    }
    // A third start shows that the cleared log and its note come from the disk and not from
    // memory.
    auto c = container();
    auto page = open(*c);
    EXPECT_EQ(page->subtitle(), QStringLiteral("Log cleared · all-time summary retained"));
    EXPECT_EQ(entries(*page), 0);
    // Even without entries the list has rows; the third says that the log was cleared.
    EXPECT_EQ(page->list()->model()->index(2, 0).data(Qt::AccessibleTextRole), QStringLiteral("Log entries cleared"));
}

// A delete that cannot be written keeps the entry and says why.
TEST_F(HistoryPageTest, ADeleteThatCannotBeStoredIsSaidAndTheEntryStays) {
    plant(3);
    auto c = container();
    auto page = open(*c);
    page->show();
    ASSERT_EQ(entries(*page), 3);
    // From here on the application folder cannot be written.
    const QString app = home_.appDir();
    ASSERT_TRUE(QDir().rename(app, app + QStringLiteral("-gone")));
    // With a plain file at the folder's path nothing can be written below it, whatever rights the
    // user running the test has.
    writeAll(app, "a file where the folder was");
    QListView* list = page->list();
    const QModelIndex first = rowNamed(list, QStringLiteral("Compress — file-1.csv"));
    ASSERT_TRUE(first.isValid());
    // The Delete key acts on the current row, so that is set first.
    list->setCurrentIndex(first);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return currentFloatingMessage(page.get()).startsWith(QStringLiteral("Entry not deleted: ")); }));
    EXPECT_EQ(entries(*page), 3);
    // The file has to go first, since the rename does not replace something that exists.
    QFile::remove(app);
    ASSERT_TRUE(QDir().rename(app + QStringLiteral("-gone"), app));
}

// A compression notifier whose state the test sets.
class ScriptedCompression : public CompressionNotifier {
public:
    // Starts from a default state each time, so nothing of the step before remains; with empty
    // changes the result is the idle state.
    void show(const CompressionState::Changes& c) { setState(CompressionState{}.copyWith(c)); }
};

TEST_F(HistoryPageTest, AnEntryClickedWhileACompressionRunsSaysSoAndKeepsTheRunningFile) {
    plant(3);
    auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(historyClockProvider, HistoryClock([this] { return now_; })),
        overrideWith(compressionProvider, [] { return new ScriptedCompression; })});
    auto page = open(*c);
    page->show();
    // The cast holds because the override above makes the container create this class.
    auto& compression = static_cast<ScriptedCompression&>(c->notifier(compressionProvider));
    // Verifying counts as busy just like running, and the wording follows the operation in
    // progress.
    for (const auto& [status, op, said] :
         std::vector<std::tuple<PipelineRunState, CompressionOp, QString>>{
             {PipelineRunState::running, CompressionOp::compress, "Compression is running — please wait"},
             {PipelineRunState::verifying, CompressionOp::compress, "Compression is running — please wait"},
             {PipelineRunState::running, CompressionOp::decompress, "Decompression is running — please wait"}}) {
        compression.show({.filePath = QStringLiteral("/data/running.csv"), .op = op, .status = status, .progress = 0.4});
        // Taken after the state is set, to prove that the click changes no part of it.
        const CompressionState running = compression.state();
        c->notifier(appNavProvider).set(AppNav::history);
        QListView* list = page->list();
        const QModelIndex row = rowNamed(list, QStringLiteral("Compress — file-1.csv"));
        ASSERT_TRUE(row.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center() - QPoint(200, 0));
        QCoreApplication::processEvents();
        EXPECT_EQ(currentFloatingMessage(page.get()), said);
        EXPECT_EQ(compression.state(), running);  // the card keeps its file and its progress
        EXPECT_EQ(c->read(appNavProvider), AppNav::history);
    }

    // Idle, an entry whose input has gone since: said here, and the page stays.
    compression.show({});
    QListView* list = page->list();
    const QModelIndex row = rowNamed(list, QStringLiteral("Compress — file-1.csv"));
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center() - QPoint(200, 0));
    // inputs_ is empty in this test, so the planted path points into /data/in, which does not
    // exist.
    EXPECT_TRUE(waitUntil([&] { return currentFloatingMessage(page.get()) == "/data/in/file-1.csv is no longer there."; }))
        << currentFloatingMessage(page.get()).toStdString();
    EXPECT_EQ(c->read(appNavProvider), AppNav::history);
    EXPECT_EQ(compression.state(), CompressionState{});
}

// Opens 10,000 records and scrolls them end to end; prints the times for a person to read. The
// limits hold the main thread's own CPU time: the wall time on a loaded machine also counts the
// turns of other processes.
TEST_F(HistoryPageTest, TenThousandRecordsOpenAndScroll) {
    plant(10000);
    auto c = container();
    QElapsedTimer clock;
    clock.start();
    // Covers loading the log and building the page as well as the first paint.
    double cpu = threadCpuMs();
    auto page = open(*c);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QApplication::processEvents();
    const qint64 firstPaint = clock.elapsed();
    const double firstPaintCpu = threadCpuMs() - cpu;
    clock.restart();
    double lastPressCpu = 0;
    // The page opens with 100 entries, and 99 loads of 100 bring the other 9,900.
    for (int i = 0; i < 99; ++i) {
        cpu = threadCpuMs();
        auto more = c->notifier(activityLogProvider).loadMore();
        runTask(std::move(more));
        QApplication::processEvents();
        // Overwritten on each round, so what remains is the last load, made when the list is at
        // its longest.
        lastPressCpu = threadCpuMs() - cpu;
    }
    const qint64 allShown = clock.elapsed();
    EXPECT_EQ(entries(*page), 10000);
    EXPECT_EQ(page->subtitle(), QStringLiteral("10000 in log · 10,000 max"));
    QScrollBar* bar = page->list()->verticalScrollBar();
    clock.restart();
    // End to end by pages, each page painted, as a held Page Down does.
    int pages = 0;
    double longestPageCpu = 0;
    // setValue() clamps to the maximum, so the last step may be shorter than a page and the loop
    // still ends exactly there.
    while (bar->value() < bar->maximum()) {
        cpu = threadCpuMs();
        bar->setValue(bar->value() + bar->pageStep());
        // repaint() paints at once, where update() would only schedule it, so the painting falls
        // inside the measured time.
        page->list()->viewport()->repaint();
        longestPageCpu = std::max(longestPageCpu, threadCpuMs() - cpu);
        ++pages;
    }
    const qint64 scrolled = clock.elapsed();
    std::printf("10,000 records: first paint %lld ms (%.0f ms of CPU); \"Load more\" 99 times %lld ms, the last one "
                "%.0f ms of CPU; scroll to the end %lld ms (%d pages, %.2f ms each, the longest %.1f ms of CPU)\n",
                (long long)firstPaint, firstPaintCpu, (long long)allShown, lastPressCpu, (long long)scrolled, pages,
                pages ? double(scrolled) / pages : 0.0, longestPageCpu);
    // CPU figures of instrumented code say nothing about the real build's.
    if (!underSanitizer()) {
        EXPECT_LT(firstPaintCpu, 3000);
        EXPECT_LT(longestPageCpu, 50.0);  // a frame well inside a stall
    }
}

}  // namespace
