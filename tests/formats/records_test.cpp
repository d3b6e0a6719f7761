/*
 * Feeds short literal inputs to the JSON, NDJSON and XML readers and checks the records, columns
 * and cell texts that come back, or the error they fail with. Error checks run a lambda through
 * errorOf and compare the exception's type name together with its message, so both the kind of
 * failure and its wording are fixed. Larger XML inputs are built in the tests, to place tags and
 * bytes at chosen offsets.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/errors.h"
#include "formats/json/json_records.h"
#include "formats/xml/xml_records.h"
#include "conversion_test_util.h"

using namespace fenwa;

namespace {

using test::errorOf;

std::vector<Json> parseRecords(const char* text) { return readJsonRecords(text); }

}  // namespace

TEST(JsonRecords, ArrayOfObjectsKeepsOrderAndIntegers) {
    // The key a comes twice: it keeps its first place, after z, but takes the last value, 3. The
    // number under m is above the signed 64-bit maximum 9223372036854775807 and must still come
    // back digit for digit.
    const auto records = parseRecords(R"([{"z":1,"a":2.0,"m":12345678901234567890,"a":3}, {}])");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(jsonText(records[0], false), R"({"z":1,"a":3,"m":12345678901234567890})");
    EXPECT_TRUE(records[0]["z"].is_number_integer());
    EXPECT_TRUE(parseRecords("[{\"f\":2.0}]")[0]["f"].is_number_float());
    EXPECT_TRUE(parseRecords("[]").empty());
    EXPECT_EQ(errorOf([] { parseRecords("{}"); }), "FormatException: JSON input must be an array of objects.");
    EXPECT_TRUE(errorOf([] { parseRecords("[1,]"); }).startsWith("FormatException: parse error at line 1"));
    // An array cut short says so, as the streaming reader does.
    EXPECT_EQ(errorOf([] { parseRecords("[1,"); }), QStringLiteral("FormatException: ") + kUnclosedArrayMessage);
    EXPECT_EQ(errorOf([] { parseRecords("[{\"a\":[1,"); }), QStringLiteral("FormatException: ") + kTruncatedJsonMessage);
    EXPECT_TRUE(errorOf([] { parseRecords("[{\"a\":1e425}]"); }).startsWith("FormatException: number overflow"));
    EXPECT_TRUE(errorOf([] { parseRecords("[{},3]"); }).startsWith("ConversionException: JSON array element 1"));
    // The wrong element stands first in the text, yet the later stray comma is reported, so an
    // element's type may not be refused before the rest has parsed.
    EXPECT_TRUE(errorOf([] { parseRecords("[3,{},]"); }).startsWith("FormatException: parse error"));  // syntax first
}

// Records handed on one at a time: in order, only those of a top-level array, and a visitor's own
// failure passes through as it is, even one of the JSON library.
TEST(JsonRecords, VisitedAsTheyAreParsed) {
    int seen = 0;
    // The visitor raises seen before comparing, so the records must arrive as 1 and then 2. A
    // visit to the nested object with 9 would break both this comparison and the count below.
    forEachJsonRecord(R"([{"a":1},{"a":2,"b":[{"a":9}]}])", [&](Json& r) { EXPECT_EQ(r["a"], ++seen); });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(errorOf([&] { forEachJsonRecord(R"({"a":[{"x":1}],"b":{}})", [&](Json&) { ++seen; }); }),
              "FormatException: JSON input must be an array of objects.");
    EXPECT_EQ(seen, 2);
    EXPECT_THROW(forEachJsonRecord(R"([{"a":1}])", [](Json& r) { (void)r.at("missing"); }), Json::out_of_range);
}

TEST(JsonRecords, ColumnsFlattenOneLevel) {
    const auto records = parseRecords(R"([{"a":1},{"b":{"x":1,"y":{"deep":true}}},{"a":2,"c":{}}])");
    // Columns come in order of first appearance. An object is opened one level only, so y stays
    // whole as b.y, and the empty c adds no column, while the plain key list keeps it.
    EXPECT_EQ(collectJsonColumns(records), (std::vector<std::string>{"a", "b.x", "b.y"}));
    EXPECT_EQ(collectRecordKeys(records), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(recordCellText(records[1], "b"), R"({"x":1,"y":{"deep":true}})");
    EXPECT_EQ(recordCellText(records[1], "b.y"), R"({"deep":true})");
    EXPECT_EQ(recordCellText(records[1], "b.x"), "1");
    EXPECT_EQ(recordCellText(records[1], "b.x.ignored"), "1");
    EXPECT_EQ(recordCellText(records[0], "b.x"), "");
    EXPECT_EQ(recordCellText(records[0], "missing"), "");
}

TEST(JsonRecords, CellTexts) {
    // The record is copied out of the temporary vector, so r stays valid after this statement. It
    // holds both a key a.b and an object a with a key b; the literal key wins.
    const auto r = parseRecords(R"([{"n":null,"t":true,"i":-3,"f":2.0,"g":1e21,"s":"x\ny","l":[1,"a"],"a.b":"dotted","a":{"b":"nested"}}])")[0];
    const struct {
        const char* column;
        const char* text;
    } cases[] = {{"n", ""}, {"t", "true"}, {"i", "-3"}, {"f", "2.0"}, {"g", "1e+21"}, {"s", "x\ny"}, {"l", R"([1,"a"])"},
                 {"a.b", "dotted"}};
    for (const auto& c : cases) EXPECT_EQ(recordCellText(r, c.column), c.text) << c.column;
    const auto onlyDotted = parseRecords(R"([{"a.b":5}])")[0];
    EXPECT_EQ(recordCellText(onlyDotted, "a.b"), "5");
}

TEST(JsonRecords, NdjsonLines) {
    // Lines may end in CRLF, LF or a lone CR, and one of blanks only is skipped, which leaves
    // three records. The stray byte E9 becomes U+FFFD instead of failing the read.
    const auto records = ndjsonRecordsFromBytes("{\"a\":1}\r\n   \n{\"b\":\"caf\xE9\"}\r{\"c\":3}");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["b"], "caf\xEF\xBF\xBD");
    EXPECT_EQ(errorOf([] { ndjsonRecordsFromBytes("{}\n [1,2] \n"); }),
              "FormatException: NDJSON line is not a JSON object: [1,2]");
    EXPECT_TRUE(errorOf([] { ndjsonRecordsFromBytes("{\"a\":}\n"); }).startsWith("FormatException: parse error"));
    // The parser stops at a zero byte; what a line holds after one is not dropped in silence.
    EXPECT_EQ(errorOf([] { ndjsonRecordsFromBytes(std::string_view("{\"a\":1}\0{\"b\":2}\n", 16)); }),
              "FormatException: " + QString::fromUtf8(kZeroByteAfterJsonMessage));
    QTemporaryDir dir;
    test::writeAll(dir.filePath("x.ndjson"), "{\"k\":true}\n");
    EXPECT_EQ(readNdjsonRecords(dir.filePath("x.ndjson")).size(), 1u);
}

TEST(XmlRecords, RowsColumnsAndTexts) {
    const TextTable t = xmlRecordsFromBytes(
        R"(<?xml version="1.0"?><rows xmlns:p="urn:x"><!-- c --><row id="1"><name>Ann</name></row>text)"
        R"(<row><name>Bob <![CDATA[<b>]]></name><p:city>Oslo<i>!</i></p:city><name>Rob</name></row></rows>)");
    // Attributes and child elements both become columns, and p:city loses its prefix. In the
    // second row Rob replaces the earlier name, the text of the nested i joins Oslo, and the
    // absent id is an empty cell.
    EXPECT_EQ(t.columns, (std::vector<std::string>{"id", "name", "city"}));
    EXPECT_EQ(t.rows, (std::vector<TextRow>{{"1", "Ann", ""}, {"", "Rob", "Oslo!"}}));
    EXPECT_TRUE(xmlRecordsFromBytes("<root/>").columns.empty());
    EXPECT_TRUE(xmlRecordsFromBytes("<root><a/><b/></root>").rows.empty());
}

TEST(XmlRecords, Errors) {
    EXPECT_EQ(errorOf([] { xmlRecordsFromBytes(""); }), "FormatException: Empty XML document");
    EXPECT_EQ(errorOf([] { xmlRecordsFromBytes("<?xml version=\"1.0\"?>"); }), "FormatException: Empty XML document");
    const QString bad = errorOf([] { xmlRecordsFromBytes("<a><b></a>"); });
    EXPECT_TRUE(bad.startsWith("FormatException: XML parse error: ")) << bad.toStdString();
    EXPECT_TRUE(bad.endsWith(". Ensure the file is well-formed XML."));
    EXPECT_EQ(errorOf([] { xmlRecordsFromBytes("<a>\xFF</a>", "f.xml"); }),
              "FileSystemException: Failed to decode data using encoding 'utf-8', path = 'f.xml'");
    // Declared entities would let a few bytes expand into gigabytes of cell text.
    EXPECT_EQ(errorOf([] {
                  xmlRecordsFromBytes("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">]><r><row><v>&a;&a;&a;</v></row></r>");
              }),
              "FormatException: XML parse error: the document declares entities (<!ENTITY>), which are not read. "
              "Ensure the file is well-formed XML.");
}

// The rows are read from blocks of the input; what follows the root, and which fault is told, must
// not depend on where a block ends: the answers are those of the document read whole.
TEST(XmlRecords, BlocksOfTheInputReadAsTheWholeDocument) {
    constexpr int kBlock = 1 << 20;
    std::string doc = "<rows>";
    while (doc.size() < std::size_t(kBlock) - 40) doc += "<r><a>x</a></r>";
    // The 21 counts the tags of this last row and the closing root tag. The loop grows the text
    // from 6 bytes in steps of 15 and stops at 1048536, so the filler is 1048576 - 1048536 - 21 =
    // 19 characters. The subtraction is unsigned and would wrap if fewer than 21 bytes were left.
    doc += "<r><a>" + std::string(kBlock - doc.size() - 21, 'y') + "</a></r></rows>";
    ASSERT_EQ(doc.size(), std::size_t(kBlock));  // the root closes at the end of the first block
    const QString extra = "FormatException: XML parse error: Extra content at end of document.. Ensure the file is "
                          "well-formed XML.";
    EXPECT_EQ(errorOf([&] { xmlRecordsFromBytes(doc + "<x/>"); }), extra);
    EXPECT_EQ(errorOf([&] { xmlRecordsFromBytes(doc + "text"); }), extra);
    EXPECT_EQ(xmlRecordsFromBytes(doc + "<!-- tail -->\n").rows.size(), xmlRecordsFromBytes(doc).rows.size());
    EXPECT_EQ(errorOf([&] { xmlRecordsFromBytes(doc + std::string(3 << 20, ' ') + "<x/>"); }), extra);

    // A parse error early and malformed UTF-8 blocks later: the UTF-8 fault is told, as before any parse.
    std::string broken = "<rows><r><a>1</b></r>";
    while (broken.size() < 3u * kBlock) broken += "<r><a>z</a></r>";
    EXPECT_EQ(errorOf([&] { xmlRecordsFromBytes(broken + "<r>\xFF</r></rows>", "f.xml"); }),
              "FileSystemException: Failed to decode data using encoding 'utf-8', path = 'f.xml'");
    EXPECT_EQ(errorOf([&] { xmlRecordsFromBytes(broken + "</rows>"); }),
              "FormatException: XML parse error: Opening and ending tag mismatch.. Ensure the file is well-formed XML.");
    // A sequence split between blocks is whole.
    std::string split = "<rows><r><a>";
    // The opening tags take 12 bytes and the filler kBlock - 13, so C3 is the last byte of the
    // first block and A9 the first of the next. The cell is the filler plus these two bytes,
    // kBlock - 11.
    split += std::string(kBlock - split.size() - 1, 'a') + "\xC3\xA9</a></r></rows>";
    const std::string cell = xmlRecordsFromBytes(split).rows.at(0).at(0);
    EXPECT_EQ(cell.size(), std::size_t(kBlock) - 11);
    EXPECT_TRUE(cell.ends_with("aa\xC3\xA9"));
}

TEST(XmlRecords, ARowOfManyChildrenKeepsFirstPositionsAndLastValues) {
    std::string xml = "<r><row>";
    // With 20000 distinct children, comparing each name with all earlier ones would take about 200
    // million comparisons.
    for (int i = 0; i < 20000; ++i) xml += "<c" + std::to_string(i) + ">" + std::to_string(i) + "</c" + std::to_string(i) + ">";
    xml += "<c5>again</c5><c0>zero</c0></row><row><c19999>last</c19999></row></r>";
    const TextTable t = xmlRecordsFromBytes(xml);
    ASSERT_EQ(t.columns.size(), 20000u);
    EXPECT_EQ(t.columns[5], "c5");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0][0], "zero");
    EXPECT_EQ(t.rows[0][5], "again");
    EXPECT_EQ(t.rows[0][19999], "19999");
    // The second row names only c19999, yet its value stands at index 19999, with empty cells
    // before it.
    EXPECT_EQ(t.rows[1][19999], "last");
    EXPECT_EQ(t.rows[1][0], "");
}
