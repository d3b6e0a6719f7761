/*
 * Checks the activity log at three levels: the CSV text itself, reading and writing through
 * ActivityLogFile, and the add, delete, clear and paging calls of the activityLogProvider
 * notifier. The file grows at its end while readAll and the shown list put the newest line first,
 * so index 0 is the last record appended. Tests that seed logPath() rely on a default
 * ActivityLogFile opening that same file. A new ActivityLogFile or ProviderContainer stands for a
 * new run of the program and starts from what the files hold. Python's csv module serves as an
 * independent reader and writer of the format.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>

#include "core/pending_writes.h"
#include "core/time.h"
#include "core/worker.h"
#include "model/activity_log_notifier.h"
#include "model/store_io.h"
#include "model/usage_stats.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// The 19 column names and the closing line feed are compared byte for byte, both as the start of a
// written log and as the whole content of a cleared one.
const QByteArray kHeader =
    "timestamp,operation,input_path,input_format,input_size_mb,output_file,output_format,output_size_mb,ratio,"
    "conversion_op,rows,columns,duration_s,throughput_mbps,pipeline_steps,is_batch,source,watch_folder_id,"
    "watch_folder_name\n";

// Leaves optional fields such as rows and throughputMbps unset, so tests can see how absent values
// are stored. The ratio of 4 agrees with 10 MB in and 2.5 MB out, and the 10 MB is what the
// rebuilt totals add up.
ActivityRecord record(const QString& op, qint64 micros, const QString& input = QStringLiteral("/data/in.csv")) {
    ActivityRecord r;
    r.operation = op;
    r.id = newActivityId();
    r.timestamp = micros;
    r.inputPath = input;
    r.inputFormat = QStringLiteral("csv");
    r.inputSizeMb = 10;
    r.outputFile = input + QStringLiteral(".zl");
    r.outputFormat = QStringLiteral("zl");
    r.outputSizeMb = 2.5;
    r.ratio = 4;
    r.durationS = 1.25;
    return r;
}

// The parse result is dereferenced unchecked, so the argument has to be a valid ISO time.
qint64 at(const char* iso) { return *parseIsoMicros(QString::fromLatin1(iso)); }

// Both paths lie in the data folder that AppDirTest provides, so a test can pre-fill, remove or
// block these files before it creates a container.
class ActivityLogTest : public AppDirTest {
protected:
    QString logPath() { return appFile(QStringLiteral("fenwa_activity.csv")); }
    QString statsPath() { return appFile(QStringLiteral("fenwa_stats.json")); }
};

// Python writes n rows, oldest first, with its csv module; the timestamps count seconds from 2026.
void pythonFixture(const QString& path, int n) {
    // The script runs through python -c without arguments, so the sys.argv expressions are
    // replaced by a quoted path and a number before it starts. The path goes between single quotes
    // and must not contain one itself. Row i has a comma in its input path and quotes in its
    // folder name, which makes the csv module quote both cells.
    python(QStringLiteral(R"PY(
import csv, sys, datetime
path, n = sys.argv[1], int(sys.argv[2])
base = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc)
with open(path, "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["timestamp","operation","input_path","input_format","input_size_mb","output_file","output_format",
                "output_size_mb","ratio","conversion_op","rows","columns","duration_s","throughput_mbps",
                "pipeline_steps","is_batch","source","watch_folder_id","watch_folder_name"])
    for i in range(n):
        t = (base + datetime.timedelta(seconds=i)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
        w.writerow([t, "convert", "C:\\in\\row,%d.csv" % i, "csv", "1.000", "out.parquet", "parquet", "0.500", "2.00",
                    "CSV \u2192 Parquet", str(i), "3", "0.100", "12.5", "convert,compress", "1", "watch", "f%d" % i, "Folder \"%d\"" % i])
)PY").replace(QStringLiteral("sys.argv[1], int(sys.argv[2])"), QStringLiteral("%1, %2").arg(QStringLiteral("'") + path + QStringLiteral("'")).arg(n)));
}

}  // namespace

// A cell is quoted when it holds a comma, a quote, a line feed or a carriage return, or when it
// begins or ends with a space. Inner quotes are doubled, backslashes stay as they are, and an
// inner space or an empty value needs no quotes.
TEST_F(ActivityLogTest, QuotingTable) {
    struct Case {
        const char* value;
        const char* cell;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\data\\a,b.csv", "\"C:\\data\\a,b.csv\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"in side", "in side"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csvCell(QString::fromUtf8(c.value)), QString::fromUtf8(c.cell)) << c.value;
}

TEST_F(ActivityLogTest, PythonReadsWhatWeWrite) {
    ActivityLogFile file;
    // One path combines a leading space, a comma, quotes and a CR LF, so a single cell exercises
    // the quoting rules together and spans two physical lines.
    auto r = record(QStringLiteral("convert"), at("2026-02-03T04:05:06.789012Z"), QStringLiteral(" C:\\data\\a,b \"x\"\r\n.csv "));
    r.conversionOp = QStringLiteral("CSV → Parquet");
    r.rows = 120;
    r.columns = 7;
    r.throughputMbps = 33.333;
    r.ratio = 2.005;
    r.pipelineSteps = QStringList{"convert", "compress"};
    r.isBatch = true;
    r.source = QStringLiteral("watch");
    r.watchFolderId = QStringLiteral("abc");
    r.watchFolderName = QStringLiteral("Ünïcode, folder");
    file.append(r);
    auto plain = record(QStringLiteral("compress"), at("2026-02-03T04:05:07.000Z"));
    file.append(plain);
    const QByteArray bytes = readAll(file.filePath());
    EXPECT_TRUE(bytes.startsWith(kHeader));
    // Unset optional fields become empty cells, while isBatch is written as 0 and source as
    // manual. Sizes and duration get three decimals and the ratio two. A time with no microseconds
    // prints three fraction digits, where the first record prints six.
    EXPECT_TRUE(bytes.endsWith(
        "2026-02-03T04:05:07.000Z,compress,/data/in.csv,csv,10.000,/data/in.csv.zl,zl,2.500,4.00,,,,1.250,,,0,manual,,\n"));
    // With python -c the argument list has length 1, so the else branch is taken and %1 supplies
    // the path.
    const QByteArray rows = python(QStringLiteral(R"PY(
import csv, json, sys
with open(sys.argv[1] if len(sys.argv) > 1 else %1, newline="", encoding="utf-8") as f:
    print(json.dumps(list(csv.reader(f))))
)PY").arg(QStringLiteral("'") + file.filePath() + QStringLiteral("'")));
    const Json parsed = parseJson(rows);
    // Header and two records make three rows, although the line break inside the first path adds a
    // physical line to the file.
    ASSERT_EQ(parsed.size(), 3u);
    const Json& row = parsed[1];
    ASSERT_EQ(row.size(), 19u);
    EXPECT_EQ(row[0], "2026-02-03T04:05:06.789012Z");
    EXPECT_EQ(fromStd(row[2]), r.inputPath);
    EXPECT_EQ(row[4], "10.000");
    EXPECT_EQ(row[8], "2.00");  // 2.005 is stored as 2.00499999... in binary
    EXPECT_EQ(fromStd(row[9]), QStringLiteral("CSV → Parquet"));
    EXPECT_EQ(row[10], "120");
    EXPECT_EQ(row[13], "33.3");
    EXPECT_EQ(row[14], "convert,compress");
    EXPECT_EQ(row[15], "1");
    EXPECT_EQ(fromStd(row[18]), QStringLiteral("Ünïcode, folder"));
    // And we read it back field for field (ids of read rows are their timestamp text).
    const auto back = file.readAll();
    // The record appended first comes back last, so back[1] is compared with r and back[0] is the
    // plain one.
    ASSERT_EQ(back.size(), 2u);
    // Three fields do not survive the trip unchanged: the id is not stored, and the two numbers
    // return with the decimals they were written with, 33.333 as 33.3.
    ActivityRecord expected = r;
    expected.id = QStringLiteral("2026-02-03T04:05:06.789012Z");
    expected.ratio = 2.0;
    expected.throughputMbps = 33.3;
    EXPECT_EQ(back[1], expected);
    EXPECT_EQ(back[0].operation, QStringLiteral("compress"));
    EXPECT_FALSE(back[0].conversionOp.has_value());
}

// A row needs at least 14 cells, a readable timestamp and readable required numbers, otherwise it
// is dropped without affecting its neighbours. An unreadable optional number just leaves that
// field unset.
TEST_F(ActivityLogTest, RowsThatCannotBeReadAreSkipped) {
    QByteArray text = kHeader;
    text += "2026-01-01T00:00:00.000Z,compress,a,csv,1,b,zl,1,1,,,,1\n";             // 13 cells
    text += "2026-01-01T00:00:01.000Z,compress,a,csv,1,b,zl,1,1,,x,,1,\n";           // 14 cells, bad rows cell kept
    text += "2026-01-01T00:00:02.000Z,compress,a,csv,one,b,zl,1,1,,,,1,\n";          // bad size
    text += "yesterday,compress,a,csv,1,b,zl,1,1,,,,1,\n";                            // bad timestamp
    text += "\n";
    text += "2026-01-01T00:00:03.000Z,decompress,a,csv,1,b,zl,1,1,,,,1,fast,,1,manual,,\r\n";  // CR LF, bad throughput
    writeAll(logPath(), text);
    const auto list = ActivityLogFile().readAll();
    // The rows of second 03 and second 01 survive, newest first. The shorter one ends before the
    // is_batch and source columns and gets false and manual for them.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].operation, QStringLiteral("decompress"));
    EXPECT_FALSE(list[0].throughputMbps.has_value());
    EXPECT_FALSE(list[0].pipelineSteps.has_value());
    EXPECT_TRUE(list[0].isBatch);
    EXPECT_EQ(list[1].id, QStringLiteral("2026-01-01T00:00:01.000Z"));
    EXPECT_FALSE(list[1].rows.has_value());
    EXPECT_EQ(list[1].source, QStringLiteral("manual"));
    EXPECT_FALSE(list[1].isBatch);
    EXPECT_FALSE(list[1].watchFolderId.has_value());
    // A log with a header but no records, and one with blank lines alone, both read as empty
    // rather than as an error.
    writeAll(logPath(), kHeader);
    EXPECT_TRUE(ActivityLogFile().readAll().empty());
    writeAll(logPath(), " \n\n");
    EXPECT_TRUE(ActivityLogFile().readAll().empty());
}

TEST_F(ActivityLogTest, PythonFixtureReadsAndIsTrimmedAtTheFirstAppendOfARunThenEvery500th) {
    // The fixture exceeds the cap of 10,000 by 600 rows. Reading returns the newest 10,000, rows
    // 600 to 10599, and must hide the surplus without help from an append.
    pythonFixture(logPath(), 10600);
    ActivityLogFile file;
    auto all = file.readAll();
    ASSERT_EQ(all.size(), 10000u);
    EXPECT_EQ(all[0].inputPath, QStringLiteral("C:\\in\\row,10599.csv"));
    EXPECT_EQ(all.back().inputPath, QStringLiteral("C:\\in\\row,600.csv"));
    EXPECT_EQ(all[0].watchFolderName, QStringLiteral("Folder \"10599\""));
    EXPECT_EQ(all[0].pipelineSteps, (QStringList{"convert", "compress"}));
    EXPECT_EQ(all[0].conversionOp, QStringLiteral("CSV → Parquet"));
    EXPECT_EQ(all[0].throughputMbps, 12.5);
    EXPECT_EQ(all[0].rows, 10599);

    // The first append of the run finds the file over the cap: the newest 10,000, then its own.
    const qint64 t0 = at("2027-01-01T00:00:00.000Z");
    file.append(record(QStringLiteral("compress"), t0));
    // Trimming happens before the new line is written, so the file ends with the header, 10,000
    // kept records and the new one. Reading still returns 10,000, which pushes row 600 out and
    // leaves 601 as the oldest.
    EXPECT_EQ(countFileLines(file.filePath()), 1 + 10001);
    all = file.readAll();
    EXPECT_EQ(all[0].timestamp, t0);
    EXPECT_EQ(all.back().inputPath, QStringLiteral("C:\\in\\row,601.csv"));
    // Then every 500th append checks again.
    for (int i = 1; i < 500; ++i) file.append(record(QStringLiteral("compress"), t0 + i));
    // Appends 2 to 500 add 499 lines with no trim in between, so the file is allowed to exceed the
    // cap for a while.
    EXPECT_EQ(countFileLines(file.filePath()), 1 + 10001 + 499);
    // This is append 501 of the run. Of the 10,500 stored records, fixture rows 600 to 1099 are
    // cut, then the new line makes 10,001. Reading leaves out one more, row 1100.
    file.append(record(QStringLiteral("compress"), t0 + 500));
    EXPECT_EQ(countFileLines(file.filePath()), 1 + 10001);
    all = file.readAll();
    EXPECT_EQ(all[0].timestamp, t0 + 500);
    EXPECT_EQ(all[1].timestamp, t0 + 499);
    // The newest 10,000 before the append: 500 new ones and fixture rows 1101..10599.
    EXPECT_EQ(all.back().inputPath, QStringLiteral("C:\\in\\row,1101.csv"));
}

// Runs that each add fewer than 500 records: the file still never holds more than 10,000 and the
// appends of one run.
TEST_F(ActivityLogTest, TheCapHoldsAcrossRunsThatEachAddFewerThan500) {
    // The records are built oldest first and reversed, because rewrite takes them in the order
    // that readAll returns, newest first.
    std::vector<ActivityRecord> stored;
    const qint64 t0 = at("2026-01-01T00:00:00.000Z");
    for (int i = 0; i < 10000; ++i) stored.push_back(record(QStringLiteral("compress"), t0 + qint64(i) * 1000));
    std::reverse(stored.begin(), stored.end());
    ActivityLogFile(appDir()).rewrite(stored);
    // Starts one step past the last stored time, so later appends keep the times rising.
    qint64 t = t0 + 10000LL * 1000;
    for (int run = 0; run < 4; ++run) {
        ActivityLogFile file;  // a new run: its counter starts again
        for (int i = 0; i < 200; ++i) file.append(record(QStringLiteral("compress"), t += 1000));
        // The first append of each run cuts the file back to 10,000 and the other 199 just add
        // lines. If a run did not check at its start, four runs of 200 would end at 10,800
        // records.
        EXPECT_EQ(countFileLines(file.filePath()), 1 + 10000 + 200) << "run " << run;
    }
    const auto all = ActivityLogFile().readAll();
    ASSERT_EQ(all.size(), 10000u);
    EXPECT_EQ(all[0].timestamp, t);
}

// What forEachCsvRow reads as one row stays one row when the file is read piece by piece: quoted
// line ends and quotes, CR LF, a last row without its line end, rows around the 1 MiB pieces.
TEST_F(ActivityLogTest, ReadingPieceByPieceKeepsRowsWhole) {
    // The path holds quotes, a comma and a CR LF, and the folder name a lone CR, so a reader that
    // split on line ends before looking at quotes would break this row.
    ActivityRecord tricky = record(QStringLiteral("convert"), at("2026-02-03T04:05:06.000Z"),
                                   QStringLiteral("C:\\in\\\"quoted\",\r\nline.csv"));
    tricky.watchFolderName = QStringLiteral("a\rb");
    tricky.pipelineSteps = QStringList{"convert", "compress"};
    QByteArray text = kHeader;
    const QByteArray line = (activityCsvLine(tricky) + QLatin1Char('\n')).toUtf8();
    qint64 n = 0;
    while (text.size() < 3 * (1 << 20)) {  // crosses two piece boundaries, at varying offsets
        QByteArray row = line;
        // The CR goes in front of the final line feed, so every third row is one byte longer. That
        // shifts where the following rows meet a piece boundary.
        if (n % 3 == 0) row.insert(row.size() - 1, '\r');  // the row's own line end only
        text += row;
        ++n;
    }
    text += activityCsvLine(tricky).toUtf8();  // no line end
    ++n;
    writeAll(logPath(), text);
    const auto all = ActivityLogFile().readAll();
    // The generated count may exceed the cap of readAll, so the smaller of the two is expected.
    // Rows are identical in content, which makes it irrelevant which ones are returned.
    ASSERT_EQ(all.size(), size_t(std::min<qint64>(n, 10000)));
    for (const ActivityRecord& r : all) {
        ASSERT_EQ(r.inputPath, tricky.inputPath);
        ASSERT_EQ(r.watchFolderName, tricky.watchFolderName);
        ASSERT_EQ(r.pipelineSteps, tricky.pipelineSteps);
    }
}

// CR LF counts as one line end, a lone CR or line feed as one each. Text after the last line end
// is one more line, but a final line end does not open another: "a\nb" and "a\r\nb\r\n" both give
// 2.
TEST_F(ActivityLogTest, CountFileLinesTable) {
    struct Case {
        const char* text;
        qint64 lines;
    } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\r\nb\r\n", 2}, {"a\rb\r", 2}, {"\n\n", 2}, {"a\r\n\r\nb", 3}};
    for (const auto& c : cases) {
        writeAll(logPath(), c.text);
        EXPECT_EQ(countFileLines(logPath()), c.lines) << c.text;
    }
}

TEST_F(ActivityLogTest, HistoryLoadsPagesAndShowsLoadingFirst) {
    ActivityLogFile file;
    std::vector<ActivityRecord> records;
    for (int i = 0; i < 250; ++i) records.push_back(record(QStringLiteral("compress"), at("2026-01-01T00:00:00Z") + qint64(i) * 1000000));
    std::reverse(records.begin(), records.end());
    file.rewrite(records);
    ProviderContainer c;
    // The first read creates the notifier and must come before the event loop runs, otherwise the
    // load could already have finished.
    EXPECT_TRUE(c.read(activityLogProvider).isLoading());
    runTask(c.notifier(activityLogProvider).ready());
    // Pages hold 100 records, so 250 records show as 100, then 200, then 250. A further loadMore
    // at the end changes nothing.
    EXPECT_EQ(c.read(activityLogProvider).value().size(), 100u);
    auto& n = c.notifier(activityLogProvider);
    runTask(n.loadMore());
    EXPECT_EQ(c.read(activityLogProvider).value().size(), 200u);
    runTask(n.loadMore());
    EXPECT_EQ(c.read(activityLogProvider).value().size(), 250u);
    runTask(n.loadMore());
    EXPECT_EQ(c.read(activityLogProvider).value().size(), 250u);
    EXPECT_EQ(c.read(activityLogProvider).value()[0].timestamp, records[0].timestamp);
}

// The add is made without waiting for the initial load. If the totals were built from the log
// after the line was written and then increased as well, the first record would count as two.
TEST_F(ActivityLogTest, FirstAddOnAFreshInstallCountsOnce) {
    ProviderContainer c;
    auto& log = c.notifier(activityLogProvider);
    runTask(log.add(record(QStringLiteral("compress"), nowMicros())));
    // Two line feeds mean one header and one record.
    EXPECT_EQ(readAll(logPath()).count('\n'), 2);
    EXPECT_EQ(c.read(usageStatsProvider).value().compressRuns, 1);
    EXPECT_EQ(readUsageStatsFile(statsPath()).compressRuns, 1);
    EXPECT_EQ(c.read(activityLogProvider).value().size(), 1u);
    // Overlapping adds: each reaches the file, the totals and the list exactly once.
    auto a = log.add(record(QStringLiteral("convert"), nowMicros()));
    auto b = log.add(record(QStringLiteral("cloud"), nowMicros()));
    auto d = log.add(record(QStringLiteral("compress"), nowMicros()));
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(d));
    const auto stats = c.read(usageStatsProvider).value();
    EXPECT_EQ(stats.compressRuns, 2);
    EXPECT_EQ(stats.convertRuns, 1);
    EXPECT_EQ(stats.cloudRuns, 1);
    EXPECT_EQ(readUsageStatsFile(statsPath()), stats);
    // The list top is the add that was started last, so overlapping adds keep their call order.
    EXPECT_EQ(c.read(activityLogProvider).value()[0].operation, QStringLiteral("compress"));
    EXPECT_EQ(ActivityLogFile().readAll().size(), 4u);
}

// The list shows the order of the lines: a record stored with a later time (a clock set back
// since) stays below the record added now, as it will when the log is read again.
TEST_F(ActivityLogTest, AnAddedRecordGoesAboveStoredOnesWhateverTheirTime) {
    ActivityLogFile file;
    // The stored record lies one hour in the future, so sorting by time instead of by line order
    // would put it on top.
    file.append(record(QStringLiteral("cloud"), nowMicros() + qint64(3600) * 1000000));
    ProviderContainer c;
    runTask(c.notifier(activityLogProvider).add(record(QStringLiteral("convert"), nowMicros())));
    ASSERT_EQ(c.read(activityLogProvider).value().size(), 2u);
    EXPECT_EQ(c.read(activityLogProvider).value()[0].operation, QStringLiteral("convert"));
    EXPECT_EQ(ActivityLogFile().readAll()[0].operation, QStringLiteral("convert"));
}

TEST_F(ActivityLogTest, StatisticsAreRebuiltFromAnExistingLogBeforeTheAppend) {
    ActivityLogFile file;
    file.append(record(QStringLiteral("compress"), at("2026-01-01T00:00:00Z")));
    file.append(record(QStringLiteral("convert"), at("2026-01-01T00:00:01Z")));
    ProviderContainer c;
    runTask(c.notifier(activityLogProvider).add(record(QStringLiteral("compress"), nowMicros())));
    // No totals exist when the container starts, so the two logged records are counted first and
    // the new one is added to them: 3 times 10 MB gives 30. Rebuilding after the append would
    // count the new record twice and give 40.
    const auto stats = c.read(usageStatsProvider).value();
    EXPECT_EQ(stats.compressRuns, 2);
    EXPECT_EQ(stats.convertRuns, 1);
    EXPECT_DOUBLE_EQ(stats.totalProcessedMb, 30.0);
}

TEST_F(ActivityLogTest, FailedAppendFailsOnlyItsOwnAdd) {
    ProviderContainer c;
    auto& log = c.notifier(activityLogProvider);
    runTask(log.add(record(QStringLiteral("compress"), nowMicros())));
    // Something in the way of the file: the append fails before totals or lists change.
    QFile::remove(logPath());
    // A folder at the log's path makes opening the file for writing fail.
    QDir().mkpath(logPath());
    EXPECT_ANY_THROW(runTask(log.add(record(QStringLiteral("compress"), nowMicros()))));
    EXPECT_EQ(c.read(usageStatsProvider).value().compressRuns, 1);
    EXPECT_EQ(c.read(activityLogProvider).value().size(), 1u);
    QDir().rmdir(logPath());
    // The add after the failure has to work in the same notifier, so a failed append may not leave
    // later ones stuck.
    runTask(log.add(record(QStringLiteral("convert"), nowMicros())));
    EXPECT_EQ(c.read(usageStatsProvider).value().convertRuns, 1);
    // The list keeps the first record although its line went away with the removed file, because
    // adding does not reload the list.
    EXPECT_EQ(c.read(activityLogProvider).value().size(), 2u);
    EXPECT_EQ(ActivityLogFile().readAll().size(), 1u);  // a new file with header and the good record
}

TEST_F(ActivityLogTest, SameTimestampsAreMadeDistinctAndDeleteRemovesExactlyOne) {
    // The last line of an older log lacks its line feed.
    QByteArray text = kHeader + "2026-01-01T00:00:00.000Z,compress,old,csv,1,b,zl,1,1,,,,1,";
    // The append has to end the unfinished line first, or the new record would run on into the old
    // row and both would be misread.
    writeAll(logPath(), text);
    const qint64 t = nowMicros();
    {
        ProviderContainer c;
        auto& log = c.notifier(activityLogProvider);
        runTask(log.add(record(QStringLiteral("compress"), t)));
        runTask(log.add(record(QStringLiteral("convert"), t)));
        const auto shown = c.read(activityLogProvider).value();
        ASSERT_EQ(shown.size(), 3u);
        // Both adds pass the same time, yet the later one ends up greater. Rows read from the file
        // are identified by their timestamp text, so equal times would make a delete ambiguous.
        EXPECT_GT(shown[0].timestamp, shown[1].timestamp);
        EXPECT_EQ(ActivityLogFile().readAll().size(), 3u);
        // The shown order is convert, compress, old, so index 1 is the middle line of the file's
        // records.
        runTask(log.deleteEntry(shown[1].id));  // the compress entry made in this run
        EXPECT_EQ(c.read(activityLogProvider).value().size(), 2u);
    }
    {
        ProviderContainer c;
        auto& log = c.notifier(activityLogProvider);
        // The second container loads its entries from the file, so this delete goes by an id taken
        // from the timestamp text, unlike the delete in the first run.
        runTask(log.ready());
        const auto shown = c.read(activityLogProvider).value();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].operation, QStringLiteral("convert"));
        EXPECT_EQ(shown[1].inputPath, QStringLiteral("old"));
        runTask(log.deleteEntry(shown[1].id));  // an entry read from the file
    }
    const auto left = ActivityLogFile().readAll();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].operation, QStringLiteral("convert"));
}

// Totals are lasting counts and not a view of the log, so emptying the log must change neither the
// provider's value nor the statistics file.
TEST_F(ActivityLogTest, ClearAllKeepsHeaderAndStatistics) {
    ProviderContainer c;
    auto& log = c.notifier(activityLogProvider);
    runTask(log.add(record(QStringLiteral("compress"), nowMicros())));
    runTask(log.clearAll());
    EXPECT_EQ(readAll(logPath()), kHeader);
    EXPECT_TRUE(c.read(activityLogProvider).value().empty());
    EXPECT_EQ(c.read(usageStatsProvider).value().compressRuns, 1);
    EXPECT_EQ(readUsageStatsFile(statsPath()).compressRuns, 1);
}

TEST_F(ActivityLogTest, NewActivityIdsCountUpInUtc) {
    const QString a = newActivityId();
    const QString b = newActivityId();
    EXPECT_TRUE(a.contains(QStringLiteral("Z_")));
    // The number behind the last underscore is compared by difference, since record() draws from
    // the same function and the starting value depends on what ran before. The part before the
    // underscore has to parse as a time.
    EXPECT_EQ(b.section(QLatin1Char('_'), -1).toLongLong(), a.section(QLatin1Char('_'), -1).toLongLong() + 1);
    EXPECT_TRUE(parseIsoMicros(a.section(QLatin1Char('_'), 0, 0)).has_value());
}

TEST_F(ActivityLogTest, QuittingWaitsForAQueuedAppend) {
    // Hold the store worker so the append is still queued when we look.
    QSemaphore hold;
    // The job refers to the local semaphore, so hold must be released before the test returns. The
    // check in between is an EXPECT, which continues on failure, where an ASSERT would return with
    // the worker still blocked.
    QFuture<void> busy = startOnWorker(storeIoPool(), [&hold] { hold.acquire(); });
    ActivityLogStore store;
    auto append = store.append(record(QStringLiteral("compress"), nowMicros()));
    EXPECT_GE(PendingWrites::pending(), 1);
    hold.release();
    runTask(awaitFuture(PendingWrites::settled(5000)));
    // The file is read before the append task itself is awaited, which shows that settled() alone
    // waits for the line to reach the disk.
    EXPECT_EQ(ActivityLogFile().readAll().size(), 1u);
    runTask(std::move(append));
}
