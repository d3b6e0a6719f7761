// The compress card: one face per state of the run, the progress and result texts, the mode
// toggle, and a chosen file starting the conversion and the upload over.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "cloud/accounts/cloud_notifier.h"
#include "compression/ui/compress_card.h"
#include "conversion/conversion_notifier.h"
#include "core/platform/fake_platform.h"
#include "model/active_operation.h"
#include "model/settings_notifiers.h"
#include "widgets/elapsed_ticker.h"
#include "widgets/file_drop_zone.h"
#include "app_data_home.h"
#include "await.h"
#include "widgets/stat_chip.h"
#include "test_support.h"

using namespace fenwa;
using St = PipelineRunState;

namespace {

// Only the state setters are opened up. The rest is the real notifier, so a click on "Try again"
// starts a real run and the tests must wait for it to end.
class ScriptedCompression : public CompressionNotifier {
public:
    // Starts from a default state, so nothing carries over from the previous call, and show({})
    // gives the empty card.
    void show(const CompressionState::Changes& c) { setState(CompressionState{}.copyWith(c)); }
    // Applies the changes on top of the current state: after show() with running,
    // change({.progress = 0.25}) is still running.
    void change(const CompressionState::Changes& c) { publish(c); }
};

// Texts a user sees: labels, buttons and the names of the stat chips ("saved: 0.5 MB").
QStringList shown(QWidget* root) {
    QStringList texts;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        if (auto* chip = qobject_cast<StatChip*>(w)) {
            texts << chip->accessibleName();
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            // The accessible name goes before the text, so a label cut with an ellipsis is
            // reported by its whole line.
            const QString name = label->accessibleName();
            if (!name.isEmpty()) texts << name;
            else if (!label->text().isEmpty()) texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            texts << button->text();
        }
    }
    return texts;
}

// Does not turn the event loop, so it sees the card exactly as the last state change left it. Null
// when no W is visible.
template <class W>
W* visible(QWidget* root) {
    for (W* w : root->findChildren<W*>())
        if (w->isVisibleTo(root)) return w;
    return nullptr;
}

// The ratio is taken as given and not worked out from the sizes, so a caller has to pass matching
// numbers. For a decompression it is the expansion, as in 1 MB to 4 MB with 4.0.
CompressionJobResult job(qint64 in, qint64 out, double ratio, double mbps, int ms) {
    CompressionJobResult r;
    r.inputPath = "/data/rain.csv";
    r.outputPath = "/out/rain.csv.zl";
    r.inputBytes = in;
    r.outputBytes = out;
    r.ratio = ratio;
    r.throughputMbps = mbps;
    r.elapsed = std::chrono::milliseconds(ms);
    return r;
}

// The classes of the widgets that show as windows while it lives.
class WindowShows : public QObject {
public:
    // A filter on the application object sees the events of every widget in this thread, including
    // one that has no parent yet.
    WindowShows() { qApp->installEventFilter(this); }
    ~WindowShows() override { qApp->removeEventFilter(this); }
    QStringList classes;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // A widget without a parent counts as a window, which is how a part shown too early is
        // recognised.
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            classes << QString::fromLatin1(o->metaObject()->className());
        // The event is passed on, so watching does not change how the widgets behave.
        return false;
    }
};

// The order of the members matters. platform_ comes before container_, whose initializer calls
// platform_.clients(). window_ comes after container_, so the widgets are destroyed while the
// container they refer to still exists. The two raw pointers are owned by window_ through its
// layout.
class CompressCardTest : public ::testing::Test {
protected:
    CompressCardTest()
        : container_({overrideWith(compressionProvider, [] { return new ScriptedCompression; }),
                      overrideWithValue(platformClientsProvider, platform_.clients())}) {
        auto* column = new QVBoxLayout(&window_);
        panel_ = new CompressStepPanel(container_);
        summary_ = new CompressStepSummary(container_);
        column->addWidget(panel_);
        column->addWidget(summary_);
        window_.resize(640, 420);
        window_.show();
    }
    // The cast relies on the override in the constructor, which makes the container build a
    // ScriptedCompression.
    ScriptedCompression& run() { return static_cast<ScriptedCompression&>(container_.notifier(compressionProvider)); }

    FakePlatform platform_;  // a credential store without profiles
    ProviderContainer container_;
    QWidget window_;
    CompressStepPanel* panel_;
    CompressStepSummary* summary_;
};

}  // namespace

TEST(CompressCardTexts, ProgressLineAndFigures) {
    // The percentage is cut, not rounded: 0.999 gives 99%, so an unfinished run never reads 100%.
    // Exactly 0.0 means no estimate yet and reads "Starting…", while 0.004 is already an estimate
    // and reads 0%. While verifying, the progress value is not shown.
    const struct {
        St status;
        double progress;
        const char* text;
    } lines[] = {
        {St::running, 0.0, "Starting…"},          {St::running, 0.5, "50% — compressing…"},
        {St::running, 0.999, "99% — compressing…"}, {St::running, 0.004, "0% — compressing…"},
        {St::verifying, 0.95, "Verifying integrity…"},
    };
    for (const auto& l : lines)
        EXPECT_EQ(compressProgressText(CompressionState{}.copyWith({.status = l.status, .progress = l.progress})),
                  QString(l.text));

    using Figures = std::vector<std::pair<QString, QString>>;
    // 10 MB in and 2 MB out leave 8.0 MB saved, and 123.4 is shown as 123 MB/s. From 1500 ms the
    // time is given in seconds.
    EXPECT_EQ(compressResultFigures(job(10 << 20, 2 << 20, 5.0, 123.4, 1500), CompressionOp::compress),
              (Figures{{"saved", "8.0 MB"}, {"speed", "123 MB/s"}, {"ratio", "5.0×"}, {"time", "1.5s"}}));
    // A compression that grew: the difference stays positive, the ratio falls below 1.
    EXPECT_EQ(compressResultFigures(job(1000, 1100, 1000.0 / 1100, 0.4, 12), CompressionOp::compress),
              (Figures{{"saved", "0.0 MB"}, {"speed", "0 MB/s"}, {"ratio", "0.9×"}, {"time", "12ms"}}));
    // For a decompression the difference is output minus input, 4 MB - 1 MB = 3.0 MB, and the
    // first and third labels change. 850 ms is under a second, so it stays in milliseconds.
    EXPECT_EQ(compressResultFigures(job(1 << 20, 4 << 20, 4.0, 80, 850), CompressionOp::decompress),
              (Figures{{"restored", "3.0 MB"}, {"speed", "80 MB/s"}, {"expansion", "4.0×"}, {"time", "850ms"}}));
    // Pins the size of the dialog's list, so adding or dropping an extension has to be matched
    // here.
    EXPECT_EQ(compressDialogExtensions().size(), 35);
}

TEST_F(CompressCardTest, EachStateHasItsFace) {
    const QString file = "/data/rain.csv";
    // The card is expected to show the message, not the short title "High RAM usage".
    const ValidationWarning ram{WarningSeverity::info, "~2.9 GB RAM estimated during compression", "High RAM usage"};
    // The fields left out of a case take their defaults, since show() starts from an empty state.
    // The texts are listed per part, because a text that turns up in the wrong half of the card
    // must fail as well.
    const struct {
        const char* name;
        CompressionState::Changes state;
        CompressFace face;
        QStringList panel, summary;  // texts each part must show
        QStringList absent;          // texts neither may show
    } cases[] = {
        {"empty", {}, CompressFace::dropZone, {"Compress", "Decompress", "OpenZL · up to 11× ratio on structured data"}, {},
         {"Ready to compress"}},
        {"chosen", {.filePath = file, .sizeBytes = 2048}, CompressFace::chosen, {"rain.csv", "2.0 KB", "Change"},
         {"Ready to compress"}, {}},
        {"chosen, decompress", {.filePath = file, .op = CompressionOp::decompress}, CompressFace::chosen, {"Change"},
         {"Ready to decompress"}, {"OpenZL · up to 11× ratio on structured data"}},
        {"warnings", {.filePath = file, .warnings = QList<ValidationWarning>{ram}}, CompressFace::chosen, {"Change"},
         {ram.message}, {"Ready to compress"}},
        {"starting", {.filePath = file, .status = St::running}, CompressFace::running, {"Starting…"}, {"Compressing…"}, {}},
        {"decompressing", {.filePath = file, .op = CompressionOp::decompress, .status = St::running, .progress = 0.5},
         CompressFace::running, {"50% — compressing…"}, {"Compressing…"}, {}},
        {"verifying", {.filePath = file, .status = St::verifying, .progress = 0.95}, CompressFace::running,
         {"Verifying integrity…"}, {"Verifying…"}, {}},
        {"done", {.filePath = file, .status = St::done, .result = job(3 << 20, 1 << 20, 3.0, 200, 40), .profileName = "logs"},
         CompressFace::done, {"rain.csv.zl", "1.0 MB", "Another"},
         {"3.0 MB", "1.0 MB", "saved: 2.0 MB", "speed: 200 MB/s", "ratio: 3.0×", "time: 40ms", "Profile: logs"}, {}},
        {"done without profile", {.filePath = file, .status = St::done, .result = job(3 << 20, 1 << 20, 3.0, 200, 40)},
         CompressFace::done, {"Another"}, {"saved: 2.0 MB"}, {"Profile: logs"}},
        {"failed", {.filePath = file, .status = St::error, .error = "Compression failed. No space left"}, CompressFace::failed,
         {"Try again"}, {"Compression failed. No space left"}, {}},
        {"failed, no sentence", {.filePath = file, .status = St::error}, CompressFace::failed, {"Try again"},
         {"Compression failed"}, {}},
    };
    // Created after the fixture has shown its own window, so that window is not recorded.
    WindowShows shows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run().show(c.state);
        // The face is computed from the state alone; the texts below then check that the widgets
        // agree with it.
        EXPECT_EQ(compressFace(run().state()), c.face);
        // Each face is built in place: a part shown before it has a parent flashes up as a window.
        EXPECT_TRUE(shows.classes.isEmpty()) << shows.classes.join(", ").toStdString();
        // Cleared so that a window flashed up in one case is not reported again in the following
        // ones.
        shows.classes.clear();
        // Read without turning the event loop: the card has to be rebuilt by the time the state
        // change returns.
        const QStringList panel = shown(panel_), summary = shown(summary_);
        for (const QString& t : c.panel) EXPECT_TRUE(panel.contains(t)) << t.toStdString() << " in " << panel.join(" | ").toStdString();
        for (const QString& t : c.summary)
            EXPECT_TRUE(summary.contains(t)) << t.toStdString() << " in " << summary.join(" | ").toStdString();
        for (const QString& t : c.absent) EXPECT_FALSE((panel + summary).contains(t)) << t.toStdString();
        EXPECT_EQ(visible<FileDropZone>(panel_) != nullptr, c.face == CompressFace::dropZone);
    }
}

// A profile name longer than the card is cut with an ellipsis, not mid-letter, and its whole line
// is the tooltip and the accessible name.
TEST_F(CompressCardTest, ALongProfileNameIsCutWithAnEllipsis) {
    // The name is 8 × 18 + 7 = 151 characters, far wider than the 640 pixel window. mid(9) below
    // takes off "Profile: ", which the card puts in front itself.
    const QString line = "Profile: " + QString("nightly-telemetry-").repeated(8) + "archive";
    run().show({.filePath = "/data/rain.csv", .status = St::done, .result = job(3 << 20, 1 << 20, 3.0, 200, 40),
                .profileName = line.mid(9)});
    // The layout has to give the label its width before the text can be cut to fit.
    QCoreApplication::processEvents();
    auto* profile = summary_->findChild<QLabel*>("compressProfileLine");
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(profile->text().endsWith(QChar(0x2026))) << profile->text().toStdString();
    // Checks the cut text against the room inside the label, since an ellipsis alone would not
    // prove that the text fits.
    EXPECT_LE(profile->fontMetrics().horizontalAdvance(profile->text()), profile->contentsRect().width());
    EXPECT_EQ(profile->toolTip(), line);
    EXPECT_EQ(profile->accessibleName(), line);
}

TEST_F(CompressCardTest, ProgressMovesTheBarAndTheTickerCarriesIntoVerifying) {
    run().show({.filePath = "/data/rain.csv", .status = St::running});
    auto* bar = visible<QProgressBar>(panel_);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 0);  // indeterminate before the first estimate
    auto* ticker = visible<ElapsedTicker>(summary_);
    ASSERT_NE(ticker, nullptr);
    // Puts seven seconds on the ticker without waiting, so that a ticker started anew would be
    // noticed below.
    ticker->advanceForTesting(7);

    run().change({.progress = 0.25});
    EXPECT_EQ(visible<QProgressBar>(panel_), bar);  // the same bar, now determinate
    EXPECT_EQ(bar->maximum(), 1000);
    // The bar counts in thousandths: 0.25 × 1000 = 250.
    EXPECT_EQ(bar->value(), 250);
    run().change({.status = St::verifying, .progress = 0.95});
    // Verifying keeps the same ticker object. A new one would start again from zero and lose the
    // time spent compressing.
    EXPECT_EQ(visible<ElapsedTicker>(summary_), ticker);
    EXPECT_EQ(ticker->elapsedSeconds(), 7);
    EXPECT_TRUE(shown(summary_).contains("Verifying…"));
}

TEST_F(CompressCardTest, TheToggleSetsTheOpAloneAndAChosenFileResetsTheConversionAndTheUpload) {
    QTemporaryDir dir;
    const QString file = dir.filePath("rain.csv");
    test::writeAll(file, "a,b\n1,2\n");
    run().show({.filePath = file, .sizeBytes = 8});
    auto* toggle = visible<CompressionModeToggle>(panel_);
    ASSERT_NE(toggle, nullptr);
    // The second button is taken by position; the assertion on its text guards against a changed
    // order.
    auto* decompress = toggle->findChildren<QAbstractButton*>().at(1);
    ASSERT_EQ(decompress->text(), "Decompress");
    decompress->click();
    EXPECT_EQ(run().state().op, CompressionOp::decompress);
    EXPECT_EQ(run().state().filePath, file);
    EXPECT_EQ(visible<CompressionModeToggle>(panel_), toggle);  // kept, so its highlight animates
    EXPECT_EQ(toggle->op(), CompressionOp::decompress);
    EXPECT_FALSE(shown(panel_).contains("OpenZL · up to 11× ratio on structured data"));
    EXPECT_TRUE(shown(summary_).contains("Ready to decompress"));

    // The conversion and the upload are put into states other than their defaults first, otherwise
    // the reset below would prove nothing.
    auto& conversion = container_.notifier(conversionProvider);
    conversion.failWith("earlier failure");
    ASSERT_EQ(container_.read(conversionProvider).status, ConversionRunState::error);
    auto& cloud = container_.notifier(cloudNotifierProvider);
    cloud.selectProvider(CloudProviderType::s3);
    cloud.setSource(dir.path());
    ASSERT_TRUE(container_.read(cloudNotifierProvider).sourcePath.has_value());
    // Empties the compression state, which also puts the op back to compress after the click on
    // "Decompress". The check of the op at the end depends on this.
    run().show({});
    panel_->takeFile(file);
    // The conversion and the upload are reset before takeFile() returns, so they are checked at
    // once. The path of the new file may arrive later and is waited for.
    EXPECT_EQ(container_.read(conversionProvider), ConversionState{});
    const CloudState& upload = container_.read(cloudNotifierProvider);
    EXPECT_FALSE(upload.sourcePath.has_value());
    EXPECT_EQ(upload.remotePath, "");
    EXPECT_EQ(upload.status, CloudUploadState::idle);
    EXPECT_EQ(upload.selectedProvider, CloudProviderType::s3);  // the selection stays
    ASSERT_TRUE(test::waitUntil([&] { return run().state().filePath == file; }));
    EXPECT_EQ(run().state().op, CompressionOp::compress);
}

TEST_F(CompressCardTest, AFailureShowsItsWholeSentenceAndTryAgainRunsTheSameFileAgain) {
    test::AppDataHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath("rain.csv");
    test::writeAll(file, "a,b\n1,2\n");
    // The folder name of 90 letters and the run of 200 without a space make the text hard to wrap,
    // so a label that breaks lines at spaces alone could not show it all.
    const QString sentence =
        "Cannot create the output folder " + dir.filePath(QString(90, 'd') + "/Downloads") +
        " (Permission denied). Choose another folder in Settings → Output folder. " + QString(200, 'x') + " end.";
    // "Try again" starts a real compression, so its output is sent into the temporary folder.
    test::runTask(container_.notifier(outputFolderProvider).set(dir.filePath("out")));
    run().show({.filePath = file, .sizeBytes = 8, .status = St::error, .error = sentence});
    // Lets the layout settle, since the height of the label is measured below.
    QApplication::processEvents();
    QLabel* text = nullptr;
    for (QLabel* label : summary_->findChildren<QLabel*>())
        if (label->isVisibleTo(summary_) && label->text() == sentence) text = label;
    ASSERT_NE(text, nullptr) << shown(summary_).join(" | ").toStdString();
    EXPECT_EQ(text->accessibleName(), sentence);  // never cut
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));  // every line of it on screen
    // More than three lines, so the check above has really been made on a wrapped text.
    EXPECT_GT(text->height(), 3 * text->fontMetrics().lineSpacing());

    QAbstractButton* again = nullptr;
    for (auto* b : panel_->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(panel_) && b->text() == "Try again") again = b;
    ASSERT_NE(again, nullptr);
    again->click();
    // The state turns to running within the click itself, before any event loop turn.
    EXPECT_EQ(run().state().status, St::running);  // the same file once more, not the empty card
    EXPECT_EQ(run().state().filePath, file);
    EXPECT_FALSE(shown(summary_).contains(sentence));
    // Ends the run started by the click before the next state is set by hand.
    run().reset();

    // "Change" on the failed face goes back to the drop zone.
    run().show({.filePath = file, .status = St::error, .error = sentence});
    for (auto* b : panel_->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(panel_) && b->text() == "Change") b->click();
    EXPECT_EQ(run().state(), CompressionState{});
    EXPECT_NE(visible<FileDropZone>(panel_), nullptr);
    // The run started by "Try again" took the operation marker. The test stays until it is
    // released, so the run does not outlast the temporary folder and the container.
    EXPECT_TRUE(test::waitUntil([&] { return !container_.read(activeOperationProvider).has_value(); }));
}
