/*
 * Checks our CSV reader and writer and our JSON text against other implementations, so the
 * expected values come from Python's csv module and from Node. Seeded generators build most of the
 * inputs. The CSV tests send data to a Python script in a child process and compare rows as JSON;
 * they skip when the Python environment is absent. The Node test sends numbers and strings to an
 * inline script and compares its answer with ours line by line.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>

#include <bit>
#include <random>

#include "formats/cell_value.h"
#include "formats/text/delimited_text.h"
#include "formats/json/json_writer.h"
#include "conversion_test_util.h"

using namespace fenwa;

namespace {

// Random cells full of what CSV must quote: delimiters, quotes, line ends, blanks, non-ASCII.
std::vector<TextRow> randomRows(std::mt19937& rng, int count) {
    static const char* const pieces[] = {"a", "B", "7", ",", "\"", "\n", "\r\n", "\r", " ", "é", "🙂", ";", "\t", "x y"};
    std::vector<TextRow> rows;
    for (int r = 0; r < count; ++r) {
        // One to five cells, and below zero to five pieces a cell, so blank cells turn up often.
        TextRow row(1 + rng() % 5);
        for (auto& cell : row) {
            const int n = int(rng() % 6);
            for (int k = 0; k < n; ++k) cell += pieces[rng() % std::size(pieces)];
        }
        if (row.size() == 1 && row[0].empty()) row[0] = "only";  // an all-blank record is no record
        // A row of several blank cells would be dropped on reading and break the comparison, so
        // {"", "", ""} becomes {"z", "", ""}.
        bool allEmpty = true;
        for (const auto& c : row) allEmpty &= c.empty();
        if (allEmpty) row[0] = "z";
        rows.push_back(row);
    }
    return rows;
}

Json rowsJson(const std::vector<TextRow>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) out.push_back(r);
    return out;
}

// A failed exit code is recorded but does not stop the test: ASSERT needs a void function. The
// caller then still parses whatever output came back.
QByteArray peer(const QString& command, const QByteArray& input) {
    const auto r = test::runProcess(test::peerPython(), {test::sourceDir() + "/tests/peers/text_peer.py", command}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

class TextPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(test::peerPython())) GTEST_SKIP() << "peer environment missing (run scripts/setup)";
    }
};

}  // namespace

TEST_F(TextPeers, PythonCsvReadsWhatWeWriteAndWeReadWhatItWrites) {
    std::mt19937 rng(20240105);
    const auto rows = randomRows(rng, 400);
    const std::string ours = encodeCsv(rows);
    const Json theirs = Json::parse(peer("csv-read", QByteArray::fromStdString(ours)).toStdString());
    EXPECT_EQ(theirs, rowsJson(rows));

    // The other direction: Python gets the rows as JSON, writes the CSV, and our reader must
    // return the same rows.
    const QByteArray written = peer("csv-write", QByteArray::fromStdString(rowsJson(rows).dump()));
    EXPECT_EQ(readDelimitedRows(written.toStdString(), ','), rows);
}

TEST_F(TextPeers, StrayQuotesReadAsPythonCsvReadsThem) {
    // Texts of quotes placed anywhere: before, inside and after fields, doubled or alone.
    static const char* const pieces[] = {"\"", "\"", "a", "3", " ", ",", "\n", "\"\"", "x y"};
    std::mt19937 rng(31);
    std::vector<std::string> texts;
    std::vector<std::vector<TextRow>> ours;
    // Counts accepted texts, not attempts, so 500 are compared however many are rejected.
    while (texts.size() < 500) {
        std::string text;
        const int n = 2 + int(rng() % 14);
        for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
        try {
            // When the reader throws, nothing is pushed here and the text is not kept either, so
            // ours[i] and texts[i] stay a pair.
            ours.push_back(readDelimitedRows(text, ','));
        } catch (const FormatException&) {
            continue;  // a quote left open to the end, which Python's csv takes as the field's end
        }
        texts.push_back(text);
    }
    const Json theirs = Json::parse(peer("csv-read-each", QByteArray::fromStdString(Json(texts).dump())).toStdString());
    // Must stop the test on a mismatch, because the loop indexes theirs by the positions of texts.
    ASSERT_EQ(theirs.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Json kept = Json::array();  // records of only empty cells are no rows for us
        for (const Json& row : theirs[i]) {
            bool empty = true;
            for (const Json& cell : row) empty = empty && cell.get<std::string>().empty();
            if (!empty) kept.push_back(row);
        }
        EXPECT_EQ(rowsJson(ours[i]), kept) << texts[i];
    }
}

TEST(JsonOracle, NumberTextAndEscapingMatchNodeJsonStringify) {
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty()) GTEST_SKIP() << "node is not installed";
    std::mt19937_64 rng(7);
    // Includes the points where JavaScript changes notation: 1e20 is written out in digits but
    // 1e21 becomes 1e+21, and 1e-6 is 0.000001 but 1e-7 stays 1e-7. 5e-324 and
    // 1.7976931348623157e308 are the smallest and largest positive doubles.
    std::vector<double> numbers{0.1, 1e21, 1e-7, 1.5e-7, 123e18, 5e-324, 1.7976931348623157e308, 2.0, -3.75, 1e20, 1e-6};
    for (int i = 0; i < 3000; ++i) {
        double d = std::bit_cast<double>(rng());
        // JSON.stringify turns NaN and the infinities into null, so they have no number text to
        // compare.
        if (!std::isfinite(d) || d == 0) continue;
        numbers.push_back(d);
        // Random bit patterns are mostly huge or tiny, so this adds a quotient of ordinary size,
        // between -1000000 and 999999.
        numbers.push_back(double(std::int64_t(rng() % 2000000) - 1000000) / double(1 + rng() % 1000));
    }
    std::vector<std::string> strings{"", "plain", "q\"b\\s", "\x01\x1f\x7f", "\b\t\n\f\r", "é🙂\xE2\x80\xA8", "</script>"};
    for (int i = 0; i < 300; ++i) {
        std::string s;
        // Bytes below 0x80 are valid UTF-8 in any order, so the strict dump below accepts them.
        for (int k = 0; k < 8; ++k) s += char(rng() % 0x80);
        strings.push_back(s);
    }
    // Node gets exact values (hex bit patterns) and answers with JSON.stringify.
    std::string script = "const b=Buffer.alloc(8);const lines=require('fs').readFileSync(0,'utf8').split('\\n');"
                         "const n=+lines[0];const out=[];for(let i=1;i<=n;i++){b.writeBigUInt64LE(BigInt('0x'+lines[i]));"
                         "out.push(JSON.stringify(b.readDoubleLE(0)));}"
                         "for(const s of JSON.parse(lines[n+1]))out.push(JSON.stringify(s));console.log(out.join('\\n'));";
    // The input is a count, that many lines of hex, then one line with the JSON list. The count
    // tells the script where the numbers end.
    std::string input = std::to_string(numbers.size()) + "\n";
    for (double d : numbers) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
        input += buf;
        input += '\n';
    }
    Json list = Json::array();
    for (const auto& s : strings) list.push_back(s);
    // The dump escapes line breaks inside the strings, so the list stays on the single line the
    // script reads.
    input += list.dump(-1, ' ', false, Json::error_handler_t::strict) + "\n";
    const auto r = test::runProcess(node, {"-e", QString::fromStdString(script)}, QByteArray::fromStdString(input));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(std::size_t(lines.size()), numbers.size() + strings.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::string expected = lines[qsizetype(i)].toStdString();
        // Node prints 2.0 as 2, which becomes 2.0 here; 1e+21 holds an e and is left alone.
        if (expected.find_first_of(".e") == std::string::npos) expected += ".0";  // our rule for whole numbers
        EXPECT_EQ(doubleText(numbers[i]), expected);
    }
    for (std::size_t i = 0; i < strings.size(); ++i) {
        std::string ours;
        appendJsonString(ours, strings[i]);
        // Node answers the strings after the numbers, hence the offset.
        EXPECT_EQ(ours, lines[qsizetype(numbers.size() + i)].toStdString());
    }
}
