// Streaming readers and converters: line splitting, refusals, typing after
// the first 1,000 rows, and what a failed conversion leaves behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "conversion/converter.h"
#include "formats/text/delimited_text.h"
#include "conversion/file_preview.h"
#include "core/errors.h"
#include "formats/text/line_reader.h"
#include "formats/parquet/parquet_reader.h"
#include "conversion/streaming_converters.h"
#include "conversion_test_util.h"
#include "test_support.h"

using namespace fenwa;
using fenwa::test::readAll;
using fenwa::test::writeAll;
using Op = ConversionOp;

namespace {

// Runs the streaming converters on small generated files and checks their output bytes, row counts
// and error texts, some of them against the standard reader or converter. The fixture writes an
// input into a temporary directory, runs one converter on its path and turns a raised
// FormatException into a string to compare. Every test has a fixture object of its own, so outputs
// of one test are not seen by the next. The plain tests feed the line splitter and the record
// counter directly, without files for them to read.
class StreamingTest : public ::testing::Test {
protected:
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        writeAll(path, bytes);
        return path;
    }
    QString out(const char* name) { return dir_.filePath(name); }
    static std::int64_t run(Op op, const QString& in, const QString& out) { return streamingConverters().at(op)(in, out); }
    // The message of the FormatException that f raises.
    template <class F>
    static std::string formatError(F f) {
        try {
            f();
        } catch (const FormatException& e) {
            return e.message().toStdString();
        }
        return "(no error)";
    }

    QTemporaryDir dir_;
};

TEST(StreamingSplit, FieldsAndQuotes) {
    TextRow f;
    // Each pair is a line and the fields it must give. In "p"q""r" the quoted part ends before q,
    // and from there on quotes are plain text, so the field is pq""r" with its doubled quote kept.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,\"say \"\"hi\"\"\",c", {"a", "say \"hi\"", "c"}},  // doubled quotes in a quoted field
        {"a,,", {"a", "", ""}},
        {"5\" pipe,x", {"5\" pipe", "x"}},                      // a quote inside a field stays literal
        {"\"a,b\" c\",d", {"a,b c\"", "d"}},                      // text after the closing quote joins the field
        {"\"\",x", {"", "x"}},
        {" a , b ", {" a ", " b "}},                            // fields are not trimmed
        {"\"x\"\"y\",\"\"\"\",\"p\"q\"\"r\"", {"x\"y", "\"", "pq\"\"r\""}},  // doubled quotes, then plain ones
        {"1,\"Hello\" world,x", {"1", "Hello world", "x"}},
        {"2,\"3\" bolt,\"a\"\"b\" c", {"2", "3 bolt", "a\"b c"}},
    };
    // Both live outside the loop and are reused, so the cases also show that nothing of one line
    // is left in the fields of the next.
    std::vector<std::string_view> views;
    std::string scratch;
    for (const auto& [line, expected] : cases) {
        splitDelimitedLine(line, ',', f);
        EXPECT_EQ(f, expected) << line;
        splitDelimitedLine(line, ',', views, scratch);
        // Copies the views into strings for the comparison; they own no text, and the next call
        // reuses views and scratch.
        EXPECT_EQ(TextRow(views.begin(), views.end()), expected) << line;
        EXPECT_EQ(readDelimitedRows(line, ','), std::vector<TextRow>{expected}) << line;  // as the standard reader
    }
    // With ; as the delimiter a comma is ordinary text.
    splitDelimitedLine("a;b,c", ';', f);
    EXPECT_EQ(f, (TextRow{"a", "b,c"}));
    EXPECT_THROW(splitDelimitedLine("1,\"open", ',', f), FormatException);
    // The doubled quote after ab stands for one quote character, so the field is still open when
    // the line ends.
    EXPECT_THROW(splitDelimitedLine("1,\"ab\"\"c", ',', f), FormatException);
}

TEST_F(StreamingTest, DelimiterFromTheFirstNonEmptyLine) {
    // The two empty lines are passed over. The first line with text has one comma and one
    // semicolon, and the comma wins the tie; the semicolons of the line after it do not count.
    EXPECT_EQ(streamingDelimiter(file("a.csv", "\n\na,b;c\n1;2;3\n")), ',');
    EXPECT_EQ(streamingDelimiter(file("b.csv", "a;b;c\n")), ';');
    // One tab against one semicolon: the tab wins.
    EXPECT_EQ(streamingDelimiter(file("c.csv", "a\tb;c\n")), '\t');
    // A line without a delimiter, like the empty file below, falls back to the comma.
    EXPECT_EQ(streamingDelimiter(file("d.csv", "abc\n")), ',');
    EXPECT_EQ(streamingDelimiter(file("e.csv", "")), ',');
}

TEST_F(StreamingTest, LinesDropByteOrderMarkAndEmptyLines) {
    // CR LF, a lone CR and the end of the file each end a line here. The line of two spaces is not
    // empty, so it is kept.
    LineReader lines(file("l.txt", "\xEF\xBB\xBFh1\r\n\r\n  \rlast"), LineReader::Utf8::strict);
    std::vector<std::string> got;
    // A view of the current line only, so each line is copied into got before next() is called
    // again.
    std::string_view line;
    while (lines.next(line)) got.emplace_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"h1", "  ", "last"}));

    // A BOM CSV streams like one without.
    const QString csv = file("bom.csv", "\xEF\xBB\xBFid,name\n7,a\n");
    EXPECT_EQ(run(Op::csvToNdjson, csv, out("bom.ndjson")), 1);
    // The key is exactly "id", with no mark bytes in front of it, and 7 is written as a number.
    EXPECT_EQ(readAll(out("bom.ndjson")).toStdString(), "{\"id\":7,\"name\":\"a\"}\n");
}

TEST_F(StreamingTest, LinesLongerThanOneBlockAndCrLfAcrossBlocks) {
    // Lines crossing the 4 MiB read blocks, one ending exactly in a CR at a block's end.
    QByteArray big(4 * 1024 * 1024 - 1, 'x');
    // After 4 MiB - 1 characters the CR is the last byte of the first block and its LF the first
    // byte of the second.
    big += "\r\nshort\n";
    // Longer than a whole block and without a line end, so it has to be gathered over several
    // reads and given out at the end of the file.
    big += QByteArray(5 * 1024 * 1024, 'y');
    const QString path = file("big.txt", big);
    LineReader lines(path, LineReader::Utf8::strict);
    std::string_view line;
    ASSERT_TRUE(lines.next(line));
    // The CR is not part of the line, although its LF had not been read yet when the block ended.
    EXPECT_EQ(line.size(), 4u * 1024 * 1024 - 1);
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "short");
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line.size(), 5u * 1024 * 1024);
    EXPECT_FALSE(lines.next(line));
}

TEST_F(StreamingTest, RefusalsLeaveNoOutput) {
    const QString target = out("t.ndjson");
    EXPECT_EQ(formatError([&] { run(Op::csvToNdjson, file("m.csv", "id,text\n1,\"two\nlines\"\n"), target); }),
              kMultiLineMessage);
    // C3 opens a two-byte sequence and 28 cannot continue it. The offset counts from the start of
    // the file: i, d and the line break are bytes 0 to 2.
    EXPECT_EQ(formatError([&] { run(Op::csvToNdjson, file("u.csv", "id\n\xC3\x28\n"), target); }),
              "Missing extension byte at byte offset 3");  // malformed UTF-8 is refused, naming where
    EXPECT_FALSE(QFile::exists(target));

    // An existing output survives a failed conversion untouched.
    writeAll(target, "previous");
    // Two complete objects come before the cut, so the failure arises after records have already
    // been read.
    EXPECT_EQ(formatError([&] { run(Op::jsonToNdjson, file("t.json", "[{\"a\":1},{\"a\":2},{\"a\":"), target); }),
              "JSON file appears to be truncated — the last object was not closed. Nothing was written; an earlier "
              "file at the output path is kept.");
    // Here both objects are closed and only the bracket is absent, which has a message of its own.
    EXPECT_EQ(formatError([&] { run(Op::jsonToNdjson, file("a.json", "[{\"a\":1},\n{\"a\":2}"), target); }),
              "JSON file appears to be truncated — the array was not closed. Nothing was written; an earlier file "
              "at the output path is kept.");
    EXPECT_EQ(readAll(target), "previous");
    // The pattern also matches longer names that begin with t.ndjson, hidden ones included, so a
    // count of one means that no partial file lies beside the kept output.
    EXPECT_EQ(QDir(dir_.path()).entryList({"t.ndjson*"}, QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(StreamingTest, JsonAndNdjsonSourcesFailAsTheStandardReadersDo) {
    const QString target = out("x.csv");
    EXPECT_EQ(formatError([&] { run(Op::jsonToCsv, file("o.json", "{\"a\":1}"), target); }),
              "JSON input must be an array of objects.");
    EXPECT_EQ(formatError([&] { run(Op::ndjsonToCsv, file("n.ndjson", "{\"a\":1}\n[1,2]\n"), target); }),
              "NDJSON line is not a JSON object: [1,2]");
    // Only asks that a FormatException is raised; its text is not fixed here.
    EXPECT_NE(formatError([&] { run(Op::ndjsonToCsv, file("b.ndjson", "{\"a\":1}\n{broken\n"), target); }),
              "(no error)");
    EXPECT_FALSE(QFile::exists(target));

    // Blank lines are skipped; nested keys flatten one level; line breaks anywhere do not matter.
    EXPECT_EQ(run(Op::ndjsonToJson, file("ok.ndjson", "{\"a\":1}\n   \n{\"a\":2}\n"), out("ok.json")), 2);
    EXPECT_EQ(readAll(out("ok.json")), "[\n  {\"a\":1},\n  {\"a\":2}\n]\n");
    // The braces and the escaped quote inside the string must not count as structure, and the line
    // breaks stand between elements and between a key and its colon.
    EXPECT_EQ(run(Op::jsonToCsv, file("s.json", "\xEF\xBB\xBF[{\"a\":{\"b\":1,\"c\":{\"d\":\"}{\\\"\"}}}\r\n,\n{\"a\"\n:{}}]"),
                  out("s.csv")),
              2);
    // The object two levels down stays JSON text in column a.c, quoted for CSV with its quotes
    // doubled. The second record has an empty a, which adds no column and leaves both cells empty.
    EXPECT_EQ(readAll(out("s.csv")), "a.b,a.c\n1,\"{\"\"d\"\":\"\"}{\\\"\"\"\"}\"\n,\n");
}

TEST_F(StreamingTest, JsonArrayElementsThatAreNotObjectsFailAsOnTheStandardPath) {
    // Each text has one element that is not an object: a number, a string holding braces, an
    // array, null, a boolean and a negative number, at different positions.
    const char* const texts[] = {
        "[1, {\"a\":1}]",
        "[{\"a\":1}, \"}{\", {\"a\":2}]",
        "[{\"a\":1},\n {\"a\":2},\n [{\"a\":3}]]",
        "[{\"a\":1}, null]",
        "[{\"a\":1}, {\"a\":2}, true]",
        "[{\"a\":1},\n -2.5]",
    };
    for (const char* text : texts) {
        const QString in = file("e.json", text);
        // The expected text comes from the standard converter on the same file, so the two paths
        // are held to the same wording and the same element position.
        const std::string standard = fenwa::test::stripTypeName(fenwa::test::errorOf([&] {
            standardConverters().at(Op::jsonToNdjson)(in, out("std.ndjson"));
        })).toStdString();
        // Without this check two conversions that both raised nothing would compare as equal.
        EXPECT_TRUE(standard.starts_with("JSON array element ")) << standard;
        for (const Op op : {Op::jsonToNdjson, Op::jsonToCsv, Op::jsonToParquet}) {
            EXPECT_EQ(fenwa::test::stripTypeName(fenwa::test::errorOf([&] { run(op, in, out("s.out")); })).toStdString(),
                      standard)
                << text;
        }
    }
    // Holds after all 18 failed runs, six texts by three targets, since they share this output
    // path.
    EXPECT_FALSE(QFile::exists(out("s.out")));
}

TEST_F(StreamingTest, TextTargetsKeepValuesThatDoNotFitTheTypeOfTheFirstRows) {
    QByteArray csv = "n,flag\n";
    // 1,200 clean rows go past the 1,000 that type the columns, so the odd values in the next line
    // come after the types are settled.
    for (int i = 0; i < 1200; ++i) csv += QByteArray::number(i + 2) + ",true\n";
    csv += "12abc,maybe\n3,false\n";
    const QString in = file("typed.csv", csv);
    EXPECT_EQ(run(Op::csvToNdjson, in, out("typed.ndjson")), 1202);
    const QByteArray text = readAll(out("typed.ndjson"));
    EXPECT_TRUE(text.startsWith("{\"n\":2,\"flag\":true}\n"));
    // The fallback is per value: 12abc and maybe become strings, while the row after them is a
    // number and a boolean again.
    EXPECT_TRUE(text.endsWith("{\"n\":\"12abc\",\"flag\":\"maybe\"}\n{\"n\":3,\"flag\":false}\n")) << text.right(80).data();

    // Parquet targets type every column over all rows.
    EXPECT_EQ(run(Op::csvToParquet, in, out("typed.parquet")), 1202);
    const ValueTable t = readParquetFile(out("typed.parquet"));
    ASSERT_EQ(t.rows.size(), 1202u);
    EXPECT_EQ(t.rows[0][0], Value(std::string("2")));  // the text after row 1,000 makes the column a string
    // Index 1200 is the first row after the clean ones.
    EXPECT_EQ(t.rows[1200][0], Value(std::string("12abc")));
    EXPECT_EQ(t.rows[1200][1], Value(std::string("maybe")));

    // Long rows end the sample at 16 MiB of fields: the first two rows type the columns here.
    const QByteArray wide(9 << 20, 'w');
    const QString longRows = file("long.csv", "n,s\n1," + wide + "\n2," + wide + "\nx,y\n");
    EXPECT_EQ(run(Op::csvToNdjson, longRows, out("long.ndjson")), 3);
    const QByteArray records = readAll(out("long.ndjson"));
    EXPECT_TRUE(records.startsWith("{\"n\":1,\"s\":\"www")) << records.left(20).data();
    EXPECT_TRUE(records.endsWith("\"}\n{\"n\":\"x\",\"s\":\"y\"}\n")) << records.right(40).data();
}

TEST_F(StreamingTest, CountsAndEmptyInputs) {
    QByteArray csv = "h1,h2\n";
    for (int i = 0; i < 10; ++i) csv += "a,b\n";
    EXPECT_EQ(run(Op::csvToTsv, file("ten.csv", csv), out("ten.tsv")), 10);
    // Ten records and the header line; the returned count leaves the header out.
    EXPECT_EQ(readAll(out("ten.tsv")).count('\n'), 11);
    // A header without rows gives zero rows and a Parquet file without columns.
    EXPECT_EQ(run(Op::csvToParquet, file("h.csv", "a,b\n"), out("h.parquet")), 0);
    EXPECT_TRUE(readParquetFile(out("h.parquet")).columns.empty());
    EXPECT_EQ(run(Op::jsonToCsv, file("e.json", "[]"), out("e.csv")), 0);
    EXPECT_EQ(readAll(out("e.csv")), "");
    EXPECT_EQ(run(Op::csvToTsv, file("empty.csv", ""), out("empty.tsv")), 0);
}

TEST(StreamingCount, CountsRecordsAsTheCsvReaderReadsThem) {
    // The header counts as a record. Records whose fields are all empty do not, so the lines ","
    // and "\"\"" add nothing: the second text has a,b and 1,2 and 3,4, which makes 3.
    const struct {
        const char* text;
        qint64 records;
        bool refused;  // a quoted field open at the end: one record for the count, refused by the reader
    } cases[] = {
        {"a,b\n1,2\n", 2, false},
        {"\xEF\xBB\xBF" "a,b\r\n1,2\r\n\r\n,\n3,4", 3, false},
        {"a,b\n\"two\nlines\",x\n\"q\"\"\",y\n", 3, false},
        {"a\n\"\"\n\"x\"\"y\"\nz\n", 3, false},
        {"a,b\r1,2\r", 2, false},
        {"", 0, false},
        {"a,b\n\"two\nlines\",x\n\"q\"\"\"\",y\n", 3, true},
        {"a\n\"\"\n\"x\"y\nz\n", 3, false},  // the quote after x closes its quoted part
        {"1,\"Hello\" world,x\n2,foo,\"bar\"\n", 2, false},
        {"a\n\"x\"y\"\nz\n", 3, false},  // a quote after the quoted part is plain text
        {"\"open\nfield", 1, true},
    };
    for (const auto& c : cases) {
        const std::string_view t(c.text);
        // The reader gets the text without its byte order mark; the counter gets t with the mark
        // and has to drop it itself.
        const std::string body(t.substr(t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0));
        // For a refused text the reader raises before the size is compared, so records is then
        // checked against the counter alone.
        const QString readerError =
            fenwa::test::errorOf([&] { EXPECT_EQ(qint64(readCsvRows(body).size()), c.records) << c.text; });
        EXPECT_EQ(readerError.contains("is not closed"), c.refused) << c.text;
        // Fed whole and byte by byte.
        CsvRecordCounter whole(',');
        whole.feed(t);
        EXPECT_EQ(whole.finish(), c.records) << c.text;
        CsvRecordCounter bytes(',');
        // Splits the mark, CR LF pairs and doubled quotes between calls, so the counter must carry
        // its state from one feed to the next.
        for (const char ch : t) bytes.feed(std::string_view(&ch, 1));
        EXPECT_EQ(bytes.finish(), c.records) << c.text;
    }
}

}  // namespace
