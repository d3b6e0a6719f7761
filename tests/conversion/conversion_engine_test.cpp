// ConversionEngine: the ceiling, the choice of converter table, the result
// record and the column count read back from the output.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <qcoro/qcorotask.h>

#include "conversion/conversion_engine.h"
#include "core/errors.h"
#include "formats/parquet/parquet_writer.h"
#include "conversion/streaming_converters.h"
#include "core/app_log.h"
#include "conversion_test_util.h"
#include "test_support.h"

using namespace fenwa;
using fenwa::test::readAll;
using fenwa::test::writeAll;
using Op = ConversionOp;
using fenwa::test::errorOf;

namespace {

// Collects appLog lines while alive.
struct LogCapture {
    LogCapture() {
        // The hook keeps a pointer to this object, so a capture must stay where it was built until
        // its destructor takes the hook out again.
        setAppLogHook([this](const QString& line) { lines << line; });
    }
    // Sets an empty hook, not the one that was there before, so captures do not nest: when an
    // inner one ends, an outer one stops receiving lines too.
    ~LogCapture() { setAppLogHook({}); }
    QStringList lines;
};

// Awaits a task on the event loop (also one that ends before its first suspension).
template <class T>
T await(QCoro::Task<T> task) {
    // Held as an optional so that T needs no default constructor and stays empty when the task
    // throws.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The task is passed as a parameter, so it lives in the coroutine's own frame. The locals are
    // captured by reference, which holds because this function blocks until the body is done.
    auto body = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            value.emplace(co_await t);
        } catch (...) {
            // Kept here and rethrown after the wait, so a failure reaches the caller's own stack,
            // where the tests' catch blocks and errorOf can see it.
            error = std::current_exception();
        }
        // Reached after success and failure alike; otherwise a throwing task would leave the wait
        // below running to its limit.
        done = true;
    };
    QCoro::Task<> runner = body(std::move(task));
    fenwa::test::waitUntil([&] { return done; }, 600000);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

class EngineTest : public ::testing::Test {
protected:
    // Writes an input and returns its path, so it can be used inside a call. path() only forms a
    // name, for outputs and for files meant to be missing.
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        writeAll(path, bytes);
        return path;
    }
    QString path(const char* name) const { return dir_.filePath(name); }
    // Each test gets a fresh fixture and so its own folder, removed with its contents at the end;
    // file names need to be unique only within one test.
    QTemporaryDir dir_;
    ConversionEngine engine_;
};

TEST_F(EngineTest, ConvertReturnsTheResultRecord) {
    const QString in = file("p.csv", "id,name\n7,a\n8,b\n");
    const ConversionResult r = await(engine_.convert(Op::csvToJson, in, path("p.json")));
    EXPECT_EQ(r.inputPath, in);
    EXPECT_EQ(r.outputPath, path("p.json"));
    // 8 bytes of header plus two rows of 4.
    EXPECT_EQ(r.inputBytes, 16);
    EXPECT_EQ(r.outputBytes, QFileInfo(path("p.json")).size());
    // The header line is not counted as a row.
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.columns, 2);
    EXPECT_GT(r.duration.count(), 0);
    EXPECT_EQ(r.sourceFormat, "csv");
    EXPECT_EQ(r.targetFormat, "json");
}

TEST_F(EngineTest, TheResultNotesRenamedColumns) {
    const QString in = file("dup.csv", "a,b,a\n1,2,3\n");
    ConversionResult r = await(engine_.convert(Op::csvToParquet, in, path("dup.parquet")));
    EXPECT_EQ(r.notes, QStringList{"Column \"a\" appears more than once; the repeat is named \"a_2\"."});
    EXPECT_EQ(r.columns, 3);
    // The same source and header, but a JSON target gives no note: the renaming depends on the
    // target, not on the source alone.
    r = await(engine_.convert(Op::csvToJson, in, path("dup.json")));
    EXPECT_TRUE(r.notes.isEmpty());

    // A workbook: each sheet's result carries the notes of that sheet only.
    const QString book = path("dup.xlsx");
    // The sheet order matters: 'Twice', with the repeated header, is written first and is checked
    // as sheets[0] below.
    const auto py = fenwa::test::runProcess(fenwa::test::peerPython(),
                                            {"-c",
                                             "import sys\nfrom openpyxl import Workbook\nwb=Workbook()\nws=wb.active\n"
                                             "ws.title='Twice'\nws.append(['a','b','a'])\nws.append([1,2,3])\n"
                                             "ws2=wb.create_sheet('Once')\nws2.append(['a','b'])\nws2.append([1,2])\n"
                                             "wb.save(sys.argv[1])\n",
                                             book});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const std::vector<ConversionResult> sheets = await(engine_.convertExcel(Op::xlsxToParquet, book, dir_.path()));
    // An assertion that ends the test, since the lines below index both entries.
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].notes, QStringList{"Column \"a\" appears more than once; the repeat is named \"a_2\"."});
    EXPECT_TRUE(sheets[1].notes.isEmpty());
}

TEST_F(EngineTest, RefusalsBeforeAnyWorker) {
    // One byte above the ceiling (a sparse file): refused, the output path untouched.
    const QString huge = path("huge.csv");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kConversionCeilingBytes + 1));
    }
    writeAll(path("out.json"), "keep");
    try {
        await(engine_.convert(Op::csvToJson, huge, path("out.json")));
        FAIL();
    } catch (const ConversionSizeLimitException& e) {
        EXPECT_EQ(e.sizeBytes(), kConversionCeilingBytes + 1);
        EXPECT_EQ(e.limitBytes(), kConversionCeilingBytes);
    }
    EXPECT_EQ(readAll(path("out.json")), "keep");
    // Exactly the ceiling passes the check (and then meets the unsupported kind).
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(kConversionCeilingBytes));
    }
    // The two entry points split the kinds: convert refuses a workbook kind, and convertExcel
    // refuses one that is not.
    EXPECT_EQ(errorOf([&] { await(engine_.convert(Op::xlsxToCsv, huge, path("x.csv"))); }),
              "ConversionException: Unsupported conversion op: ConversionOp.xlsxToCsv");
    EXPECT_EQ(errorOf([&] { await(engine_.convertExcel(Op::csvToJson, huge, dir_.path())); }),
              "ConversionException: Not an xlsx op: ConversionOp.csvToJson");
    QFile::remove(huge);
    EXPECT_TRUE(errorOf([&] { await(engine_.convert(Op::csvToJson, path("missing.csv"), path("m.json"))); })
                    .startsWith("FileSystemException: "));
}

TEST_F(EngineTest, SizeChoosesTheTable) {
    // A quoted field with a line break: the standard reader takes it, the streaming one refuses.
    const QString in = file("m.csv", "id,text\n1,\"two\nlines\"\n");
    const QString out = path("m.ndjson");
    // The size is an argument and is not taken from the file, so a tiny file can stand for a large
    // one. One byte below the threshold still gets the standard reader; the threshold itself gets
    // the streaming one.
    EXPECT_EQ(runConverterInWorker(kStreamingThresholdBytes - 1, in, Op::csvToNdjson, out).rows, 1);
    EXPECT_EQ(errorOf([&] { runConverterInWorker(kStreamingThresholdBytes, in, Op::csvToNdjson, out); }),
              QStringLiteral("FormatException: ") + kMultiLineMessage);
    // Sources without a streaming converter use the standard one at any size.
    ParquetWriter w({{"a", ParquetType::int64}});
    w.appendRow(std::vector<Value>{std::int64_t(5)});
    w.finish(path("v.parquet"));
    // Claims 300 * 1048576 = 314572800 bytes for a file holding a single value.
    const ConverterCounts c = runConverterInWorker(300ll << 20, path("v.parquet"), Op::parquetToCsv, path("v.csv"));
    EXPECT_EQ(c.rows, 1);
    EXPECT_EQ(c.columns, 1);
    // Lines are joined by CR LF, with none after the last.
    EXPECT_EQ(readAll(path("v.csv")), "a\r\n5");
}

TEST_F(EngineTest, ColumnCountsReadBack) {
    // The checks by index below rely on order: the first six counts log nothing, then each failing
    // one adds a single line.
    LogCapture log;
    // The comma inside the quotes does not separate: x, "y,z" and w make 3.
    EXPECT_EQ(countColumns("csv", file("a.csv", "x,\"y,z\",w\r\n1,2,3")), 3);
    EXPECT_EQ(countColumns("tsv", file("a.tsv", "x\t\"y\tz\"\n")), 3);  // quotes are not read
    // Only the top-level keys of the first object count, a and b. The braces inside the string do
    // not upset the nesting, and the inner c is left out.
    EXPECT_EQ(countColumns("json", file("a.json", "[\n  {\"a\": \"}{\", \"b\": {\"c\": 1}}\n]")), 2);
    // Empty and blank lines are skipped before the first record is read.
    EXPECT_EQ(countColumns("ndjson", file("a.ndjson", "\n  \n{\"a\":1,\"b\":2,\"c\":3}\n")), 3);
    // A line that is not an object gives 0 without a log line, unlike a file with no line at all.
    EXPECT_EQ(countColumns("ndjson", file("b.ndjson", "[1,2]\n")), 0);
    EXPECT_EQ(countColumns("xml", file("a.xml", "<a/>")), 0);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();

    // The 70000-character value pushes the closing brace past the 65536 bytes that are searched,
    // so no complete object is found.
    const QString wide = file("w.json", "[{\"a\":\"" + QByteArray(70000, 'x') + "\"}]");
    EXPECT_EQ(countColumns("json", wide), 0);
    EXPECT_EQ(log.lines.value(0), "[ConversionEngine] JSON column count: no complete object in first 65536 bytes of " +
                                      wide + " — reporting columnCount=0");
    const QString empty = file("e.ndjson", "");
    EXPECT_EQ(countColumns("ndjson", empty), 0);
    EXPECT_EQ(log.lines.value(1),
              "[ConversionEngine] NDJSON column count: no non-empty line found in " + empty + " — reporting columnCount=0");
    // An empty CSV goes down the failure path: the error is logged and 0 returned, so a failed
    // count does not throw at the caller.
    EXPECT_EQ(countColumns("csv", file("e.csv", "")), 0);
    EXPECT_TRUE(log.lines.value(2).startsWith("[ConversionEngine] _countColumns failed for csv at ")) << log.lines.value(2).toStdString();
    EXPECT_EQ(countColumns("parquet", file("bad.parquet", "PAR1nope")), 0);
    // The broken Parquet file added the fourth line.
    EXPECT_EQ(log.lines.size(), 4);
}

// The extension follows the target half of the kind, whatever the source, and includes the dot.
TEST(EngineNames, OutputExtensions) {
    EXPECT_EQ(conversionOutputExtension(Op::arrowToParquet), ".parquet");
    EXPECT_EQ(conversionOutputExtension(Op::xlsxToCsv), ".csv");
    EXPECT_EQ(conversionOutputExtension(Op::parquetToTsv), ".tsv");
    EXPECT_EQ(conversionOutputExtension(Op::xmlToNdjson), ".ndjson");
    EXPECT_EQ(conversionOutputExtension(Op::csvToJson), ".json");
}

}  // namespace
