// The convert step's panels: one face per state of the conversion, the refusal texts, the target
// picker's selection and the page's run control.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "cloud/accounts/cloud_notifier.h"
#include "conversion/conversion_notifier.h"
#include "conversion/ui/converter_choice.h"
#include "conversion/ui/convert_panels.h"
#include "conversion/ui/preview_table.h"
#include "conversion/ui/unsupported_input.h"
#include "widgets/elapsed_ticker.h"
#include "widgets/file_drop_zone.h"
#include "widgets/floating_message.h"
#include "widgets/save_copy_button.h"
#include "widgets/stat_chip.h"
#include "ordinary_user.h"
#include "test_support.h"

using namespace fenwa;
using St = ConversionRunState;
using Op = ConversionOp;

namespace {

// A conversion whose state the test sets directly.
class ScriptedConversion : public ConversionNotifier {
public:
    // Starts from a default state each time, so a field that a test does not name has its default
    // and nothing of the state shown before remains.
    void show(const ConversionState::Changes& c) { setState(ConversionState{}.copyWith(c)); }
};

// This extension has a message of its own; the other refused ones are named in front of the shared
// tail below.
const char* const kXls =
    ".xls (legacy Excel) is not supported — open the file in Excel or LibreOffice and save as .xlsx first.";
const char* const kOtherTail =
    " files cannot be converted — use a supported format: CSV, TSV, JSON, NDJSON, Parquet, Excel (.xlsx), XML, "
    "Avro, Arrow.";

// in and out are sizes in bytes and ms is the duration. With 5000, 2000 and 1500 the panel shows a
// ratio of 2.50× and a time of 1.5s.
ConversionResult result(const QString& output, qint64 rows, qint64 in, qint64 out, int ms, const QStringList& notes = {}) {
    ConversionResult r;
    r.notes = notes;
    r.outputPath = output;
    r.rows = rows;
    r.inputBytes = in;
    r.outputBytes = out;
    r.duration = std::chrono::milliseconds(ms);
    return r;
}

// Texts of the visible labels and buttons, and the stat chips as "label=value".
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    // Searches the whole tree below root, so texts of nested widgets are found too. Hidden widgets
    // are in the list as well and are dropped by the next check.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Asks whether the widget would show if root did, so the result does not depend on whether
        // the window itself is on the screen.
        if (!w->isVisibleTo(root)) continue;
        if (auto* chip = qobject_cast<StatChip*>(w)) texts << chip->label() + "=" + chip->value();
        else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) texts << label->text();
        else if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().isEmpty())
            texts << button->text();
    }
    return texts;
}

// Counts the widgets of one type that would show with root. findChildren alone would also count
// those that exist but are hidden.
template <class W>
int visibleCount(QWidget* root) {
    int n = 0;
    for (W* w : root->findChildren<W*>())
        if (w->isVisibleTo(root)) ++n;
    return n;
}

class ConvertScreenTest : public ::testing::Test {
protected:
    // The override must be in place before the panels are built from the container, so that they
    // work with the scripted conversion from the start.
    ConvertScreenTest()
        : container_({overrideWith(conversionProvider, [] { return new ScriptedConversion; })}) {
        auto* column = new QVBoxLayout(&window_);
        input_ = new ConvertInputPanel(container_);
        result_ = new ConvertResultPanel(container_);
        // Adding a panel to the layout makes window_ its parent, and window_ then deletes it; the
        // raw pointers below own nothing.
        column->addWidget(input_);
        column->addWidget(result_);
        window_.resize(640, 400);
        window_.show();
    }
    // The cast holds only because the constructor's override creates a ScriptedConversion for this
    // provider.
    ScriptedConversion& conversion() { return static_cast<ScriptedConversion&>(container_.notifier(conversionProvider)); }
    // The table follows its summary by a turn.
    PreviewTable* shownTable() {
        // Runs the event loop until the table exists, for two seconds at most. On a timeout the
        // function returns null, so callers assert the pointer before they use it.
        QTest::qWaitFor([&] { return result_->findChild<PreviewTable*>() != nullptr; }, 2000);
        return result_->findChild<PreviewTable*>();
    }

    // Declared before window_ and therefore destroyed after it: the panels, which were given the
    // container, go first.
    ProviderContainer container_;
    QWidget window_;
    ConvertInputPanel* input_;
    ConvertResultPanel* result_;
};

}  // namespace

TEST(UnsupportedInput, AcceptsTheElevenExtensionsAndNoneAndNamesTheRest) {
    // Holds all eleven extensions, one name in capitals and one without an extension. The dot in
    // dir.v2 belongs to the directory and must not be taken for an extension.
    for (const char* name : {"a.csv", "a.tsv", "a.json", "a.ndjson", "a.jsonl", "a.parquet", "a.xlsx", "a.xml",
                             "a.avro", "a.arrow", "a.feather", "REPORT.CSV", "/tmp/dir.v2/noext"})
        EXPECT_EQ(unsupportedInputMessage(name), std::nullopt) << name;
    // Ties the list above to the real one: a new extension fails here until this number, and with
    // it the list, is brought up to date.
    EXPECT_EQ(convertibleExtensions().size(), 11);
    EXPECT_EQ(unsupportedInputMessage("/x/report.xls"), QString(kXls));
    EXPECT_EQ(unsupportedInputMessage("/x/Report.XLS"), QString(kXls));
    EXPECT_EQ(unsupportedInputMessage("/x/data.gz"), QString(".gz") + kOtherTail);
    // Only the last suffix is named, not .tar.zst.
    EXPECT_EQ(unsupportedInputMessage("/x/archive.tar.zst"), QString(".zst") + kOtherTail);
}

TEST_F(ConvertScreenTest, ARefusedFileShowsItsMessageAndChangesNothing) {
    // A copy of the whole state, so the comparison below covers every field that its equality
    // looks at and not just the source path.
    const ConversionState before = container_.read(conversionProvider);
    for (const QString& path : {QString("/x/report.xls"), QString("/x/data.gz")}) {
        input_->takeFile(path);
        // The optional may be dereferenced because both paths are of refused kinds; for an
        // accepted name it would be empty.
        EXPECT_EQ(currentFloatingMessage(input_), *unsupportedInputMessage(path));
        EXPECT_EQ(container_.read(conversionProvider), before);
        EXPECT_EQ(input_->face(), ConvertFace::dropZone);
    }
}

TEST_F(ConvertScreenTest, EachStateHasItsFace) {
    // Has columns and a count but no rows, so the cases below are about the summary and not the
    // table.
    FilePreview preview{{"id", "name"}, 1200, "csv"};
    const QString source = "/data/people.csv";
    const ValidationWarning streaming{WarningSeverity::info, "300 MB — will use streaming conversion (memory-efficient)",
                                      "Streaming mode"};
    const QString renamed = "Column \"a\" appears more than once; the repeat is named \"a_2\".";
    // input and result list texts that must be among those shown; further texts do not fail a
    // case. The figures follow from the states: 2048 bytes read 2.0 KB, 5000 bytes in and 2000 out
    // give 2.50×, and 0 bytes in gives 1.00× rather than 0. A time of 1500 ms reads 1.5s, one of 4
    // ms stays 4ms.
    const struct {
        const char* name;
        ConversionState::Changes state;
        ConvertFace face;
        QStringList input, result;  // texts each panel must show
    } cases[] = {
        {"idle", {}, ConvertFace::dropZone, {}, {}},
        {"reading", {.sourcePath = source, .status = St::previewing}, ConvertFace::reading, {"Reading file…"}, {"Scanning…"}},
        {"reading, rows counted", {.sourcePath = source, .status = St::previewing, .rowsCounted = 123456},
         ConvertFace::reading, {"Reading file…"}, {"Scanning…", "123456 rows so far"}},
        {"preview", {.sourcePath = source, .sourceBytes = 2048, .sourceFormat = "csv", .op = Op::csvToParquet, .preview = preview},
         ConvertFace::chosen, {"people.csv", "2.0 KB", "Change", "From", "CSV", "To"}, {"CSV", "1200 rows", "2 columns"}},
        {"no preview", {.sourcePath = source, .sourceFormat = "csv"}, ConvertFace::chosen, {"Change"}, {"Ready"}},
        {"warnings", {.sourcePath = source, .sourceFormat = "csv", .preview = preview, .warnings = QList<ValidationWarning>{streaming}},
         ConvertFace::chosen, {"Change"}, {"CSV", "1200 rows", streaming.message}},
        {"running", {.sourcePath = source, .status = St::running}, ConvertFace::running, {"Converting…"}, {"Converting…"}},
        {"done", {.sourcePath = source, .status = St::done, .result = result("/out/people.parquet", 1200, 5000, 2000, 1500)},
         ConvertFace::done, {"people.parquet", "New file"}, {"rows=1200", "ratio=2.50×", "time=1.5s"}},
        {"done, a column renamed",
         {.sourcePath = source, .status = St::done, .result = result("/out/p.parquet", 2, 50, 20, 5, {renamed})},
         ConvertFace::done, {"p.parquet", "New file"}, {"rows=2", renamed}},
        {"done, empty output", {.sourcePath = source, .status = St::done, .result = result("/out/e.json", 0, 0, 2, 4)},
         ConvertFace::done, {"New file"}, {"rows=0", "ratio=1.00×", "time=4ms"}},
        {"failed", {.sourcePath = source, .status = St::error, .error = "Conversion failed. Bad quote in row 3"},
         ConvertFace::failed, {"Try again"}, {"Conversion failed. Bad quote in row 3"}},
        {"failed, no text", {.sourcePath = source, .status = St::error}, ConvertFace::failed, {"Try again"}, {"Conversion failed"}},
        {"failed, empty text", {.sourcePath = source, .status = St::error, .error = ""}, ConvertFace::failed, {"Try again"},
         {"Conversion failed"}},
    };
    // The same two panels go through all the cases in order, so each one also checks that the face
    // before it has been cleared away.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conversion().show(c.state);
        EXPECT_EQ(input_->face(), c.face);
        // Gathered after show() without running the event loop, so these texts have to change at
        // once.
        const QStringList inputTexts = shownTexts(input_), resultTexts = shownTexts(result_);
        for (const QString& t : c.input) EXPECT_TRUE(inputTexts.contains(t)) << t.toStdString() << " in " << inputTexts.join(" | ").toStdString();
        for (const QString& t : c.result) EXPECT_TRUE(resultTexts.contains(t)) << t.toStdString() << " in " << resultTexts.join(" | ").toStdString();
        // Each of these four controls belongs to one face: it must show there once and be out of
        // sight in all the others.
        EXPECT_EQ(visibleCount<FileDropZone>(input_), c.face == ConvertFace::dropZone ? 1 : 0);
        EXPECT_EQ(visibleCount<ConverterChoice>(input_), c.face == ConvertFace::chosen ? 1 : 0);
        EXPECT_EQ(visibleCount<ElapsedTicker>(result_), c.face == ConvertFace::running ? 1 : 0);
        EXPECT_EQ(visibleCount<SaveCopyButton>(input_), c.face == ConvertFace::done ? 1 : 0);
        if (c.face == ConvertFace::dropZone) {
            EXPECT_EQ(input_->findChild<FileDropZone*>()->height(), 72);
            // Without a source the result panel shows no text at all, which the empty list of the
            // idle case alone would not check.
            EXPECT_TRUE(resultTexts.isEmpty()) << resultTexts.join(" | ").toStdString();
        }
    }
}

TEST_F(ConvertScreenTest, ThePreviewShowsItsFirstRowsUnderTheColumnNames) {
    // The rows have two, one and three cells under two column names, so the table has to cope with
    // a short row and a long one.
    FilePreview preview{{"id", "name"}, 1200, "csv", {{"1", "ada"}, {"2"}, {"3", "cy", "extra"}}};
    conversion().show({.sourcePath = "/d/p.csv", .sourceFormat = "csv", .preview = preview});
    PreviewTable* table = shownTable();
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isVisibleTo(result_));
    const QAbstractItemModel* m = table->model();
    // Counts the rows the preview carries, not the 1200 of the whole file.
    ASSERT_EQ(m->rowCount(), 3);
    ASSERT_EQ(m->columnCount(), 3);  // the widest row
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "id");
    // The third column comes only from the long row and has no name.
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "");
    // Row numbers start at 1.
    EXPECT_EQ(m->headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_EQ(m->index(0, 1).data().toString(), "ada");
    // The cell that the short row lacks reads as empty text.
    EXPECT_EQ(m->index(1, 1).data().toString(), "");
    EXPECT_EQ(m->index(2, 2).data().toString(), "extra");

    // A preview without rows shows only its summary.
    conversion().show({.sourcePath = "/d/p.csv", .sourceFormat = "csv", .preview = FilePreview{{"id"}, 0, "csv"}});
    // Checked without waiting, so the table of the preview before must already be out of view.
    EXPECT_EQ(visibleCount<PreviewTable>(result_), 0);
}

TEST_F(ConvertScreenTest, TheRowCountFollowsTheCountingAndGivesWayToThePreview) {
    const St previewing = St::previewing;
    for (qint64 rows : {10, 2500, 987654}) {
        conversion().show({.sourcePath = "/d/big.csv", .status = previewing, .rowsCounted = rows});
        const QStringList texts = shownTexts(result_);
        EXPECT_TRUE(texts.contains(QString::number(rows) + " rows so far")) << texts.join(" | ").toStdString();
        // Exactly one such text: the new count replaces the old one instead of being added under
        // it.
        EXPECT_EQ(texts.filter("rows so far").size(), 1) << texts.join(" | ").toStdString();
    }
    // The final count is above the last one reported, 987654, so the text below can only come from
    // the preview.
    FilePreview preview{{"id"}, 987700, "csv", {{"1"}, {"2"}}};
    conversion().show({.sourcePath = "/d/big.csv", .sourceFormat = "csv", .preview = preview});
    // Waits for the table first, so the texts are read when the preview is fully in place.
    ASSERT_TRUE(shownTable());
    const QStringList texts = shownTexts(result_);
    EXPECT_TRUE(texts.filter("rows so far").isEmpty()) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("987700 rows")) << texts.join(" | ").toStdString();

    // A new selection before the table arrives leaves no table of the old file behind.
    conversion().show({.sourcePath = "/d/other.csv", .sourceFormat = "csv", .preview = preview});
    // Comes before the event loop has run, while the table asked for by the line above is still to
    // be made.
    conversion().show({.sourcePath = "/d/other.csv", .status = previewing});
    // Gives a late table its turn to appear; without the wait the check below would pass too
    // early.
    QTest::qWait(20);
    EXPECT_EQ(visibleCount<PreviewTable>(result_), 0);
}

TEST_F(ConvertScreenTest, AThousandRowsOfAThousandColumnsShowAndScrollAtOnce) {
    FilePreview wide{{}, 1000, "csv", {}};
    for (int c = 0; c < 1000; ++c) wide.columns << "column " + QString::number(c);
    QStringList cells;
    for (int c = 0; c < 1000; ++c) cells << "value " + QString::number(c);
    // All rows share one list through Qt's implicit sharing, so a million cells do not need a
    // million strings and the setup stays cheap.
    wide.rows.assign(1000, cells);
    QElapsedTimer clock;
    clock.start();
    conversion().show({.sourcePath = "/d/w.csv", .sourceFormat = "csv", .preview = wide});
    PreviewTable* table = shownTable();
    ASSERT_TRUE(table);
    // Paints the table into an image right away, so the measured time includes the drawing and not
    // just the building of the model.
    table->grab();
    // Returns the time so far and starts again from zero, so the two figures do not overlap.
    const qint64 shown = clock.restart();
    table->scrollToBottom();
    // Together with the line above this moves the view to the last row and the last column, the
    // corner farthest from what has been drawn.
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    table->grab();
    const qint64 scrolled = clock.elapsed();
    std::printf("1000 x 1000 preview: shown in %lld ms, scrolled to the far corner in %lld ms\n", (long long)shown,
                (long long)scrolled);
    // The model must answer for the last cell too, so speed is not gained by cutting the preview
    // short.
    EXPECT_EQ(table->model()->index(999, 999).data().toString(), "value 999");
    // Only the visible cells are measured and painted; a few frames at most even under a sanitizer.
    EXPECT_LT(shown, 1500);
    EXPECT_LT(scrolled, 1500);
}

TEST_F(ConvertScreenTest, AWorkbookRunShowsItsSheetsWithoutAFileOrSaveButton) {
    const QString renamed = "Column \"a\" appears more than once; the repeat is named \"a_2\".";
    // The rows add up to 10 + 5 + 0 = 15. Only the second sheet has a note, and the third has no
    // rows but still counts as exported.
    const std::vector<ConversionResult> three{result("/out/book_A.csv", 10, 900, 100, 1200),
                                              result("/out/book_B.csv", 5, 900, 50, 30, {renamed}),
                                              result("/out/book_C.csv", 0, 900, 1, 3)};
    // Sets both result and sheetResults. With the list present the panels must show the run as a
    // workbook and not as the single file in result.
    conversion().show({.sourcePath = "/data/book.xlsx", .status = St::done, .result = three.front(), .sheetResults = three});
    EXPECT_EQ(input_->face(), ConvertFace::done);
    QStringList texts = shownTexts(result_);
    // A sheet's note names the file it is about.
    for (const QString& t : {QString("3 sheets exported"), QString("rows=15"), QString("sheets=3"), QString("time=1.2s"),
                             "book_B.csv: " + renamed})
        EXPECT_TRUE(texts.contains(t)) << t.toStdString() << " in " << texts.join(" | ").toStdString();
    // Several outputs have no single file to save or to name, so the done face keeps only its
    // button for a new file.
    EXPECT_EQ(visibleCount<SaveCopyButton>(input_), 0);
    EXPECT_EQ(visibleCount<FileChip>(input_), 0);
    EXPECT_TRUE(shownTexts(input_).contains("New file"));

    // One sheet: titled by its output file, no "sheets" chip.
    conversion().show({.sourcePath = "/data/book.xlsx", .status = St::done, .sheetResults = std::vector<ConversionResult>{three[1]}});
    texts = shownTexts(result_);
    EXPECT_TRUE(texts.contains("book_B.csv")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("rows=5"));
    // With a single output the note stands alone, without the file name in front.
    EXPECT_TRUE(texts.contains(renamed)) << texts.join(" | ").toStdString();
    // Searches all texts joined together, so the word may appear neither in a title nor in a chip.
    EXPECT_FALSE(texts.join(" ").contains("sheets"));

    // No sheet had data: the run says so rather than showing nothing.
    conversion().show({.sourcePath = "/data/book.xlsx", .status = St::done, .sheetResults = std::vector<ConversionResult>{}});
    // An empty list is not the same as no list: the run still counts as done and is shown as a
    // workbook.
    EXPECT_EQ(input_->face(), ConvertFace::done);
    texts = shownTexts(result_);
    EXPECT_TRUE(texts.contains("0 sheets exported")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("rows=0"));
}

TEST_F(ConvertScreenTest, ThePickerShowsTheKindTheRunUses) {
    // Parquet offers parquetToCsv first; a stored kind it does not offer falls back to it.
    conversion().show({.sourcePath = "/data/t.parquet", .sourceFormat = "parquet", .op = Op::csvToJson});
    auto* picker = input_->findChild<ConverterChoice*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->select()->value(), Op::parquetToCsv);
    // The run must settle on the same kind as the picker, or the user would see one target and get
    // another.
    EXPECT_EQ(conversionOpToRun(container_.read(conversionProvider)), Op::parquetToCsv);
    // The picker names just the target format, not the whole kind of conversion.
    EXPECT_EQ(picker->select()->shownText(), "CSV");

    // An offered kind stays; the source format comes from the preview when the state has none.
    conversion().show({.sourcePath = "/data/t", .op = Op::jsonToNdjson, .preview = FilePreview{{"a"}, 1, "json"}});
    // Looked up again, since the pointer from before may belong to a widget that the new state has
    // replaced.
    picker = input_->findChild<ConverterChoice*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->select()->value(), Op::jsonToNdjson);
    // The path has no extension and the state no source format, so this text can only come from
    // the preview.
    EXPECT_TRUE(shownTexts(input_).contains("JSON"));

    // Choosing a kind stores it.
    picker->select()->open();
    // Read while the list is open. JSON is not among the rows, as it is the source format.
    const auto rows = picker->select()->visibleRows();
    EXPECT_EQ(rows, QStringList({"CSV", "TSV", "PARQUET", "NDJSON"}));
    // Counts from zero, so 2 is PARQUET, and with a JSON source this stores jsonToParquet.
    picker->select()->chooseItem(2);
    EXPECT_EQ(container_.read(conversionProvider).op, Op::jsonToParquet);
}

TEST_F(ConvertScreenTest, ChangeNewFileAndTryAgainBringBackTheDropZone) {
    // In the same order as buttons below: the chosen, the done and the failed face, each with the
    // label that leads back.
    const ConversionState::Changes faces[] = {
        {.sourcePath = "/d/a.csv", .sourceFormat = "csv"},
        {.sourcePath = "/d/a.csv", .status = St::done, .result = result("/o/a.json", 1, 1, 1, 1)},
        {.sourcePath = "/d/a.csv", .status = St::error, .error = "x"},
    };
    const char* buttons[] = {"Change", "New file", "Try again"};
    for (int i = 0; i < 3; ++i) {
        conversion().show(faces[i]);
        QPushButton* pressed = nullptr;
        // Buttons of other faces may exist but be hidden, so only one that shows and has the right
        // label is pressed.
        for (auto* b : input_->findChildren<QPushButton*>())
            if (b->isVisibleTo(input_) && b->text() == buttons[i]) pressed = b;
        ASSERT_TRUE(pressed) << buttons[i];
        pressed->click();
        // The whole state is back to its default, not just the source path, so no result or error
        // is carried to the next file.
        EXPECT_EQ(container_.read(conversionProvider), ConversionState{}) << buttons[i];
        EXPECT_EQ(input_->face(), ConvertFace::dropZone);
    }
}

TEST_F(ConvertScreenTest, AnAcceptedFileBecomesTheSource) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pairs.csv");
    // A header and two records, which is why the panel says 2 rows below.
    test::writeAll(path, "k,v\na,1\nb,2\n");
    // An earlier upload's state goes when a new file is taken.
    auto& cloud = container_.notifier(cloudNotifierProvider);
    // Gives the cloud state a source and a progress, so that the reset after takeFile can be seen.
    cloud.setSource(dir.filePath("earlier.zl"));
    cloud.onUploadProgress(0.5);
    // ScriptedConversion only adds show(), so this goes through the real notifier and reads the
    // file from disk.
    input_->takeFile(path);
    EXPECT_EQ(container_.read(cloudNotifierProvider).sourcePath, std::nullopt);
    EXPECT_EQ(container_.read(cloudNotifierProvider).progress, 0.0);
    // The preview arrives later through the event loop. Idle alone would not do, since it is also
    // the status of the default state; the preview must be there as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return container_.read(conversionProvider).status == St::idle &&
                                             container_.read(conversionProvider).preview.has_value(); }, 10000));
    EXPECT_EQ(container_.read(conversionProvider).sourcePath, path);
    EXPECT_EQ(input_->face(), ConvertFace::chosen);
    EXPECT_TRUE(shownTexts(result_).contains("2 rows"));
    // An accepted file must not raise the message that refused ones get.
    EXPECT_EQ(currentFloatingMessage(input_), "");
}

// A dropped file that exists but cannot be read shows why, as the error face.
TEST_F(ConvertScreenTest, ADroppedFileThatCannotBeReadShowsWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.csv");
    test::writeAll(path, "k,v\na,1\n");
    // Opens up the directory, so that the refusal below comes from the file's own permissions and
    // not from the path to it.
    test::openToAll(dir.path());
    // Leaves the owner's write bit alone, so nobody has a read bit, not even the owner.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // Root can read a file whatever its permission bits say, so the check needs a user for whom
    // they hold. Declared after dir, so it ends before the directory is removed.
    test::OrdinaryUser user;
    ASSERT_TRUE(user.active());
    input_->takeFile(path);
    // The read fails some time after takeFile returns, so the test waits for the face before it
    // looks at the texts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return input_->face() == ConvertFace::failed; }, 10000));
    // The text names the full path and the system's reason, so the user can tell a locked file
    // from a bad one.
    EXPECT_TRUE(shownTexts(result_).contains("Cannot open " + path + ": Permission denied"))
        << shownTexts(result_).join(" | ").toStdString();
    EXPECT_TRUE(shownTexts(input_).contains("Try again"));
}
