// The 27 in-memory kinds and the 14 streaming kinds over small fixtures:
// exact outputs, and every output read back by independent readers (python
// csv and json, pyarrow and DuckDB for Parquet).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

#include "conversion/converter.h"
#include "core/cancel_token.h"
#include "core/errors.h"
#include "formats/json/json_writer.h"
#include "formats/parquet/parquet_writer.h"
#include "conversion/streaming_converters.h"
#include "conversion_test_util.h"
#include "test_support.h"

using namespace fenwa;
using fenwa::test::readAll;
using Op = ConversionOp;

namespace {

// Holds the awkward cells of a delimited file: a comma and doubled quotes inside quoted names, an
// empty score and an empty last field. The values also decide the types expected below: 3.5 beside
// 4 makes score a double, so 4 comes out as 4.0, and active mixes true and false with a 1, which
// comes out as true.
const char* const kPeopleCsv =
    "id,name,score,active,joined\n"
    "1,\"Smith, Ann\",3.5,true,2024-01-05\n"
    "2,Bob,4,false,2024-02-10\n"
    "3,\"Quote \"\"Q\"\"\",,1,\n";
// The same rows split by tabs. Smith, Ann needs no quotes here because a comma is not the
// separator, while the name that contains quotes still does. Both sources must yield the same
// typed output.
const char* const kPeopleTsv =
    "id\tname\tscore\tactive\tjoined\n"
    "1\tSmith, Ann\t3.5\ttrue\t2024-01-05\n"
    "2\tBob\t4\tfalse\t2024-02-10\n"
    "3\t\"Quote \"\"Q\"\"\"\t\t1\t\n";
// The second record names c before b, yet b comes first in the expected headers: columns are
// ordered by first appearance across the records. Column a holds 1 and 2.5, which makes it a
// double in Parquet, so 1 is read back as 1.0.
const char* const kRecordsJson = R"([{"a":1,"b":{"x":"p","y":2}},{"a":2.5,"c":null,"b":{"x":"q"}}])";
// The blank line between the two records must be skipped without being counted, so the expected
// row count stays 2.
const char* const kRecordsNdjson = "{\"a\":1,\"b\":{\"x\":\"p\",\"y\":2}}\n\n{\"a\":2.5,\"c\":null,\"b\":{\"x\":\"q\"}}\n";
// Column "b" is named only by the third record, yet the second holds text for it (its object).
const char* const kLateColumnsJson = R"([{"a":1},{"b":{"x":1}},{"b":3},{"a":2}])";
// Attributes and child elements both become columns. The first row lacks city and the second lacks
// id, so each output must fill the gap with an empty text.
const char* const kRowsXml = "<rows><row id=\"1\"><name>Ann</name></row><row><name>Bob</name><city>Oslo</city></row></rows>";

// Expected from both the CSV and the TSV source. An empty cell takes the default of its column
// type: the missing score becomes 0.0 rather than null, and the missing joined stays an empty
// string. No line break follows the closing bracket.
const char* const kPeopleJson = R"([
  {
    "id": 1,
    "name": "Smith, Ann",
    "score": 3.5,
    "active": true,
    "joined": "2024-01-05"
  },
  {
    "id": 2,
    "name": "Bob",
    "score": 4.0,
    "active": false,
    "joined": "2024-02-10"
  },
  {
    "id": 3,
    "name": "Quote \"Q\"",
    "score": 0.0,
    "active": true,
    "joined": ""
  }
])";
const char* const kPeopleNdjson =
    "{\"id\":1,\"name\":\"Smith, Ann\",\"score\":3.5,\"active\":true,\"joined\":\"2024-01-05\"}\n"
    "{\"id\":2,\"name\":\"Bob\",\"score\":4.0,\"active\":false,\"joined\":\"2024-02-10\"}\n"
    "{\"id\":3,\"name\":\"Quote \\\"Q\\\"\",\"score\":0.0,\"active\":true,\"joined\":\"\"}\n";
// Describes a Parquet file as name and type pairs plus its rows. It is compared as parsed JSON, so
// spacing does not matter, but the order of columns and rows does.
const char* const kPeopleParquet =
    R"({"columns":[["id","int64"],["name","string"],["score","double"],["active","bool"],["joined","string"]],)"
    R"("rows":[[1,"Smith, Ann",3.5,true,"2024-01-05"],[2,"Bob",4.0,false,"2024-02-10"],[3,"Quote \"Q\"",0.0,true,""]]})";
// A null n must survive as a JSON null here, unlike an empty CSV cell, and the CRLF inside s must
// be kept unchanged.
const char* const kValuesJson = R"([
  {
    "n": 1,
    "s": "x\r\ny",
    "f": 1.5,
    "b": true
  },
  {
    "n": null,
    "s": "z",
    "f": 2.0,
    "b": false
  }
])";
const char* const kValuesNdjson = "{\"n\":1,\"s\":\"x\\r\\ny\",\"f\":1.5,\"b\":true}\n{\"n\":null,\"s\":\"z\",\"f\":2.0,\"b\":false}\n";
// Values become texts before typing: a column of 1 and none is boolean.
const char* const kValuesParquet =
    R"({"columns":[["n","bool"],["s","string"],["f","double"],["b","bool"]],)"
    R"("rows":[[true,"x\r\ny",1.5,true],[false,"z",2.0,false]]})";
// Expected when the source names no column, as with an empty array or an empty file. A standard
// conversion of a header without rows keeps its columns instead.
const char* const kNoColumnsParquet = R"({"columns":[],"rows":[]})";

// One conversion with its expected result. The exact-output, cancellation and streaming tests all
// walk the same table, so a new entry takes part in each of them unless that test skips its kind
// or input.
struct Case {
    Op op;
    const char* input;
    const char* output;  // exact text, or the peer's reading for Parquet
    // The count the converter returns covers data records only: people.csv has four lines, one of
    // them the header, and gives 3.
    std::int64_t rows;
};

// The jsonToCsv entry for records.json must stay first, because the exact-output test checks
// outputs[0] against its cells. CSV rows are separated by CRLF, or by LF from Avro and Arrow,
// where a CRLF inside a cell also becomes LF; no line break ends the file. TSV ends its rows with
// LF, the last included. In late.json the object {"x":1} fills b.x and is also kept as text in b,
// because a later record holds a plain 3 for b. Fields a record lacks become 0, false or an empty
// string in Parquet.
const Case kCases[] = {
    {Op::jsonToCsv, "records.json", "a,b.x,b.y,c\r\n1,p,2,\r\n2.5,q,,", 2},
    {Op::jsonToTsv, "records.json",
     "a\tb\tc\n1\t\"{\"\"x\"\":\"\"p\"\",\"\"y\"\":2}\"\t\n2.5\t\"{\"\"x\"\":\"\"q\"\"}\"\t\n", 2},
    {Op::jsonToParquet, "records.json",
     R"({"columns":[["a","double"],["b.x","string"],["b.y","int64"],["c","string"]],"rows":[[1.0,"p",2,""],[2.5,"q",0,""]]})",
     2},
    {Op::jsonToParquet, "late.json",
     R"({"columns":[["a","int64"],["b.x","bool"],["b","string"]],"rows":[[1,false,""],[0,true,"{\"x\":1}"],[0,false,"3"],[2,false,""]]})",
     4},
    {Op::jsonToNdjson, "records.json", "{\"a\":1,\"b\":{\"x\":\"p\",\"y\":2}}\n{\"a\":2.5,\"c\":null,\"b\":{\"x\":\"q\"}}\n", 2},
    {Op::csvToJson, "people.csv", kPeopleJson, 3},
    {Op::csvToTsv, "people.csv",
     "id\tname\tscore\tactive\tjoined\n1\tSmith, Ann\t3.5\ttrue\t2024-01-05\n2\tBob\t4\tfalse\t2024-02-10\n"
     "3\t\"Quote \"\"Q\"\"\"\t\t1\t\n",
     3},
    {Op::csvToParquet, "people.csv", kPeopleParquet, 3},
    {Op::csvToNdjson, "people.csv", kPeopleNdjson, 3},
    {Op::tsvToJson, "people.tsv", kPeopleJson, 3},
    {Op::tsvToCsv, "people.tsv",
     "id,name,score,active,joined\r\n1,\"Smith, Ann\",3.5,true,2024-01-05\r\n2,Bob,4,false,2024-02-10\r\n"
     "3,\"Quote \"\"Q\"\"\",,1,",
     3},
    {Op::tsvToParquet, "people.tsv", kPeopleParquet, 3},
    {Op::ndjsonToJson, "records.ndjson", R"([
  {
    "a": 1,
    "b": {
      "x": "p",
      "y": 2
    }
  },
  {
    "a": 2.5,
    "c": null,
    "b": {
      "x": "q"
    }
  }
])",
     2},
    {Op::ndjsonToCsv, "records.ndjson",
     "a,b,c\r\n1,\"{\"\"x\"\":\"\"p\"\",\"\"y\"\":2}\",\r\n2.5,\"{\"\"x\"\":\"\"q\"\"}\",", 2},
    {Op::ndjsonToParquet, "records.ndjson",
     R"({"columns":[["a","double"],["b","string"],["c","string"]],"rows":[[1.0,"{\"x\":\"p\",\"y\":2}",""],[2.5,"{\"x\":\"q\"}",""]]})",
     2},
    {Op::parquetToCsv, "values.parquet", "n,s,f,b\r\n1,\"x\r\ny\",1.5,true\r\n,z,2.0,false", 2},
    {Op::parquetToTsv, "values.parquet", "n\ts\tf\tb\n1\t\"x\r\ny\"\t1.5\ttrue\n\tz\t2.0\tfalse\n", 2},
    {Op::parquetToJson, "values.parquet", kValuesJson, 2},
    {Op::parquetToNdjson, "values.parquet", kValuesNdjson, 2},
    {Op::xmlToCsv, "rows.xml", "id,name,city\r\n1,Ann,\r\n,Bob,Oslo", 2},
    {Op::xmlToJson, "rows.xml", R"([
  {
    "id": "1",
    "name": "Ann",
    "city": ""
  },
  {
    "id": "",
    "name": "Bob",
    "city": "Oslo"
  }
])",
     2},
    {Op::xmlToNdjson, "rows.xml", "{\"id\":\"1\",\"name\":\"Ann\",\"city\":\"\"}\n{\"id\":\"\",\"name\":\"Bob\",\"city\":\"Oslo\"}\n", 2},
    {Op::avroToCsv, "values.avro", "n,s,f,b\n1,\"x\ny\",1.5,true\n,z,2.0,false", 2},
    {Op::avroToJson, "values.avro", kValuesJson, 2},
    {Op::avroToParquet, "values.avro", kValuesParquet, 2},
    {Op::arrowToCsv, "values.arrow", "n,s,f,b\n1,\"x\ny\",1.5,true\n,z,2.0,false", 2},
    {Op::arrowToJson, "values.arrow", kValuesJson, 2},  // an Arrow null is a JSON null
    {Op::arrowToParquet, "values.arrow", kValuesParquet, 2},

    // Empty inputs and header-only sources.
    {Op::jsonToCsv, "empty.json", "", 0},
    {Op::jsonToTsv, "empty.json", "\n", 0},
    {Op::jsonToParquet, "empty.json", kNoColumnsParquet, 0},
    {Op::jsonToNdjson, "empty.json", "", 0},
    {Op::csvToJson, "empty.csv", "[]", 0},
    {Op::csvToTsv, "empty.csv", "", 0},
    {Op::csvToParquet, "empty.csv", kNoColumnsParquet, 0},
    {Op::csvToNdjson, "empty.csv", "", 0},
    {Op::csvToJson, "header.csv", "[]", 0},
    {Op::csvToNdjson, "header.csv", "", 0},
    {Op::csvToTsv, "header.csv", "a\tb\n", 0},
    {Op::csvToParquet, "header.csv", R"({"columns":[["a","string"],["b","string"]],"rows":[]})", 0},
    {Op::tsvToCsv, "empty.tsv", "", 0},
    {Op::tsvToJson, "empty.tsv", "[]", 0},
    {Op::ndjsonToJson, "empty.ndjson", "[]", 0},
    {Op::ndjsonToCsv, "empty.ndjson", "", 0},
    {Op::ndjsonToParquet, "empty.ndjson", kNoColumnsParquet, 0},
    {Op::parquetToCsv, "empty.parquet", "n,s,f,b", 0},
    {Op::parquetToTsv, "empty.parquet", "n\ts\tf\tb\n", 0},
    {Op::parquetToJson, "empty.parquet", "[]", 0},
    {Op::parquetToNdjson, "empty.parquet", "", 0},
    {Op::parquetToCsv, "norows_pyarrow.parquet", "n,s,f,b", 0},
    {Op::parquetToCsv, "norows_pyarrow_dictionary.parquet", "n,s,f,b", 0},
    {Op::parquetToCsv, "norows_duckdb.parquet", "n,s,f,b", 0},
    {Op::parquetToJson, "norows_pyarrow_dictionary.parquet", "[]", 0},
    {Op::xmlToCsv, "empty.xml", "", 0},
    {Op::xmlToJson, "empty.xml", "[]", 0},
    {Op::xmlToNdjson, "empty.xml", "", 0},
    {Op::avroToCsv, "empty.avro", "", 0},
    {Op::avroToJson, "empty.avro", "[]", 0},
    {Op::avroToParquet, "empty.avro", kNoColumnsParquet, 0},
    {Op::arrowToCsv, "empty.arrow", "", 0},
    {Op::arrowToJson, "empty.arrow", "[]", 0},
    {Op::arrowToParquet, "empty.arrow", kNoColumnsParquet, 0},
};

// Takes the target format from the text after the first "To" of the enumerator name: csvToNdjson
// gives ".ndjson". The suffix matters beyond looks, since the tests use it to tell Parquet outputs
// from text ones.
QString extensionOf(Op op) {
    const QString name = enumName(op);
    const auto to = name.indexOf(u"To");
    return QStringLiteral(".") + name.mid(to + 2).toLower();
}

// Inputs are built once and shared by the tests of the suite, while outputs go to a directory of
// their own per test. Tests must therefore treat the input directory as read-only.
class ConvertersTest : public ::testing::Test {
protected:
    // Runs once before the first test, since starting a Python process for each test would be
    // slow. Small text inputs are written here; the script receives the same directory and adds
    // the binary ones that need other libraries, such as the Avro and Arrow files.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        const std::pair<const char*, const char*> texts[] = {
            {"people.csv", kPeopleCsv}, {"people.tsv", kPeopleTsv}, {"records.json", kRecordsJson},
            {"records.ndjson", kRecordsNdjson}, {"rows.xml", kRowsXml}, {"empty.json", "[]"},
            {"empty.csv", ""}, {"header.csv", "a,b\n"}, {"empty.tsv", ""}, {"empty.ndjson", ""},
            {"empty.xml", "<rows/>"}, {"late.json", kLateColumnsJson},
        };
        for (const auto& [name, text] : texts) fenwa::test::writeAll(dir_->filePath(name), text);
        const auto py = fenwa::test::runProcess(
            fenwa::test::peerPython(), {fenwa::test::sourceDir() + "/tests/peers/conversion_fixtures.py", dir_->path()});
        // The script's error output is attached to the failure, because a missing Python package
        // would otherwise show up only as a nonzero exit code.
        ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
        // Columns without rows (pyarrow writes such chunks without any page).
        ParquetWriter({{"n", ParquetType::int64}, {"s", ParquetType::byteArray}, {"f", ParquetType::double_},
                       {"b", ParquetType::boolean}})
            .finish(dir_->filePath("empty.parquet"));
    }
    // Destroying the QTemporaryDir deletes the directory with its files, so this must wait until
    // the last test has read its inputs.
    static void TearDownTestSuite() { dir_.reset(); }

    static QString in(const char* name) { return dir_->filePath(name); }

    // Every output read by the peers at once: path -> JSON.
    static Json peerRead(const QStringList& paths) {
        // One process reads the whole list, which keeps the cost of starting Python independent of
        // the number of cases. The result is keyed by the path strings passed in, so callers must
        // look outputs up by exactly the same text.
        const auto r = fenwa::test::runProcess(
            fenwa::test::peerPython(), QStringList{fenwa::test::sourceDir() + "/tests/peers/conversion_dump.py"} + paths);
        // This function returns a value, so a fatal ASSERT cannot be used here. The failure is
        // recorded and a null Json is returned, which keeps the parser away from incomplete
        // output.
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.exitCode == 0 ? Json::parse(r.out.toStdString()) : Json();
    }

    static std::unique_ptr<QTemporaryDir> dir_;
    // GoogleTest constructs a new fixture object for each test, so file names may repeat between
    // tests without clashing.
    QTemporaryDir out_;
};
std::unique_ptr<QTemporaryDir> ConvertersTest::dir_;

TEST_F(ConvertersTest, StandardKindsWriteExactOutputsThatPeersRead) {
    const auto& table = standardConverters();
    ASSERT_EQ(table.size(), 27u);
    QStringList outputs;
    std::map<QString, const Case*> byOutput;
    // Numbers the outputs, since many cases share an extension: the first two become 0.csv and
    // 1.tsv.
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(enumText(c.op).toStdString() + " " + c.input);
        const QString outPath = out_.filePath(QString::number(n++) + extensionOf(c.op));
        ASSERT_EQ(table.count(c.op), 1u);
        const std::int64_t rows = table.at(c.op)(in(c.input), outPath);
        EXPECT_EQ(rows, c.rows);
        // Parquet bytes are not compared, because for that format the expected text describes what
        // the peer reads; those files are checked after the loop.
        if (!outPath.endsWith(u".parquet")) {
            EXPECT_EQ(readAll(outPath).toStdString(), c.output);
        }
        outputs << outPath;
        // The map is sorted by path and ties a result back to its case, while outputs keeps the
        // table order. The pointer stays valid because kCases is static.
        byOutput[outPath] = &c;
    }
    // Empty CSV and NDJSON outputs are valid empty documents for the peers too.
    const Json read = peerRead(outputs);
    // Text outputs only have to be present here, which shows that the peer could read them; their
    // exact content was compared above. Parquet outputs get their content check in this loop.
    for (const auto& [path, c] : byOutput) {
        SCOPED_TRACE(enumText(c->op).toStdString() + " " + c->input);
        ASSERT_TRUE(read.contains(path.toStdString()));
        if (path.endsWith(u".parquet")) {
            EXPECT_EQ(read[path.toStdString()], Json::parse(c->output));
        }
    }
    // The CSV reader of the peer finds the same cells that we wrote.
    EXPECT_EQ(read[outputs[0].toStdString()].dump(), R"([["a","b.x","b.y","c"],["1","p","2",""],["2.5","q","",""]])");
}

// A bad byte sequence must stop the conversion rather than be replaced silently, and the message
// must let the user find the cell.
TEST_F(ConvertersTest, AValueThatIsNotUtf8FailsNamingItsColumnAndRow) {
    const struct {
        Op op;
        const char* input;
        const char* message;
    } cases[] = {
        {Op::avroToCsv, "malformed.avro", "FormatException: Unfinished UTF-8 octet sequence in column \"amount\", row 3"},
        {Op::parquetToJson, "malformed.parquet", "FormatException: Invalid UTF-8 byte in column \"blob\", row 3"},
        {Op::arrowToCsv, "malformed.arrow", "FormatException: Invalid UTF-8 byte in column \"blob\", row 3"},
    };
    for (const auto& c : cases) {
        // Two of the cases write to malformed.csv. That works only because a failed conversion
        // leaves no target behind, which the last check of the loop confirms before the name is
        // used again.
        const QString target = out_.filePath("malformed" + extensionOf(c.op));
        EXPECT_EQ(fenwa::test::errorOf([&] { standardConverters().at(c.op)(in(c.input), target); }), c.message)
            << c.input;
        EXPECT_FALSE(QFile::exists(target));
    }
}

// A cancelled conversion stops at its next block, the last one at the latest: every converter of
// both tables then fails with CancelledException, leaves no staged file and keeps an earlier output.
TEST_F(ConvertersTest, ACancelledConverterStopsAndKeepsTheEarlierOutput) {
    CancelToken token;
    token.cancel();
    // The converters take only an input and an output path, so the token reaches them through this
    // scope, which has to outlive the loops below. The token is cancelled beforehand, so even the
    // empty inputs must notice it.
    const CancelScope scope(token);
    for (const ConverterTable* table : {&standardConverters(), &streamingConverters()}) {
        for (const Case& c : kCases) {
            // The streaming table covers fewer kinds than the cases do, and at() would throw for a
            // kind it lacks.
            if (!table->count(c.op)) continue;
            SCOPED_TRACE(enumText(c.op).toStdString() + " " + c.input);
            const QString target = out_.filePath("earlier" + extensionOf(c.op));
            fenwa::test::writeAll(target, "earlier");
            EXPECT_EQ(fenwa::test::errorOf([&] { table->at(c.op)(in(c.input), target); }), "Cancelled");
            EXPECT_EQ(readAll(target), "earlier");
            // Hidden files are listed too, so a leftover temporary file with a leading dot would
            // be counted. The single entry allowed is the earlier output itself.
            EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
            // Without this, the count would fail at the next extension: earlier.csv would still be
            // there beside earlier.tsv.
            QFile::remove(target);
        }
    }
}

TEST_F(ConvertersTest, StreamingKindsAgreeWithStandardWhereTheRulesAgree) {
    const auto& streaming = streamingConverters();
    ASSERT_EQ(streaming.size(), 14u);
    const auto& standard = standardConverters();
    QStringList paths;
    std::vector<std::pair<QString, QString>> pairs;  // streaming output, standard output
    int n = 0;
    for (const Case& c : kCases) {
        if (!streaming.count(c.op)) continue;
        // Where the rules differ: JSON to TSV flattens nested objects when streaming, a
        // header-only CSV streams to a Parquet file without columns, and streaming types a
        // column only from the records that name it.
        if (c.op == Op::jsonToTsv || QByteArray(c.input) == "late.json") continue;
        // Wrapping the name in QByteArray compares characters; comparing two const char pointers
        // would compare addresses.
        if (c.op == Op::csvToParquet && QByteArray(c.input) == "header.csv") continue;
        SCOPED_TRACE(enumText(c.op).toStdString() + " " + c.input);
        // Both outputs of a case carry the same number, with s for streaming and m for standard,
        // so n is advanced only in the second name.
        const QString a = out_.filePath("s" + QString::number(n) + extensionOf(c.op));
        const QString b = out_.filePath("m" + QString::number(n++) + extensionOf(c.op));
        EXPECT_EQ(streaming.at(c.op)(in(c.input), a), c.rows);
        standard.at(c.op)(in(c.input), b);
        paths << a << b;
        pairs.emplace_back(a, b);
    }
    const Json read = peerRead(paths);
    // The comparison uses the peer's parsed content, not bytes, because the layouts differ on
    // purpose: streaming ends CSV lines with LF where the standard kind may use CRLF, yet the
    // cells must match.
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(read[a.toStdString()], read[b.toStdString()]) << a.toStdString();
    }
    // Layouts of the streaming writers.
    const QString json = out_.filePath("layout.json");
    // Streaming JSON puts one compact record on a line, indented by two spaces, and ends with a
    // line break, whereas the standard kind spreads a record over several lines.
    streaming.at(Op::csvToJson)(in("people.csv"), json);
    EXPECT_TRUE(readAll(json).startsWith("[\n  {\"id\":1,\"name\":\"Smith, Ann\""));
    EXPECT_TRUE(readAll(json).endsWith("\"joined\":\"\"}\n]\n"));
    // Reuses the path, so this also needs the previous output to be replaced. With no records, the
    // opening and closing parts meet around an empty line.
    streaming.at(Op::csvToJson)(in("header.csv"), json);
    EXPECT_EQ(readAll(json), "[\n\n]\n");
    const QString csv = out_.filePath("layout.csv");
    streaming.at(Op::tsvToCsv)(in("people.tsv"), csv);
    EXPECT_EQ(readAll(csv),
              "id,name,score,active,joined\n1,\"Smith, Ann\",3.5,true,2024-01-05\n2,Bob,4,false,2024-02-10\n"
              "3,\"Quote \"\"Q\"\"\",,1,\n");
    const QString tsv = out_.filePath("layout.tsv");
    // This pair is skipped in the comparison above, so its flattened form is checked here: b
    // splits into b.x and b.y, and the second record leaves b.y and c empty.
    EXPECT_EQ(streaming.at(Op::jsonToTsv)(in("records.json"), tsv), 2);
    EXPECT_EQ(readAll(tsv), "a\tb.x\tb.y\tc\n1\tp\t2\t\n2.5\tq\t\t\n");
}

}  // namespace
