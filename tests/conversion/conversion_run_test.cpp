// The convert step: choosing a source, previews, the run with its refusals,
// the output-folder fallback, error sentences, activity records and resets.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

#include "app_data_home.h"
#include "await.h"
#include "model/active_operation.h"
#include "conversion/conversion_notifier.h"
#include "model/activity_log_notifier.h"
#include "model/pipeline_kinds.h"
#include "model/settings_notifiers.h"
#include "ordinary_user.h"
#include "test_support.h"

using namespace fenwa;
using namespace fenwa::test;
using Op = ConversionOp;
using St = ConversionRunState;

namespace {

class ConversionRunTest : public AppDirTest {
protected:
    void SetUp() override {
        AppDirTest::SetUp();
        previousHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        QDir(home_.path()).mkpath("Downloads");
        QDir(home_.path()).mkpath("out");
        container_ = std::make_unique<ProviderContainer>();
        runTask(container_->notifier(outputFolderProvider).set(outFolder()));
    }
    void TearDown() override {
        container_.reset();
        qputenv("HOME", previousHome_);
        AppDirTest::TearDown();
    }
    QString outFolder() const { return QDir(home_.path()).filePath("out"); }
    QString downloads() const { return QDir(home_.path()).filePath("Downloads"); }
    QString source(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(home_.path()).filePath(name);
        writeAll(path, bytes);
        return path;
    }
    // Zeros only: the content check refuses it, so no preview reads it.
    QString sparse(const QString& name, qint64 size) {
        const QString path = QDir(home_.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    ConversionNotifier& notifier() { return container_->notifier(conversionProvider); }
    const ConversionState& state() { return container_->read(conversionProvider); }
    ActiveOperationNotifier& marker() { return container_->notifier(activeOperationProvider); }
    void select(const QString& path) { runTask(notifier().selectConversionSource(path)); }
    void run() { runTask(notifier().runConversion(), 60000); }
    // The activity log once it holds `expected` records (the run adds them without waiting).
    std::vector<ActivityRecord> activity(std::size_t expected = 0) {
        runTask(container_->notifier(activityLogProvider).ready());
        if (expected == 0) waitUntil([] { return PendingWrites::pending() == 0; });
        waitUntil([&] { return container_->read(activityLogProvider).valueOr({}).size() >= expected; }, 10000);
        return container_->read(activityLogProvider).valueOr({});
    }

    // Starts a run and returns once its worker writes the staged output (or the run has ended);
    // finished_ tells when it ends.
    bool startRunUntilWriting() {
        running_.emplace(runAndMark());
        const QDir out(outFolder());
        return waitUntil(
            [&] { return finished_ || !out.entryList({".fenwa-*"}, QDir::Files | QDir::Hidden).isEmpty(); }, 20000);
    }
    QCoro::Task<void> runAndMark() {
        QCoro::Task<void> running = notifier().runConversion();
        co_await running;
        finished_ = true;
    }

    QTemporaryDir home_;
    QByteArray previousHome_;
    std::unique_ptr<ProviderContainer> container_;
    bool finished_ = false;
    std::optional<QCoro::Task<void>> running_;
};

TEST_F(ConversionRunTest, AKindTheSourceDoesNotOfferRunsAsTheFirstOfferedOne) {
    select(source("pairs.csv", "k,v\na,1\nb,2\n"));
    notifier().setOp(Op::parquetToJson);
    EXPECT_EQ(conversionOpToRun(state()), conversionsFrom("csv").first());
    run();
    ASSERT_EQ(state().status, St::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(state().result->targetFormat, targetFormatOf(conversionsFrom("csv").first()));
    EXPECT_TRUE(QFileInfo(state().result->outputPath).fileName().startsWith("pairs."));

    notifier().setOp(Op::csvToTsv);
    EXPECT_EQ(conversionOpToRun(state()), Op::csvToTsv);
    EXPECT_EQ(activity(1).size(), 1u);
}

TEST_F(ConversionRunTest, SelectingPreviewsAndPicksTheDefaultKind) {
    QByteArray csv = "id,name\n";
    for (int i = 0; i < 1200; ++i) csv += QByteArray::number(i) + ",x\n";
    const QString path = source("people.csv", csv);
    select(path);
    EXPECT_EQ(state().status, St::idle);
    EXPECT_EQ(state().sourcePath, path);
    EXPECT_EQ(state().sourceBytes, csv.size());
    EXPECT_EQ(state().sourceFormat, "csv");
    EXPECT_EQ(state().op, Op::csvToParquet);
    ASSERT_TRUE(state().preview);
    EXPECT_EQ(state().preview->rowCount, 1200);
    EXPECT_EQ(state().preview->columns, QStringList({"id", "name"}));

    // No extension: taken as CSV.
    select(source("noext", "a;b\n1;2\n"));
    EXPECT_EQ(state().sourceFormat, "csv");
    EXPECT_EQ(state().preview->columns, QStringList({"a", "b"}));

    // A large Parquet file is taken without a check or a preview.
    select(sparse("big.parquet", 20 * 1024 * 1024));
    EXPECT_EQ(state().status, St::idle);
    EXPECT_EQ(state().op, Op::parquetToCsv);
    EXPECT_FALSE(state().preview);

    // A missing file changes nothing.
    const ConversionState before = state();
    select(QDir(home_.path()).filePath("missing.csv"));
    EXPECT_EQ(state(), before);
}

// The streaming notice of a large source is given where it is true: not for a workbook, whose sheets are read whole.
TEST_F(ConversionRunTest, TheStreamingNoticeIsGivenOnlyForSourcesConvertedInBlocks) {
    for (const auto& [name, streams] : {std::pair{"big.parquet", true}, {"big.arrow", true}, {"big.avro", true},
                                        {"big.xlsx", false}}) {
        SCOPED_TRACE(name);
        select(sparse(name, 300ll * 1024 * 1024));
        const bool noticed = std::any_of(state().warnings.begin(), state().warnings.end(),
                                         [](const ValidationWarning& w) { return w.label == "Streaming mode"; });
        EXPECT_EQ(noticed, streams);
    }
}

TEST_F(ConversionRunTest, Latin1SourceFailsToPreviewAndRunsIntoTheUtf8Hint) {
    const QString path = source("latin.csv", "name,city\nJos\xe9,Z\xfcrich\n");
    select(path);
    EXPECT_EQ(state().status, St::error);
    EXPECT_EQ(state().error, "Could not read file as csv: Missing extension byte at byte offset 13");
    notifier().setOp(Op::csvToJson);
    run();
    EXPECT_EQ(state().status, St::error);
    EXPECT_EQ(state().error, "File is not UTF-8 encoded. Re-encode it first:\niconv -f latin1 -t utf-8 input.csv > input_utf8.csv");
    EXPECT_FALSE(marker().isSet());
}

TEST_F(ConversionRunTest, ARunConvertsIntoTheOutputFolderAndRecordsIt) {
    const QString path = source("people.csv", "id,name\n7,a\n8,b\n");
    select(path);
    notifier().setOp(Op::csvToJson);
    run();
    ASSERT_EQ(state().status, St::done) << state().error.value_or("").toStdString();
    ASSERT_TRUE(state().result);
    EXPECT_EQ(state().result->outputPath, QDir(outFolder()).filePath("people.json"));
    EXPECT_EQ(state().result->rows, 2);
    EXPECT_EQ(state().result->columns, 2);
    EXPECT_FALSE(marker().isSet());
    const auto records = activity(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].operation, "convert");
    EXPECT_EQ(records[0].outputFile, "people.json");
    EXPECT_EQ(records[0].conversionOp, "CSV → JSON");
    EXPECT_EQ(records[0].rows, 2);
    EXPECT_EQ(records[0].inputFormat, "csv");
    EXPECT_EQ(records[0].outputFormat, "json");
}

TEST_F(ConversionRunTest, RefusalsAndLimits) {
    // A Parquet target for a source above 500 MiB: refused before any work.
    select(sparse("wide.csv", 600ll * 1024 * 1024));
    notifier().setOp(Op::csvToParquet);
    run();
    EXPECT_EQ(state().status, St::error);
    EXPECT_EQ(state().error,
              "Files larger than 500 MB cannot be converted to Parquet because the entire dataset must be loaded into "
              "memory. Use CSV or NDJSON output instead — they stream directly to disk");
    EXPECT_FALSE(marker().isSet());

    // Above the conversion ceiling: the size sentence.
    select(sparse("huge.csv", 12582912000ll));
    EXPECT_EQ(state().status, St::error);
    notifier().setOp(Op::csvToNdjson);
    run();
    EXPECT_EQ(state().error,
              "12000 MB exceeds the 10 GB conversion limit. Split the file or use streaming conversion for files this large");

    // Another operation runs: nothing happens.
    select(source("p.csv", "a\n1\n"));
    const auto other = marker().begin(AppOp::benchmark, "Benchmark");
    const ConversionState before = state();
    run();
    EXPECT_EQ(state(), before);
    marker().clear(other);
    EXPECT_TRUE(activity().empty());
}

TEST_F(ConversionRunTest, UnwritableOutputFolderFallsBackToDownloads) {
    // A folder below a plain file cannot be written, whoever runs the test.
    writeAll(QDir(home_.path()).filePath("blocker"), "x");
    runTask(container_->notifier(outputFolderProvider).set(QDir(home_.path()).filePath("blocker/out")));
    select(source("p.csv", "a\n7\n"));
    notifier().setOp(Op::csvToNdjson);
    run();
    ASSERT_EQ(state().status, St::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(state().result->outputPath, QDir(downloads()).filePath("p.ndjson"));
    EXPECT_EQ(readAll(state().result->outputPath), "{\"a\":7}\n");

    // Without a Downloads folder to try: the output-folder sentence.
    QDir(downloads()).removeRecursively();
    run();
    EXPECT_EQ(state().status, St::error);
    EXPECT_EQ(state().error,
              "Cannot write to the output folder — macOS sandbox access has expired. Go to Settings → Output Path and "
              "change it to Downloads.");
    EXPECT_FALSE(marker().isSet());
    EXPECT_EQ(activity(1).size(), 1u);  // the run that fell back is recorded
}

// A source nobody may read: its selection says so, and a run that cannot open it says so once,
// about the source, without trying the Downloads folder.
TEST_F(ConversionRunTest, ASourceThatCannotBeOpenedIsNamedNotTheFolder) {
    const QString locked = source("locked.csv", "id,name\n7,a\n");
    const QString later = source("later.csv", "id,name\n8,b\n");
    for (const QString& dir : {home_.path(), dataHome_.path()}) openToAll(dir);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    {
        OrdinaryUser user;
        ASSERT_TRUE(user.active());
        ASSERT_FALSE(QFile(locked).open(QIODevice::ReadOnly));
        select(locked);
        EXPECT_EQ(state().status, St::error);
        EXPECT_EQ(state().sourcePath, locked);
        EXPECT_EQ(state().error, "Cannot open " + locked + ": Permission denied");

        select(later);  // readable when taken
        ASSERT_EQ(state().status, St::idle);
    }
    ASSERT_TRUE(QFile::setPermissions(later, QFileDevice::WriteOwner));
    OrdinaryUser user;
    notifier().setOp(Op::csvToJson);
    run();
    EXPECT_EQ(state().status, St::error);
    const QString error = state().error.value_or("");
    EXPECT_TRUE(error.startsWith("Conversion failed. FileSystemException: Cannot open file")) << error.toStdString();
    EXPECT_TRUE(error.contains(later)) << error.toStdString();
    EXPECT_TRUE(QDir(downloads()).isEmpty());
    EXPECT_TRUE(QDir(outFolder()).isEmpty());
    EXPECT_FALSE(marker().isSet());
}

TEST_F(ConversionRunTest, WorkbookRunGivesOneResultPerSheet) {
    const QString book = QDir(home_.path()).filePath("book.xlsx");
    const auto py = runProcess(peerPython(), {"-c",
                                              "import sys\nfrom openpyxl import Workbook\nwb=Workbook()\nws=wb.active\n"
                                              "ws.title='One'\nws.append(['a']);ws.append([1])\n"
                                              "ws2=wb.create_sheet('Two 2')\nws2.append(['b']);ws2.append([2]);ws2.append([3])\n"
                                              "wb.save(sys.argv[1])\n",
                                              book});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    select(book);
    EXPECT_EQ(state().op, Op::xlsxToCsv);
    EXPECT_EQ(state().preview->rowCount, 1);
    run();
    ASSERT_EQ(state().status, St::done) << state().error.value_or("").toStdString();
    ASSERT_TRUE(state().sheetResults);
    ASSERT_EQ(state().sheetResults->size(), 2u);
    EXPECT_EQ(state().sheetResults->at(1).outputPath, QDir(outFolder()).filePath("book_Two_2.csv"));
    EXPECT_EQ(state().sheetResults->at(1).rows, 2);
    EXPECT_EQ(state().sheetResults->at(0).duration, state().sheetResults->at(1).duration);
    EXPECT_EQ(activity(2).size(), 2u);
}

// A workbook whose only sheet has a header and rows of empty cells: the preview takes the rows as the
// conversion does, so the selection refuses it and the pipeline offers no run; run anyway, it
// ends done with no sheets, which the card shows as "0 sheets exported".
TEST_F(ConversionRunTest, AWorkbookWithNoUsableSheetIsNotOfferedToRun) {
    const QString book = QDir(home_.path()).filePath("empty.xlsx");
    // openpyxl writes no cell for an empty text, so the sheet is written as a spreadsheet program
    // leaves it: the empty texts are cells.
    const auto py = runProcess(
        peerPython(),
        {"-c",
         "import sys,zipfile\nfrom openpyxl import Workbook\n"
         "wb=Workbook()\nws=wb.active\nws.append(['a','b'])\nws['A3']='x'\nws['B5']='x'\nwb.save(sys.argv[1])\n"
         "src=zipfile.ZipFile(sys.argv[1])\nparts={n: src.read(n) for n in src.namelist()}\nsrc.close()\n"
         "k='xl/worksheets/sheet1.xml'\nparts[k]=parts[k].replace(b'<t>x</t>', b'<t></t>')\n"
         "z=zipfile.ZipFile(sys.argv[1],'w')\n[z.writestr(n, d) for n, d in parts.items()]\nz.close()\n",
         book});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    select(book);
    EXPECT_EQ(state().status, St::error);
    EXPECT_EQ(state().error, "Could not read file as xlsx: Excel file contains no readable sheets");
    EXPECT_EQ(state().sourcePath, book);
    EXPECT_FALSE(hasRunnableSource(state()));

    run();
    ASSERT_EQ(state().status, St::done) << state().error.value_or("").toStdString();
    ASSERT_TRUE(state().sheetResults);
    EXPECT_TRUE(state().sheetResults->empty());
    EXPECT_TRUE(QDir(outFolder()).isEmpty());

    // A readable source is taken again, and a failed one after it is not.
    select(source("pairs.csv", "k,v\na,1\n"));
    EXPECT_TRUE(hasRunnableSource(state()));
    select(source("bad.json", "{\"a\": [1,"));
    EXPECT_EQ(state().status, St::error);
    EXPECT_FALSE(hasRunnableSource(state()));
}

// A reset stops the conversion at its next block: its staged output goes, an earlier file at the
// output path stays, nothing is recorded, and the marker is held until the worker has ended, so no
// other run starts beside it.
TEST_F(ConversionRunTest, ResetStopsTheConversionAndHoldsTheMarkerUntilItsWorkerEnds) {
    QByteArray csv = "id,name,score\n";
    for (int i = 0; i < 1500000; ++i) csv += QByteArray::number(i) + ",name " + QByteArray::number(i % 977) + ",1.5\n";
    const QString input = source("many.csv", csv);
    const QString output = QDir(outFolder()).filePath("many.ndjson");
    writeAll(output, "earlier\n");
    select(input);
    notifier().setOp(Op::csvToNdjson);
    ASSERT_TRUE(startRunUntilWriting());
    const QDir out(outFolder());
    auto staged = [&] { return out.entryList({".fenwa-*"}, QDir::Files | QDir::Hidden); };
    notifier().reset();
    EXPECT_EQ(state(), ConversionState{});
    EXPECT_TRUE(marker().isSet());  // the worker has not ended yet: no other run may start

    ASSERT_TRUE(waitUntil([&] { return finished_; }, 20000));
    EXPECT_FALSE(marker().isSet());
    EXPECT_TRUE(staged().isEmpty());
    EXPECT_EQ(readAll(output), "earlier\n");
    EXPECT_TRUE(activity().empty());
    select(input);
    notifier().setOp(Op::csvToNdjson);
    run();
    EXPECT_EQ(state().status, St::done);
    EXPECT_EQ(state().result->rows, 1500000);
}

// A source that grows while it is converted is not done: the sentence says so, and what was made
// from the part read goes.
TEST_F(ConversionRunTest, ASourceThatGrowsWhileItIsConvertedIsNotDone) {
    QByteArray csv = "id,name\n";
    for (int i = 0; i < 1000000; ++i) csv += QByteArray::number(i) + ",name " + QByteArray::number(i % 977) + "\n";
    const QString input = source("growing.csv", csv);
    select(input);
    notifier().setOp(Op::csvToNdjson);
    ASSERT_TRUE(startRunUntilWriting());
    const QDir out(outFolder());
    {
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("1000000,late\n");
    }
    ASSERT_TRUE(waitUntil([&] { return finished_; }, 60000));
    EXPECT_EQ(state().status, St::error);
    EXPECT_EQ(state().error, "growing.csv changed while it was being read, so what was read is incomplete. Process it "
                             "again once the file is complete.");
    EXPECT_FALSE(state().result);
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_FALSE(marker().isSet());
    EXPECT_TRUE(activity().empty());
}

// No output folder can be found: the run ends in error with the reason, not in a "running"
// that never ends.
TEST(ConversionRunOutputFolder, AnUnavailableFolderEndsTheRunWithItsReason) {
    class NoFolder : public OutputFolderNotifier {
    protected:
        QCoro::Task<QString> buildAsync() override {
            throw Exception("No documents folder");
            co_return QString();
        }
    };
    AppDataHome home;
    QTemporaryDir dir;
    writeAll(dir.filePath("a.csv"), "a\n1\n");
    ProviderContainer c({overrideWith(outputFolderProvider, [] { return std::make_unique<NoFolder>(); })});
    auto& conversion = c.notifier(conversionProvider);
    runTask(conversion.selectConversionSource(dir.filePath("a.csv")));
    runTask(conversion.runConversion());
    EXPECT_EQ(c.read(conversionProvider).status, St::error);
    EXPECT_EQ(c.read(conversionProvider).error, "The output folder is not available: No documents folder");
    EXPECT_FALSE(c.notifier(activeOperationProvider).isSet());
}

TEST(ConversionRunTexts, FailureSentenceAndDefaults) {
    EXPECT_EQ(conversionFailureText("ConversionException: bad\nsecond line"), "Conversion failed. ConversionException: bad");
    const QString longLine(200, u'x');
    EXPECT_EQ(conversionFailureText(longLine), "Conversion failed. " + QString(140, u'x') + "…");
    // The output folder is to blame only for a file-system error about itself or a file in it,
    // the source excepted.
    const struct {
        std::function<void()> raise;
        const char* folder;
        const char* source;
        bool folders;
    } blames[] = {
        {[] { throw FileSystemException("Cannot open file (Permission denied)", "/o/a.json", 13); }, "/o", "/d/a.csv", true},
        {[] { throw FileSystemException("Cannot open file", "/o/a.json", 1); }, "/o/", "/d/a.csv", true},
        {[] { throw FileSystemException("Cannot create folder", "/o", 30); }, "/o", "/d/a.csv", true},
        {[] { throw FileSystemException("Cannot open file", "/o/sub/../b.csv", 1); }, "/o", "/d/a.csv", true},
        {[] { throw FileSystemException("Cannot open file (Permission denied)", "/o/a.csv", 13); }, "/o", "/o/a.csv", false},
        {[] { throw FileSystemException("Cannot open file (Permission denied)", "/d/a.csv", 13); }, "/o", "/d/a.csv", false},
        {[] { throw FileSystemException("Cannot open file", "/tmp/spill-1", 28); }, "/o", "/d/a.csv", false},
        {[] { throw FileSystemException("Cannot open file", "/out2/a.json", 13); }, "/out", "/d/a.csv", false},
        {[] { throw Exception("Cannot open file: Operation not permitted"); }, "/o", "/d/a.csv", false},
        {[] { throw FormatException("Invalid UTF-8 byte"); }, "/o", "/d/a.csv", false},
    };
    for (const auto& b : blames) {
        try {
            b.raise();
        } catch (const std::exception& e) {
            EXPECT_EQ(isOutputFolderError(e, b.folder, b.source), b.folders) << errorText(e).toStdString();
        }
    }
    const std::pair<const char*, Op> defaults[] = {
        {"csv", Op::csvToParquet}, {"tsv", Op::tsvToParquet}, {"json", Op::jsonToParquet},
        {"ndjson", Op::ndjsonToParquet}, {"parquet", Op::parquetToCsv}, {"xlsx", Op::xlsxToCsv},
        {"xml", Op::xmlToCsv}, {"avro", Op::avroToCsv}, {"arrow", Op::arrowToCsv}, {"bson", Op::jsonToCsv},
    };
    for (const auto& [format, op] : defaults) EXPECT_EQ(defaultConversionFor(format), op) << format;
}

}  // namespace
