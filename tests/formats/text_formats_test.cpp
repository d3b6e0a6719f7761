/*
 * Pins down the text layer: UTF-8 checking and repair, number texts, the JSON writer, and the CSV
 * and TSV readers and writers. Several tests run a table of inputs and expected results through
 * one function and print the failing input. Refusals are checked as well as results, with the
 * exact message where the kind of fault or its position matters.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "formats/cell_value.h"
#include "formats/text/delimited_text.h"
#include "core/errors.h"
#include "formats/json/json_writer.h"
#include "formats/utf8_text.h"
#include "conversion_test_util.h"

using namespace fenwa;

namespace {

// Gives an empty string when the bytes pass, so valid and faulty input can sit in one table;
// otherwise the message without its exception type.
QString utf8Message(std::string_view bytes) {
    const QString text = test::errorOf([&] { requireUtf8(bytes); });
    return text == "(no error)" ? QString() : test::stripTypeName(text);
}

}  // namespace

TEST(Utf8Text, StrictDecoderNamesEachFault) {
    const struct {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"abc\xC3\xA9", ""},
        {"\xF0\x9F\x98\x80 ok", ""},
        {"a\x80", "Unexpected extension byte"},
        {"\xC3(", "Missing extension byte"},
        {"\xE2\x82(", "Missing extension byte"},
        {"\xC0\xAF", "Overlong encoding"},
        {"\xE0\x80\xAF", "Overlong encoding"},
        {"\xF0\x80\x80\xAF", "Overlong encoding"},
        {"\xED\xA0\x80", "Encoded surrogate"},
        {"\xF4\x90\x80\x80", "Out of unicode range"},
        {"\xF5\x80\x80\x80", "Out of unicode range"},
        {"\xFF", "Invalid UTF-8 byte"},
        {"ab\xE2\x82", "Unfinished UTF-8 octet sequence"},
    };
    // For some lead bytes the second byte decides the fault. E0 80 AF would spell the slash U+002F
    // in three bytes, so it is overlong; ED A0 80 would be the surrogate U+D800; F4 90 80 80 would
    // be U+110000, one past the last code point.
    for (const auto& c : cases) EXPECT_EQ(utf8Message(c.bytes), QString::fromLatin1(c.message)) << c.bytes;
}

TEST(Utf8Text, StreamValidatorAcceptsSequencesSplitAcrossChunks) {
    const std::string text = "a\xE2\x82\xAC\xF0\x9F\x98\x80z";
    // The text has 9 bytes, so cuts 0 to 9 include an empty first and an empty second chunk. Each
    // cut needs a fresh validator, as it carries an open sequence from one feed to the next.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Utf8StreamValidator v;
        v.feed(std::string_view(text).substr(0, cut));
        v.feed(std::string_view(text).substr(cut));
        EXPECT_NO_THROW(v.finish()) << cut;
    }
    Utf8StreamValidator unfinished;
    unfinished.feed("ab\xE2\x82");
    EXPECT_THROW(unfinished.finish(), FormatException);
    Utf8StreamValidator bad;
    bad.feed("\xE2");
    EXPECT_THROW(bad.feed("("), FormatException);
}

TEST(Utf8Text, LossyDecodingReplacesMalformedSequences) {
    // The literal is split because b is a hex digit and would otherwise become part of the \xFF
    // escape.
    EXPECT_EQ(decodeUtf8Lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(decodeUtf8Lossy("\xE2\x82" "A"), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(decodeUtf8Lossy("ok\xC3"), "ok\xEF\xBF\xBD");
}

TEST(Utf8Text, TrimRemovesUnicodeWhiteSpace) {
    EXPECT_EQ(trimWhiteSpace("  x  "), "x");
    EXPECT_EQ(trimWhiteSpace("\t\r\n x y\n"), "x y");
    EXPECT_EQ(trimWhiteSpace("\xC2\xA0" "a\xE3\x80\x80"), "a");
    EXPECT_EQ(trimWhiteSpace("\xE2\x80\x83\xE2\x80\xA8"), "");
    EXPECT_EQ(trimWhiteSpace("\xC3\xA9"), "\xC3\xA9");
}

TEST(Utf8Text, ReadTextFileDropsByteOrderMarkAndRefusesBadBytes) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.json"), bad = dir.filePath("bad.csv");
    test::writeAll(good, "\xEF\xBB\xBF[1]");
    test::writeAll(bad, "caf\xE9\n");
    EXPECT_EQ(readTextFile(good), "[1]");
    try {
        readTextFile(bad);
        FAIL();
    } catch (const FormatException& e) {
        // The letters caf fill offsets 0 to 2. E9 opens a three-byte sequence and the newline
        // cannot continue it, so the offset is that of the lead byte.
        EXPECT_EQ(e.message(), "Missing extension byte at byte offset 3");
    }
    EXPECT_THROW(readTextFile(dir.filePath("missing")), FileSystemException);
}

TEST(NumberText, ShortestRoundTripWithFractionAndExponentRules) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2.0"},      {0.1, "0.1"},        {-1.5, "-1.5"},    {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"}, {1e20, "100000000000000000000.0"}, {1e-6, "0.000001"},
        {123456.789, "123456.789"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.0, "0.0"},      {100.0, "100.0"},    {1.25e-5, "0.0000125"},
    };
    // Whole numbers keep .0 in plain form, which tells them from integers. Plain digits reach from
    // 1e-6 to 1e20 in this table; 1e21 and 1.5e-7 take an exponent, and 1e+21 has no .0.
    for (const auto& c : cases) EXPECT_EQ(doubleText(c.value), c.text);
    EXPECT_EQ(doubleText(std::nan("")), "NaN");
    EXPECT_EQ(valueText(Value(std::int64_t(-42))), "-42");
    EXPECT_EQ(valueText(Value(true)), "true");
    EXPECT_EQ(valueText(Value()), "");
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
    const Json doc = Json::parse(R"([{"a":1,"b":[],"c":{},"d":{"x":"y"},"e":[1.0,null,true]}])");
    EXPECT_EQ(jsonText(doc, true),
              "[\n  {\n    \"a\": 1,\n    \"b\": [],\n    \"c\": {},\n    \"d\": {\n      \"x\": \"y\"\n    },\n"
              "    \"e\": [\n      1.0,\n      null,\n      true\n    ]\n  }\n]");
    EXPECT_EQ(jsonText(doc, false), R"([{"a":1,"b":[],"c":{},"d":{"x":"y"},"e":[1.0,null,true]}])");
    EXPECT_EQ(jsonText(Json::array(), true), "[]");
    EXPECT_EQ(ndjsonText({Json::parse(R"({"k":"v"})"), Json::object()}), "{\"k\":\"v\"}\n{}\n");
}

TEST(JsonWriter, EscapesControlCharactersOnlyAndRefusesNonFinite) {
    std::string out;
    appendJsonString(out, "q\"b\\\b\t\n\f\r\x01\x1f\xC3\xA9/");
    EXPECT_EQ(out, R"("q\"b\\\b\t\n\f\r\u0001\u001f)" "\xC3\xA9" R"(/")");
    std::string s;
    EXPECT_THROW(appendJsonValue(s, Value(std::numeric_limits<double>::infinity())), ConversionException);
    // Deep nesting fails cleanly instead of exhausting the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Json::parse accepts this depth, so the refusal has to come from the writer. A depth of
    // exactly kMaxJsonDepth, tested below, is still written.
    EXPECT_THROW(jsonText(Json::parse(deep), false), FormatException);
    const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_EQ(jsonText(Json::parse(ok), false), ok);
}

TEST(Delimited, SniffsDelimiterFromFirstLine) {
    EXPECT_EQ(sniffDelimiter("a;b;c\n1,2"), ';');
    // With one of each, comma wins over semicolon, and tab does so in the next case. In the last
    // case three semicolons beat two tabs, so the count comes before that preference.
    EXPECT_EQ(sniffDelimiter("a,b;c"), ',');
    EXPECT_EQ(sniffDelimiter("a\tb;c"), '\t');
    EXPECT_EQ(sniffDelimiter("abc"), ',');
    EXPECT_EQ(sniffDelimiter(""), ',');
    EXPECT_EQ(sniffDelimiter("a\tb\tc;d;e;f\r\n"), ';');
}

TEST(Delimited, ReadingDialect) {
    const struct {
        const char* text;
        std::vector<TextRow> rows;
    } cases[] = {
        {"", {}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"\"x\ny\",2\n", {{"x\ny", "2"}}},
        {"a\n\n\nb\n", {{"a"}, {"b"}}},
        {",,\na,\n", {{"a", ""}}},
        {"\"a\"\"b\",c", {{"a\"b", "c"}}},
        {"ab\"c,d", {{"ab\"c", "d"}}},
        {"\"ab\"c,d\",e", {{"abc", "d\"", "e"}}},
        {" a , b ", {{" a ", " b "}}},
        {"\xEF\xBB\xBF" "h1,h2\n", {{"h1", "h2"}}},
        {"a,\"\"\n", {{"a", ""}}},
        {"a,b,", {{"a", "b", ""}}},
    };
    // A row whose fields are all empty is dropped, so blank lines vanish, while "a," keeps its
    // empty second field. A quote opens a quoted part only at the start of a field: ab"c stays as
    // it is.
    for (const auto& c : cases) EXPECT_EQ(readCsvRows(c.text), c.rows) << c.text;
    EXPECT_EQ(readCsvRows("a;b\n1;2"), (std::vector<TextRow>{{"a", "b"}, {"1", "2"}}));
}

TEST(Delimited, TextAfterAClosingQuoteJoinsTheFieldAndLaterLinesStayRows) {
    // As Python's csv and DuckDB read them: the quote closes the quoted part, the rest is plain text.
    const std::vector<std::pair<const char*, std::vector<TextRow>>> cases = {
        {"1,\"Hello\" world,x\n2,foo,\"bar\"\n", {{"1", "Hello world", "x"}, {"2", "foo", "bar"}}},
        {"id,size,note\n2,\"3\" bolt,odd\n3,\"4\" nut,\"x\"\n", {{"id", "size", "note"}, {"2", "3 bolt", "odd"}, {"3", "4 nut", "x"}}},
        {"\"a\"b\"c\",d", {{"ab\"c\"", "d"}}},
        {"\"x\" ,y\r\nz", {{"x ", "y"}, {"z"}}},
        {"\"a\"\"b\" c,d", {{"a\"b c", "d"}}},
        {"\"two\nlines\"!,e\nf,g", {{"two\nlines!", "e"}, {"f", "g"}}},
    };
    for (const auto& [text, rows] : cases) {
        EXPECT_EQ(readDelimitedRows(text, ','), rows) << text;
        // None of the texts has a comma inside a quoted part, so swapping each comma for a tab
        // leaves the expected rows unchanged.
        std::string tsv(text);
        for (char& c : tsv) c = c == ',' ? '\t' : c;
        EXPECT_EQ(readDelimitedRows(tsv, '\t'), rows) << tsv;
    }
}

TEST(Delimited, QuotedFieldOpenAtTheEndFailsNamingItsLine) {
    // Without the check the open field swallows every later row.
    const std::pair<const char*, const char*> cases[] = {
        {"\"open,no close", "line 1"},
        {"id,note\n1,\"unclosed\n2,b\n3,c\n", "line 2"},
        {"id,note\r\n\r\n1,\"a\r\nb\"\r\n2,\"x\"y\r3,\"z", "line 6"},
    };
    for (const auto& [text, line] : cases) {
        EXPECT_EQ(test::stripTypeName(test::errorOf([&] { readCsvRows(text); })),
                  QStringLiteral("The quoted field that starts on %1 is not closed before the end of the file.").arg(line))
            << text;
    }
}

TEST(Delimited, CsvAndTsvWriters) {
    const std::vector<TextRow> rows{{"plain", "a,b", "end ", " start", "q\"t"}, {"line\nbreak", "cr\rx", "tab\tx"}};
    // CSV puts CRLF between rows with none after the last, and also quotes a field with an outer
    // space. TSV ends each row with LF and leaves outer spaces and commas bare, but quotes a field
    // that holds a tab.
    EXPECT_EQ(encodeCsv(rows),
              "plain,\"a,b\",\"end \",\" start\",\"q\"\"t\"\r\n\"line\nbreak\",\"cr\rx\",tab\tx");
    EXPECT_EQ(writeTsv(rows), "plain\ta,b\tend \t start\t\"q\"\"t\"\n\"line\nbreak\"\t\"cr\rx\"\t\"tab\tx\"\n");
    EXPECT_EQ(encodeCsv(std::vector<TextRow>{}), "");
    EXPECT_EQ(writeTsv(std::vector<TextRow>{}), "");
    const std::vector<ValueRow> typed{{Value(), Value(std::int64_t(3)), Value(2.0), Value(false), Value(std::string("x y "))}};
    EXPECT_EQ(encodeCsv(typed), ",3,2.0,false,\"x y \"");
    EXPECT_EQ(writeTsv(typed), "\t3\t2.0\tfalse\tx y \n");
}

TEST(Delimited, ReadsTsvFileWithTabsOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.tsv");
    test::writeAll(path, "a\tb,c\n1\t\"2\t3\"\n");
    // The comma in b,c is plain text here, since no delimiter is guessed, and the tab inside the
    // quotes is part of the field.
    EXPECT_EQ(readTsvRows(path), (std::vector<TextRow>{{"a", "b,c"}, {"1", "2\t3"}}));
}
