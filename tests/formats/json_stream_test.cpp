// The streaming JSON reader against the whole-file reader: the same records
// from the same documents, the same sentence for every document refused.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/errors.h"
#include "formats/byte_view.h"
#include "formats/json/json_records.h"
#include "formats/json/json_stream.h"
#include "formats/utf8_text.h"
#include "conversion_test_util.h"
#include "test_support.h"

using namespace fenwa;

namespace {

struct Outcome {
    std::vector<Json> records;
    std::string error;
};

Outcome standard(std::string_view bytes) {
    Outcome o;
    try {
        o.records = readJsonRecords(textFromBytes(bytes));
    } catch (const Error& e) {
        o.error = e.toString().toStdString();
    }
    return o;
}

Outcome streamed(std::string_view bytes) {
    Outcome o;
    try {
        JsonArrayObjects objects(QByteArray(bytes.data(), qsizetype(bytes.size())));
        Json object;
        while (objects.next(object)) o.records.push_back(object);
    } catch (const Error& e) {
        o.error = e.toString().toStdString();
        o.records.clear();
    }
    return o;
}

}  // namespace

TEST(JsonStream, RefusesWhatTheWholeFileReaderRefusesWithItsSentence) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Missing, doubled, leading and trailing commas.
        {"[{\"a\":1} {\"b\":2}]", "parse error at line 1, column 10: syntax error while parsing array - unexpected '{'; expected ']'"},
        {"[{\"a\":1},\n\n  {\"b\":2}\n  {\"c\":3}]", ""},
        {"[{\"a\":1},,{\"b\":2}]", ""},
        {"[,{\"a\":1}]", ""},
        {"[{\"a\":1},]", ""},
        // Anything after the array.
        {"[{\"a\":1}] x", "parse error at line 1, column 11: syntax error while parsing value - invalid literal; last read: '1}] x'; expected end of input"},
        {"[{\"a\":1}]\n[{\"b\":2}]", ""},
        {"[]]", ""},
        {"[{\"a\":1}]   \n", "(none)"},
        // Not an array, nothing at all, or a broken document that is not an array.
        {"{\"a\":1}", "FormatException: JSON input must be an array of objects."},
        {"{\"a\":1", ""},
        {"", ""},
        {" \n\t", ""},
        {"\"text\"", ""},
        // Elements that are not objects, and syntax errors after them (the syntax error wins).
        {"[{\"a\":1}, 2]", "ConversionException: JSON array element 1 is not an object (it is number)"},
        {"[{\"a\":1}, [{\"b\":2}], 3 4]", ""},
        {"[\"}{\", {\"a\":1}]", ""},
        // Errors inside an object, on a later line: the line and column of the whole file.
        {"[{\"a\":1},\n {\"b\": tru},\n {\"c\":3}]", ""},
        {"[{\"a\":1},\n {\"b\": [1, 2}]", ""},
        {"[{\"a\": 1e999}]", "FormatException: number overflow parsing '1e999'"},
        {"[{\"a\":\"x\ny\"}]", ""},
        // Cut short.
        {"[{\"a\":1},{\"a\":", std::string("FormatException: ") + kTruncatedJsonMessage},
        {"[{\"a\":1},\n{\"a\":2}", std::string("FormatException: ") + kUnclosedArrayMessage},
        {"[{\"a\":\"abc", ""},
        {"[1, 2", ""},
        // Malformed UTF-8 anywhere wins over a syntax error before it.
        {"[{\"a\":1} x, {\"b\":\"\xC3\x28\"}]", "FormatException: Missing extension byte at byte offset 18"},
        // Byte-order marks: the file's, and one more that the parser skips.
        {"\xEF\xBB\xBF[{\"a\":1}]", "(none)"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[{\"a\":1}]", "(none)"},
        {"\xEF\xBB\xBF[{\"a\":1}\n x]", ""},
        // A zero byte, which the parser takes for the end of its input: after the array, before
        // more data, inside it, after a document that is not an array of objects.
        {std::string("[{\"a\":1}]\0\0\0", 12), std::string("FormatException: ") + kZeroByteAfterJsonMessage},
        {std::string("[{\"a\":1}] \0[{\"b\":2}]", 20), std::string("FormatException: ") + kZeroByteAfterJsonMessage},
        {std::string("[{\"a\":1}\0]", 10), ""},
        {std::string("[{\"a\":1\0}]", 10), ""},
        {std::string("{\"a\":1}\0", 8), "FormatException: JSON input must be an array of objects."},
        {std::string("[1]\0", 4), "ConversionException: JSON array element 0 is not an object (it is number)"},
        // Nested values and strings that hold brackets.
        {"[{\"a\":{\"b\":[1,{\"c\":\"}]\\\"{\"}]}},\r\n{}]", "(none)"},
    };
    for (const auto& [text, expected] : cases) {
        const Outcome s = standard(text);
        const Outcome o = streamed(text);
        EXPECT_EQ(o.error, s.error) << text;
        EXPECT_EQ(o.records, s.records) << text;
        if (expected == "(none)") {
            EXPECT_EQ(s.error, "") << text;
        } else if (!expected.empty()) {
            EXPECT_TRUE(s.error.ends_with(expected)) << text << "\n" << s.error;
        } else {
            EXPECT_NE(s.error, "") << text;
        }
    }
}

TEST(JsonStream, ValuesLongerThanTheCapAreRefusedNamingThem) {
    const std::string big(kMaxValueBytes + 16, 'x');
    const std::string tooLong = " is longer than 64 MiB. Values that long cannot be converted.";
    EXPECT_EQ(streamed("[{\"a\":1},\n{\"b\":\"" + big + "\"}]").error, "FormatException: JSON array element 1" + tooLong);
    // An element that is not an object is refused by the reading again, which stops at the cap too.
    EXPECT_EQ(streamed("[{\"a\":1}, \"" + big + "\"]").error, "FormatException: JSON array element 1" + tooLong);

    QTemporaryDir dir;
    const QString path = dir.filePath("big.ndjson");
    test::writeAll(path, QByteArray::fromStdString("{\"a\":1}\n{\"b\":\"" + big + "\"}\n"));
    NdjsonObjects lines(path);
    Json object;
    ASSERT_TRUE(lines.next(object));
    EXPECT_EQ(test::stripTypeName(test::errorOf([&] { lines.next(object); })).toStdString(),
              "Line 2 is longer than 64 MiB. Lines and fields that long cannot be converted.");
}
