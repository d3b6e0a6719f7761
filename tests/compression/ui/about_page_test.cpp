// The About page: which drops start a benchmark and which are refused (another operation, a
// benchmark already running), the faces of the lower half, and the bars' texts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "compression/ui/about_page.h"
#include "model/active_operation.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/file_drop_zone.h"
#include "widgets/floating_message.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// A benchmark whose state the test sets.
class ScriptedBenchmark : public BenchmarkNotifier {
public:
    // Replaces the whole state, so a field the caller leaves out of the initializer falls back to
    // its default instead of keeping its earlier value.
    void show(BenchmarkState s) { setState(std::move(s)); }
};

// Runs the due events first, because a widget added to a shown layout becomes visible on a later
// turn. Visibility is taken relative to root, so a hidden ancestor inside the page hides a label,
// while the state of root itself does not matter.
QStringList shown(QWidget* root) {
    QCoreApplication::processEvents();
    QStringList texts;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) && !l->text().isEmpty()) texts << l->text();
    return texts;
}

// Gives the first visible W, or null when there is none. It turns the event loop as well, so a
// rebuild that is due can happen inside this call.
template <class W>
W* visible(QWidget* root) {
    QCoreApplication::processEvents();
    for (W* w : root->findChildren<W*>())
        if (w->isVisibleTo(root)) return w;
    return nullptr;
}

// The best ratio (zstd, 12.4) and the best speed (lz4, 500.0) belong to different rows, so the
// winner's texts show which figure was used. 4.271 and 12.4 also exercise the rounding of the
// bars' values.
BenchmarkResults results() {
    return {{{"Fenwa (OpenZL)", 4.271, 120.4}, {"gzip", 3.0, 40.0}, {"zstd", 12.4, 350.2}, {"lz4", 2.0, 500.0}}};
}

}  // namespace

TEST(AboutPage, RefusalsComeBeforeAnythingStarts) {
    // Both files exist on disk, so no refusal below can come from a missing path. A refusal shows
    // in two places: the floating message and selectedFile(), which stays empty.
    QTemporaryDir dir;
    test::writeAll(dir.filePath("data.jsonl"), "{}\n");
    test::writeAll(dir.filePath("DATA.JSON"), "{}");
    ProviderContainer container;
    AboutPage page(container);
    page.resize(900, 900);
    page.show();

    page.startBenchmark(dir.filePath("data.jsonl"));
    EXPECT_EQ(currentFloatingMessage(&page),
              ".jsonl files are not supported for benchmarking. Drop a structured data file: .json, .csv, .tsv, "
              ".parquet, .ndjson…");
    EXPECT_EQ(page.selectedFile(), std::nullopt);

    // begin() returns a token that clear() takes back. The marker has to be released here before
    // the benchmark can take it below. The label given to begin() is the text that opens the
    // refusal message.
    const auto batch = container.notifier(activeOperationProvider).begin(AppOp::batch, "Batch pipeline");
    page.startBenchmark(dir.filePath("DATA.JSON"));
    EXPECT_EQ(currentFloatingMessage(&page), "Batch pipeline is running — please wait");
    EXPECT_EQ(page.selectedFile(), std::nullopt);
    container.notifier(activeOperationProvider).clear(batch);

    // A benchmark holds the marker: a second file is refused and the first stays shown.
    container.notifier(activeOperationProvider).begin(AppOp::benchmark, "Benchmark");
    page.startBenchmark(dir.filePath("DATA.JSON"));
    EXPECT_EQ(currentFloatingMessage(&page), "Benchmark is running — please wait");
    EXPECT_EQ(page.selectedFile(), std::nullopt);
}

TEST(AboutPage, TheLowerHalfFollowsTheRun) {
    // The cast on the next line is valid because this override makes the container build a
    // ScriptedBenchmark. The container is declared before the page, so it outlives the page that
    // uses it.
    ProviderContainer container({overrideWith(benchmarkProvider, [] { return new ScriptedBenchmark; })});
    auto& bench = static_cast<ScriptedBenchmark&>(container.notifier(benchmarkProvider));
    AboutPage page(container);
    page.resize(900, 1400);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return visible<FileDropZone>(&page) != nullptr; }));  // a turn after the title
    EXPECT_TRUE(shown(&page).contains("Drop a file above to benchmark"));

    bench.show({.status = BenchmarkRunState::running});
    EXPECT_NE(visible<BenchmarkPlaceholder>(&page), nullptr);
    EXPECT_EQ(visible<BenchmarkBars>(&page), nullptr);

    bench.show({.results = results(), .status = BenchmarkRunState::done});
    auto* bars = visible<BenchmarkBars>(&page);
    ASSERT_NE(bars, nullptr);
    // The bars drop the decimals of 12.4 ("12×") but keep two for 4.271 ("4.27×"), while the
    // winner's own figure below is the fuller "12.40×".
    EXPECT_EQ(bars->valueTexts(), (QStringList{"4.27×", "3.00×", "12×", "2.00×"}));
    const QStringList texts = shown(&page);
    for (const char* t : {"zstd", "wins this benchmark", "12.40×", "350 MB/s", "Est. monthly savings with zstd on 1 TB"})
        EXPECT_TRUE(texts.contains(t)) << t;
    EXPECT_EQ(visible<BenchmarkPlaceholder>(&page), nullptr);

    page.setView(BenchView::speed);
    // A change of view builds new bars, so the wait ends when a different widget is visible. The
    // old pointer is compared here and not followed.
    ASSERT_TRUE(test::waitUntil([&] { return visible<BenchmarkBars>(&page) && visible<BenchmarkBars>(&page) != bars; }));
    EXPECT_EQ(visible<BenchmarkBars>(&page)->valueTexts(), (QStringList{"120 MB/s", "40 MB/s", "350 MB/s", "500 MB/s"}));

    // An empty result: the selector, no bars' rows, no winner.
    bench.show({.results = BenchmarkResults{}, .status = BenchmarkRunState::done});
    EXPECT_FALSE(shown(&page).contains("wins this benchmark"));
    // Results that are present but empty still give a bars widget, unlike the running state, which
    // has none.
    EXPECT_TRUE(visible<BenchmarkBars>(&page)->valueTexts().isEmpty());
}

// The bars' columns fit their texts: the best row's name beside its badge, and the widest value of
// each view ("1234 MB/s", "12.34 score"). Only a widget too narrow for them cuts a name, and its
// tooltip then holds the whole name.
TEST(AboutPage, TheBarsShowEveryNameAndValueWhole) {
    // The longest name also has the highest ratio and speed, so it has to share its column with
    // the badge.
    const std::vector<BenchmarkEntry> rows = {
        {"Fenwa (OpenZL)", 56.74, 1234.5}, {"gzip", 4.10, 40.0}, {"zstd", 53.0, 350.2}, {"lz4", 2.48, 500.0}};
    QStringList names;
    for (const BenchmarkEntry& r : rows) names << r.name;
    for (const BenchView view : {BenchView::ratio, BenchView::speed, BenchView::combined}) {
        BenchmarkBars bars(rows, view);
        bars.resize(620, bars.sizeHint().height());
        SCOPED_TRACE(int(view));
        EXPECT_EQ(bars.shownNames(), names);
        // This font must match the one the bars use for their values, or the measured widths say
        // nothing about the column.
        QFont valueFont = currentTheme().text.labelMedium.font();
        valueFont.setFamily(monospaceFontFamily());
        valueFont.setWeight(QFont::Bold);
        for (const QString& value : bars.valueTexts())
            EXPECT_GE(bars.valueWidth(), QFontMetricsF(valueFont).horizontalAdvance(value)) << value.toStdString();
    }

    BenchmarkBars narrow(rows, BenchView::combined);
    narrow.resize(250, narrow.sizeHint().height());
    narrow.show();
    const QStringList cut = narrow.shownNames();
    // At 250 pixels the first row alone is cut; the shorter names still fit.
    EXPECT_TRUE(cut[0].endsWith(QChar(0x2026))) << cut[0].toStdString();
    EXPECT_EQ(cut.mid(1), names.mid(1));
    // Sending the help event directly skips the hover delay. The point (20, 10) lies in the first
    // row, the one whose name was cut.
    QHelpEvent hover(QEvent::ToolTip, QPoint(20, 10), narrow.mapToGlobal(QPoint(20, 10)));
    QCoreApplication::sendEvent(&narrow, &hover);
    EXPECT_EQ(QToolTip::text(), "Fenwa (OpenZL)");
    QToolTip::hideText();
}
