// Workbooks written by openpyxl and exceljs, read by our reader and
// converted by the sheet writers.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "core/errors.h"
#include "formats/json/json_writer.h"
#include "formats/parquet/parquet_reader.h"
#include "conversion/file_preview.h"
#include "conversion/xlsx_conversion.h"
#include "formats/xlsx/xlsx_reader.h"
#include "conversion_test_util.h"
#include "test_support.h"

using namespace fenwa;
using fenwa::test::readAll;

namespace {

// Goes through std::string so the expected Value is built from a string and not from a character
// pointer.
Value t(const char* s) { return std::string(s); }

// Every row of a sheet, each as wide as the sheet.
std::vector<ValueRow> grid(const XlsxSheet& sheet) {
    // Copies each row out through row(), so expected tables can be compared as nested vectors. On
    // a sheet without rows the result is empty.
    std::vector<ValueRow> rows;
    for (std::size_t r = 0; r < sheet.rowCount(); ++r) rows.push_back(sheet.row(r));
    return rows;
}
// Fixes the type to 64-bit integer whatever type the literal has. Expected doubles and booleans
// are written bare, as 2.5 or true.
Value i(std::int64_t v) { return v; }
// The default Value, which stands for a cell without a value. It is not equal to t(""), and the
// tests rely on that difference.
const Value none{};

// The input workbooks are made once and shared by the tests through dir_, which they only read.
// Whatever a test writes goes to outDir_.
class XlsxTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Both scripts get the same directory as their
    // argument and leave their workbooks there.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        const auto py = fenwa::test::runProcess(
            fenwa::test::peerPython(),
            {fenwa::test::sourceDir() + "/tests/peers/xlsx_openpyxl.py", dir_->path()});
        // The script's error output is added to the failure, since a missing Python package would
        // otherwise show up only as an exit code.
        ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
        const auto js = fenwa::test::runProcess(
            "node", {fenwa::test::sourceDir() + "/tests/peers/xlsx_exceljs.mjs", dir_->path()});
        ASSERT_EQ(js.exitCode, 0) << js.err.toStdString();
    }
    // Removes the directory while the program is still running normally, rather than leaving it to
    // the destruction of statics at exit.
    static void TearDownTestSuite() { dir_.reset(); }

    // Dereferences dir_, so it may be called only between SetUpTestSuite and TearDownTestSuite.
    static QString fixture(const char* name) { return dir_->filePath(name); }
    QString out(const char* name) const { return outDir_.filePath(name); }

    // GoogleTest builds a new fixture object for each test, so this directory starts empty every
    // time and equal output names in two tests cannot collide.
    QTemporaryDir outDir_;
    static std::unique_ptr<QTemporaryDir> dir_;
};
std::unique_ptr<QTemporaryDir> XlsxTest::dir_;

TEST_F(XlsxTest, ReadsTypedCellsOfOpenpyxl) {
    const auto sheets = readXlsxWorkbook(fixture("typed.xlsx"));
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[0].name, "Data");
    EXPECT_EQ(sheets[1].name, "Empty");
    EXPECT_EQ(sheets[2].name, "Notes");
    EXPECT_EQ(sheets[3].name, "Q1 Sales (EU)");
    // A sheet without cells is still listed by this reader, with zero rows. readWorkbookSheets is
    // the one that drops it.
    EXPECT_TRUE(grid(sheets[1]).empty());

    const auto rows = grid(sheets[0]);
    ASSERT_EQ(rows.size(), 5u);  // styled cells without values below add no rows
    EXPECT_EQ(rows[0], (ValueRow{t("name"), t("when"), t("day"), t("at"), t("flag"), t("n"), t("big"), t("f"),
                                 t("formula"), none, t("blank")}));
    // The formula has no calculated value in the file: its text stands in.
    EXPECT_EQ(rows[1], (ValueRow{t("alpha"), t("2024-03-05T07:08:09"), t("2024-03-05"), t("07:08:09"), true, i(42),
                                 i(3000000000), 2.5, t("F2*2"), t("x"), none}));
    // Dates and times come back as ISO text, not as numbers. Midnight is a value of its own,
    // "00:00:00", and not an empty cell.
    EXPECT_EQ(rows[2], (ValueRow{t("beta, \"quoted\""), t("1999-12-31T23:59:59"), t("1900-01-01"), t("00:00:00"),
                                 false, i(-7), i(1), 0.1, none, none, none}));
    // A row without values between filled ones is kept at full width, here eleven default Values,
    // so later rows keep their position.
    EXPECT_EQ(rows[3], ValueRow(11));
    // 1e20 lies beyond the int64 range of about 9.2e18 and therefore stays a double, while 0 and 2
    // are integers.
    EXPECT_EQ(rows[4], (ValueRow{t("gamma\ttab"), none, none, none, none, i(0), i(2), 1e20, none, none, none}));
}

TEST_F(XlsxTest, ReadsCachedFormulaValuesRichAndSharedStringsOfExceljs) {
    const auto sheets = readXlsxWorkbook(fixture("exceljs.xlsx"));
    ASSERT_EQ(sheets.size(), 2u);
    const auto f = grid(sheets[0]);
    ASSERT_EQ(f.size(), 3u);
    // Where the file holds a formula's result, that result is read, as 42 and "ab". The last
    // column has none, so the formula text "B2+1" is returned.
    EXPECT_EQ(f[1], (ValueRow{t("rich text"), i(21), i(42), t("ab"), t("B2+1")}));
    // Types are decided cell by cell: 1.5 is a double, and 3 in the next column is an integer.
    EXPECT_EQ(f[2], (ValueRow{t("plain"), 1.5, i(3), true, none}));
    const auto d = grid(sheets[1]);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1], (ValueRow{t("2024-03-05T07:08:09"), t("2024-03-05")}));

    const auto inl = readXlsxWorkbook(fixture("inline.xlsx"));
    ASSERT_EQ(inl.size(), 1u);
    EXPECT_EQ(grid(inl[0])[1], (ValueRow{t("Zürich"), i(421878)}));
    // Counts the rows before trimming. The same file has three rows when it is read through
    // readWorkbookSheets.
    EXPECT_EQ(inl[0].rowCount(), 5u);
}

TEST_F(XlsxTest, Reads1904DateSystem) {
    const auto sheets = readXlsxWorkbook(fixture("mac1904.xlsx"));
    ASSERT_EQ(sheets.size(), 1u);
    // The same calendar dates as in the other workbooks, stored against the 1904 epoch. Read with
    // the 1900 epoch they would come out 1462 days too early.
    EXPECT_EQ(grid(sheets[0])[1], (ValueRow{t("2024-03-05"), t("2024-03-05T07:08:09")}));
    // The epoch itself: serial 0 is 1904-01-01 in this system, so a day and a half later is noon
    // on 2 January.
    EXPECT_EQ(grid(sheets[0])[2], (ValueRow{t("1904-01-01"), t("1904-01-02T12:00:00")}));
}

TEST_F(XlsxTest, TakesSheetsWithHeaderAndDataAfterTrimming) {
    const auto sheets = readWorkbookSheets(fixture("typed.xlsx"));
    // Of the four sheets that readXlsxWorkbook finds in this file, "Empty" and "Notes" are left
    // out, and the others keep their order.
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "Data");
    EXPECT_EQ(sheets[0].rowCount(), 5u);  // the empty row between filled rows stays
    EXPECT_EQ(sheets[1].name, "Q1 Sales (EU)");

    const auto inl = readWorkbookSheets(fixture("inline.xlsx"));
    ASSERT_EQ(inl.size(), 1u);
    EXPECT_EQ(inl[0].rowCount(), 3u);  // two trailing rows of empty texts removed

    // A workbook with nothing to convert gives an empty list and no exception, so callers have to
    // check for it.
    EXPECT_TRUE(readWorkbookSheets(fixture("no_sheets_taken.xlsx")).empty());
}

TEST_F(XlsxTest, WritesCsvAndTsvPerSheet) {
    const auto csv = dispatchExcelConversion(fixture("typed.xlsx"), ConversionOp::xlsxToCsv, outDir_.path(), "typed");
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[0].path, out("typed_Data.csv"));
    // Counts data rows only: the sheet has five rows and the first is the header.
    EXPECT_EQ(csv[0].rows, 4);
    EXPECT_EQ(csv[0].columns, 11);
    // Each run of other characters becomes one underscore: the space and "(" together give one,
    // and the closing ")" gives the last.
    EXPECT_EQ(csv[1].path, out("typed_Q1_Sales_EU_.csv"));
    // Rows are separated by CRLF with none after the last. An empty row is ten commas for eleven
    // columns, quotes inside a cell are doubled, and a tab needs no quoting here. 1e20 is written
    // out in full with ".0", so it still reads as a floating-point number.
    EXPECT_EQ(readAll(csv[0].path).toStdString(),
              "name,when,day,at,flag,n,big,f,formula,,blank\r\n"
              "alpha,2024-03-05T07:08:09,2024-03-05,07:08:09,true,42,3000000000,2.5,F2*2,x,\r\n"
              "\"beta, \"\"quoted\"\"\",1999-12-31T23:59:59,1900-01-01,00:00:00,false,-7,1,0.1,,,\r\n"
              ",,,,,,,,,,\r\n"
              "gamma\ttab,,,,,0,2,100000000000000000000.0,,,");
    EXPECT_EQ(readAll(csv[1].path).toStdString(), "region,amount\r\nnorth,10");

    // Uses the same directory and base name as the CSV run. Only the extension keeps the two sets
    // of files apart.
    const auto tsv = dispatchExcelConversion(fixture("typed.xlsx"), ConversionOp::xlsxToTsv, outDir_.path(), "typed");
    ASSERT_EQ(tsv.size(), 2u);
    const std::string text = readAll(out("typed_Data.tsv")).toStdString();
    // A tab or quote inside a cell is quoted, so the columns stay apart.
    EXPECT_NE(text.find("\"gamma\ttab\"\t\t\t\t\t0\t2\t100000000000000000000.0\t\t\t\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"beta, \"\"quoted\"\"\"\t"), std::string::npos) << text;
    // Unlike the CSV output, the TSV output ends its last row with a line break.
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(XlsxTest, WritesJsonAndNdjsonWithNumbersAndNulls) {
    const auto json = dispatchExcelConversion(fixture("exceljs.xlsx"), ConversionOp::xlsxToJson, outDir_.path(), "x");
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0].path, out("x_Formulas.json"));
    const Json doc = Json::parse(readAll(json[0].path).toStdString());
    ASSERT_EQ(doc.size(), 2u);
    // Comparing the dumped text also checks the key order, which follows the sheet's columns, and
    // that 42 is not written as 42.0.
    EXPECT_EQ(doc[0].dump(), R"({"label":"rich text","value":21,"double":42,"text formula":"ab","no cache":"B2+1"})");
    // A cell without a value becomes null and its key stays, so every object has the same keys.
    EXPECT_EQ(doc[1].dump(), R"({"label":"plain","value":1.5,"double":3,"text formula":true,"no cache":null})");
    // The JSON file ends without a line break, while in NDJSON each line, the last included, ends
    // with one.
    EXPECT_NE(readAll(json[0].path).back(), '\n');

    const auto nd = dispatchExcelConversion(fixture("inline.xlsx"), ConversionOp::xlsxToNdjson, outDir_.path(), "in");
    ASSERT_EQ(nd.size(), 1u);
    EXPECT_EQ(nd[0].rows, 2);
    // The empty city stays an empty string and does not become null. Its row survives trimming
    // because it also holds the number 3.
    EXPECT_EQ(readAll(nd[0].path).toStdString(), "{\"city\":\"Zürich\",\"people\":421878}\n{\"city\":\"\",\"people\":3}\n");
}

TEST_F(XlsxTest, WritesParquetWithInferredTypes) {
    const auto pq = dispatchExcelConversion(fixture("typed.xlsx"), ConversionOp::xlsxToParquet, outDir_.path(), "t");
    ASSERT_EQ(pq.size(), 2u);
    // Reads the file back with our own reader first. The pyarrow check below then shows that the
    // file does not merely suit that reader.
    const ValueTable table = readParquetFile(pq[0].path);
    ASSERT_EQ(table.columns.size(), 11u);
    EXPECT_EQ(table.columns[6], "big");
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[0][6], i(3000000000));  // above int32: INT64 keeps it
    // Dates are stored as strings, in the same ISO text that the reader gives, and pyarrow reports
    // the column as string too.
    EXPECT_EQ(table.rows[0][1], t("2024-03-05T07:08:09"));
    EXPECT_EQ(table.rows[0][7], Value(2.5));

    // pyarrow reads the same file with the same types.
    const auto py = fenwa::test::runProcess(
        fenwa::test::peerPython(),
        {"-c",
         "import sys,pyarrow.parquet as pq\nt=pq.read_table(sys.argv[1])\n"
         "print(t.schema.field('big').type, t.schema.field('when').type, t.schema.field('flag').type,"
         " t.column('big').to_pylist(), t.num_rows)\n",
         pq[0].path});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    // The third number belongs to the empty row between the filled ones: its missing value arrives
    // as 0 in this integer column, and the row still counts among the four.
    EXPECT_EQ(py.out.trimmed().toStdString(), "int64 string bool [3000000000, 1, 0, 2] 4");
}

TEST_F(XlsxTest, DuplicateCleanNamesKeepBothFiles) {
    // Both names clean to "a_b": the second sheet's file gets a suffix.
    const QString path = outDir_.filePath("dup.xlsx");
    const auto py = fenwa::test::runProcess(
        fenwa::test::peerPython(),
        {"-c",
         "import sys\nfrom openpyxl import Workbook\nwb=Workbook()\nws=wb.active\nws.title='a b'\n"
         "ws.append(['h']);ws.append([1])\nws2=wb.create_sheet('a-b')\nws2.append(['h']);ws2.append([2])\n"
         "wb.save(sys.argv[1])\n",
         path});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const auto outs = dispatchExcelConversion(path, ConversionOp::xlsxToCsv, outDir_.path(), "dup");
    ASSERT_EQ(outs.size(), 2u);
    // The first sheet in workbook order keeps the plain name, and the numbering of later ones
    // starts at 2.
    EXPECT_EQ(outs[0].path, out("dup_a_b.csv"));
    EXPECT_EQ(outs[1].path, out("dup_a_b_2.csv"));
    // The 2 is the second sheet's value, which shows that the suffixed file holds that sheet and
    // not a copy of the first.
    EXPECT_EQ(readAll(outs[1].path), "h\r\n2");
}

TEST_F(XlsxTest, RefusesOtherKindsAndDamagedFiles) {
    try {
        dispatchExcelConversion(fixture("typed.xlsx"), ConversionOp::csvToJson, outDir_.path(), "t");
        // Reached only if nothing was thrown. FAIL returns from the test and does not throw, so
        // the handler below cannot swallow it.
        FAIL();
    } catch (const ConversionException& e) {
        EXPECT_EQ(e.toString(), "ConversionException: Not an xlsx op: ConversionOp.csvToJson");
    }
    const QString notZip = outDir_.filePath("bad.xlsx");
    // Plain CSV text under an .xlsx name: the content decides, not the extension.
    fenwa::test::writeAll(notZip, "name,value\n1,2\n");
    EXPECT_THROW(readXlsxWorkbook(notZip), FormatException);

    // A valid archive without a workbook part.
    const QString empty = outDir_.filePath("empty.xlsx");
    const auto py = fenwa::test::runProcess(
        fenwa::test::peerPython(),
        {"-c", "import sys,zipfile\nzipfile.ZipFile(sys.argv[1],'w').writestr('readme.txt','x')\n", empty});
    ASSERT_EQ(py.exitCode, 0);
    try {
        readXlsxWorkbook(empty);
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "Corrupted Excel file.");
    }
    // The refused conversion was given the base name "t", so any file it had started would match
    // this pattern.
    EXPECT_TRUE(QDir(outDir_.path()).entryList({"t_*"}).isEmpty());
}

// A workbook of one sheet named "S" whose part holds sheetXml (given on stdin, deflated).
QString oneSheetWorkbook(const QString& path, const QByteArray& sheetXml) {
    // Builds the smallest package the reader can follow: the root relationships lead to the
    // workbook, and its relationship r1 leads to the sheet part. The XML goes through stdin
    // because some tests pass many megabytes, too much for a command line.
    const auto py = fenwa::test::runProcess(
        fenwa::test::peerPython(),
        {"-c",
         "import sys,zipfile\n"
         "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
         "R='http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
         "z.writestr('_rels/.rels','<Relationships><Relationship Id=\"r1\" Type=\"'+R+'/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>')\n"
         "z.writestr('xl/workbook.xml','<workbook xmlns:r=\"'+R+'\"><sheets><sheet name=\"S\" r:id=\"r1\"/>"
         "</sheets></workbook>')\n"
         "z.writestr('xl/_rels/workbook.xml.rels','<Relationships><Relationship Id=\"r1\" Type=\"'+R+'/worksheet\" "
         "Target=\"worksheets/s.xml\"/></Relationships>')\n"
         "z.writestr('xl/worksheets/s.xml',sys.stdin.buffer.read())\n",
         path},
        sheetXml);
    // A fatal ASSERT needs a function returning void, so a failed script is only recorded here and
    // the path is returned all the same.
    EXPECT_EQ(py.exitCode, 0) << py.err.toStdString();
    return path;
}

TEST_F(XlsxTest, ElapsedTimeFormatsKeepWholeDays) {
    const auto sheets = readXlsxWorkbook(fixture("durations.xlsx"));
    ASSERT_EQ(sheets.size(), 1u);
    // The first, third and fourth texts are one length of 25.5 hours in different units: 25:30:00,
    // 1530 minutes and 91800 seconds. Whole days are carried into the leading unit, and a negative
    // duration keeps its sign.
    EXPECT_EQ(sheets[0].row(1), (ValueRow{t("25:30:00"), t("60:00:00"), t("1530:00"), t("91800"), t("01:30:00"),
                                          t("-12:00:00")}));
    const auto csv = dispatchExcelConversion(fixture("durations.xlsx"), ConversionOp::xlsxToCsv, outDir_.path(), "d");
    ASSERT_EQ(csv.size(), 1u);
    EXPECT_TRUE(readAll(csv[0].path).endsWith("\r\n25:30:00,60:00:00,1530:00,91800,01:30:00,-12:00:00"));
}

TEST_F(XlsxTest, SparseSheetsCostTheirValuesAndConvertWhole) {
    // One value at XFD2000: the sheet holds two cells, and every row reads as wide as the sheet.
    const auto sheets = readXlsxWorkbook(fixture("far.xlsx"));
    ASSERT_EQ(sheets.size(), 1u);
    // 2000 rows of 16384 columns span 32,768,000 cells, well within the limit of 250,000,000 that
    // the error at the end of this test names.
    EXPECT_EQ(sheets[0].rowCount(), 2000u);
    EXPECT_EQ(sheets[0].columnCount(), 16384u);
    const ValueRow last = sheets[0].row(1999);
    ASSERT_EQ(last.size(), 16384u);
    EXPECT_EQ(last[16383], i(7));
    // A row without any cell is filled up with default Values when it is read, so callers can
    // index every column.
    EXPECT_EQ(sheets[0].row(1000), ValueRow(16384));

    const auto csv = dispatchExcelConversion(fixture("far.xlsx"), ConversionOp::xlsxToCsv, outDir_.path(), "far");
    ASSERT_EQ(csv.size(), 1u);
    EXPECT_EQ(csv[0].rows, 1999);
    EXPECT_EQ(csv[0].columns, 16384);
    const QByteArray text = readAll(csv[0].path);
    // One byte for "h", 16383 commas in each of 2000 rows, 1999 CRLF pairs and one byte for "7"
    // make 32,770,000 bytes. A lost row or column would change the sum.
    EXPECT_EQ(text.size(), qsizetype(1 + 2000 * 16383 + 1999 * 2 + 1));
    EXPECT_TRUE(text.startsWith("h,,,"));
    EXPECT_TRUE(text.endsWith(",,,7"));

    // The preview shows fewer rows of a wide sheet, not a million cells per row shown.
    const FilePreview preview = readFilePreviewNow(fixture("far.xlsx"), "xlsx");
    EXPECT_EQ(preview.columns.size(), 16384);
    // Columns without a header text get a name from their position, counted from 1.
    EXPECT_EQ(preview.columns.back(), "Column_16384");
    // The row count is still that of the whole sheet, although fewer rows are shown.
    EXPECT_EQ(preview.rowCount, 1999);
    // 64 rows of 16384 columns are 1,048,576 cells for the whole preview.
    EXPECT_EQ(preview.rows.size(), 64u);

    // A value in the last cell of a sheet would make 17 billion cells of output.
    EXPECT_EQ(fenwa::test::stripTypeName(fenwa::test::errorOf([&] { readXlsxWorkbook(fixture("last_cell.xlsx")); })),
              "Worksheet \"Last\" spans 1048576 rows and 16384 columns, more than the 250000000 cells Fenwa converts.");
}

TEST_F(XlsxTest, PartsAreReadWithinTheirBounds) {
    // Opens the workbook and reads every sheet, because some bounds are met only while a sheet
    // part is unpacked. Returns the message without the exception's type name, or "(no error)" if
    // all went through.
    const auto error = [](const QString& path, std::int64_t maxPart = kXlsxMaxPartBytes) {
        return fenwa::test::stripTypeName(fenwa::test::errorOf([&] {
            const XlsxWorkbook workbook(path, maxPart);
            for (std::size_t s = 0; s < workbook.sheetCount(); ++s) workbook.readSheet(s);
        }));
    };
    // Everything around the text is a well-formed sheet with one cell, so only what is put between
    // head and tail can cause an error.
    const QByteArray head = "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>";
    const QByteArray tail = "</t></is></c></row></sheetData></worksheet>";

    // A part that unpacks past its bound, and one text longer than 64 MiB, stop the reading there.
    const QString big = oneSheetWorkbook(outDir_.filePath("big.xlsx"), head + QByteArray(3 << 20, 'x') + tail);
    EXPECT_EQ(error(big, 2 << 20), "Workbook part xl/worksheets/s.xml is larger than 2 MiB unpacked; parts that large cannot be read.");
    // The same file under the default bound reads without error, so the failure above came from
    // the lowered bound alone.
    EXPECT_EQ(error(big), "(no error)");
    // One byte over 64 MiB. The message names the text and not the part, so the default part bound
    // is not what stops it.
    const QString longText = oneSheetWorkbook(outDir_.filePath("long.xlsx"), head + QByteArray((64 << 20) + 1, 'x') + tail);
    EXPECT_EQ(error(longText), "Workbook part xl/worksheets/s.xml holds a text longer than 64 MiB; texts that long cannot be read.");

    // Entities declared in a part could expand a few bytes into gigabytes.
    const QString entities = oneSheetWorkbook(
        outDir_.filePath("dtd.xlsx"),
        "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaaaaaaaa\">]>" + head + "&a;&a;&a;" + tail);
    // These three entities would expand to just 48 characters, so it is the declaration itself
    // that is refused, whatever its size.
    EXPECT_EQ(error(entities), "Malformed workbook part xl/worksheets/s.xml: a document type declaration is not allowed");

    // Rows and columns past the sheet's limits are not cells.
    const QString row = oneSheetWorkbook(outDir_.filePath("row.xlsx"),
                                         "<worksheet><sheetData><row r=\"1048577\"><c><v>1</v></c></row></sheetData></worksheet>");
    // A sheet has 1048576 rows, so this is the first number past the end.
    EXPECT_EQ(error(row), "Invalid cell reference (row 1048577)");
    QByteArray wide = "<worksheet><sheetData><row r=\"1\">";
    // The loop includes 16384 and so writes 16385 cells, one too many. They carry no reference, so
    // each column follows from the cell's position in the row.
    for (int c = 0; c <= 16384; ++c) wide += "<c><v>1</v></c>";
    const QString columns = oneSheetWorkbook(outDir_.filePath("wide.xlsx"), wide + "</row></sheetData></worksheet>");
    EXPECT_EQ(error(columns), "Invalid cell reference (column 16385 of row 1)");
}

TEST_F(XlsxTest, CellsInAnyOrderKeepTheLastValueOfEach) {
    // C1 stands before A1 and appears twice, and row 2 is not in the XML at all.
    const QString path = oneSheetWorkbook(
        outDir_.filePath("order.xlsx"),
        "<worksheet><sheetData><row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>4</v></c>"
        "</row><row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t></t></is></c></row></sheetData></worksheet>");
    // Not const, because the sheet is trimmed in place further down.
    auto sheets = readXlsxWorkbook(path);
    ASSERT_EQ(sheets.size(), 1u);
    // C1 holds 4, the later of its two values. Row 2 is filled in, and B3 holds an empty text,
    // which is different from the missing cells beside it.
    EXPECT_EQ(grid(sheets[0]), (std::vector<ValueRow>{{i(1), none, i(4)}, ValueRow(3), {none, t(""), none}}));
    // Removes two rows: row 3 with its empty text, and then row 2, which has become the last one.
    sheets[0].trimTrailingEmptyRows();  // a row of empty texts goes, the width stays
    EXPECT_EQ(sheets[0].rowCount(), 1u);
    EXPECT_EQ(sheets[0].columnCount(), 3u);
}

TEST(XlsxNames, SanitizesSheetNames) {
    // Underscores already in a name are merged as well, so "__a__b" loses one from each pair. A
    // letter outside ASCII is replaced too, and an empty name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Q1 Sales (EU)", "Q1_Sales_EU_"}, {"Sales 2024/Q1", "Sales_2024_Q1"}, {"__a__b", "_a_b"},
        {"Data", "Data"},                  {"Zürich", "Z_rich"},                {"", ""},
    };
    // Decoding to QString first makes "ü" a single character and so a single underscore, although
    // it takes two bytes in UTF-8.
    for (const auto& [in, expected] : cases) EXPECT_EQ(sanitizeSheetName(QString::fromUtf8(in)), expected) << in;
    EXPECT_EQ(sheetOutputPath("/out", "book", "Sales 2024/Q1", ".csv"), "/out/book_Sales_2024_Q1.csv");
}

TEST(XlsxDates, SerialsAndFormatCodes) {
    using K = XlsxDateKind;
    EXPECT_EQ(xlsxSerialText(1, K::date, false), "1900-01-01");
    EXPECT_EQ(xlsxSerialText(59, K::date, false), "1900-02-28");
    // Serials 59 and 60 give the same text, since 1900 had no such day. From 61 on, serials and
    // calendar agree again.
    EXPECT_EQ(xlsxSerialText(60, K::date, false), "1900-02-28");  // the phantom 29 February
    EXPECT_EQ(xlsxSerialText(61, K::date, false), "1900-03-01");
    // The whole part is the day and the fraction is the time of day: .5 is noon.
    EXPECT_EQ(xlsxSerialText(45356.5, K::dateTime, false), "2024-03-05T12:00:00");
    EXPECT_EQ(xlsxSerialText(0, K::date, true), "1904-01-01");
    EXPECT_EQ(xlsxSerialText(0.999999999, K::time, false), "00:00:00");  // rounds up to midnight of the next day
    // The fraction times 86400 falls just short of 25689 seconds. Rounding gives 07:08:09, where
    // cutting off would give 07:08:08.
    EXPECT_EQ(xlsxSerialText(0.2973263888, K::time, false), "07:08:09");

    // The letter m means minutes beside hours or seconds and months elsewhere, hence "mm:ss" is a
    // time and "mmm" a date. Letters in quotes or in a colour name do not count, so the d in "day"
    // or [Red] makes no date.
    const std::pair<const char*, K> formats[] = {
        {"yyyy-mm-dd", K::date},       {"dd/mm/yyyy hh:mm", K::dateTime}, {"h:mm AM/PM", K::time},
        {"mm:ss", K::time},            {"[h]:mm:ss", K::elapsedHours},    {"mmm", K::date},
        {"0.00", K::none},             {"General", K::none},              {"0.00E+00", K::none},
        {"\"day\" 0", K::none},        {"[Red]0.00;[Blue]-0.00", K::none}, {"#,##0 \"yd\"", K::none},
        // Elapsed time, and bracketed codes that are not: colours, conditions, locales.
        {"[mm]:ss", K::elapsedMinutes}, {"[ss].00", K::elapsedSeconds}, {"[HH]:MM", K::elapsedHours},
        {"[Magenta]0.00", K::none}, {"[$-409]h:mm AM/PM", K::time},
    };
    for (const auto& [code, kind] : formats) EXPECT_EQ(xlsxFormatKind(code), kind) << code;
}

}  // namespace
