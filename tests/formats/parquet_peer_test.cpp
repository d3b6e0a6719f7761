/*
 * Checks the Parquet writer and reader against PyArrow and DuckDB, which run as Python processes
 * beside the tests. Files go both ways through a temporary directory: ours are written, read by
 * the peers and compared as JSON or printed text, while theirs are written by a script, read here
 * and compared with the values expected of them. The later tests use small group sizes and large
 * texts to see where row groups are cut and how they are handed out in slices.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/errors.h"
#include "formats/json/json_writer.h"
#include "formats/parquet/parquet_reader.h"
#include "formats/parquet/parquet_writer.h"
#include "conversion_test_util.h"

using namespace fenwa;

namespace {

// The peer's answer comes back as parsed JSON, so a test can index it by peer name, then by
// columns, rows or error.
Json runPeer(const QStringList& args) { return test::runPeerScript("parquet_peer.py", args); }

using test::expectSameRows;

class ParquetPeers : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without the Python
    // environment reports skipped tests, not failed ones.
    void SetUp() override {
        if (!QFileInfo::exists(test::peerPython())) GTEST_SKIP() << "peer environment missing (run scripts/setup)";
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ParquetPeers, PyArrowAndDuckDbReadOurFiles) {
    const ParquetSchema schema{{"flag", ParquetType::boolean}, {"small", ParquetType::int32}, {"big", ParquetType::int64},
                               {"ratio", ParquetType::double_}, {"label", ParquetType::byteArray}};
    std::vector<ValueRow> rows;
    // The three nullable columns use periods 9, 7 and 11, so nulls fall on different rows in each
    // and a mix-up of one column's nulls with another's would show. Shifting by 35 takes big past
    // 32 bits from row 1 on (34359738363), and each label holds a two-byte letter, a quote, a
    // comma and a line break.
    for (int i = 0; i < 3000; ++i) {
        rows.push_back({i % 9 == 0 ? Value() : Value(i % 2 == 0), Value(std::int64_t(i - 1500)),
                        i % 7 == 0 ? Value() : Value((std::int64_t(i) << 35) - 5), Value(i * 0.37 - 100),
                        i % 11 == 0 ? Value() : Value("é\"," + std::to_string(i) + "\n")});
    }
    const QString path = dir.filePath("ours.parquet");
    writeParquetFile(path, schema, rows);
    const Json seen = runPeer({"read", path});
    EXPECT_EQ(seen["pyarrow"]["columns"],
              Json::parse(R"([["flag","bool"],["small","int32"],["big","int64"],["ratio","double"],["label","string"]])"));
    EXPECT_EQ(seen["duckdb"]["columns"],
              Json::parse(R"([["flag","BOOLEAN"],["small","INTEGER"],["big","BIGINT"],["ratio","DOUBLE"],["label","VARCHAR"]])"));
    expectSameRows(seen["pyarrow"]["rows"], rows, "pyarrow");
    expectSameRows(seen["duckdb"]["rows"], rows, "duckdb");
}

TEST_F(ParquetPeers, PeersReadEmptyAndWideTables) {
    const QString empty = dir.filePath("empty.parquet");
    // No columns and no rows is still a complete file to write; PyArrow must open it and report
    // two empty lists.
    writeParquetFile(empty, {}, {});
    Json seen = runPeer({"read", empty});
    EXPECT_EQ(seen["pyarrow"]["columns"], Json::array());
    EXPECT_EQ(seen["pyarrow"]["rows"], Json::array());
    // DuckDB refuses any file without columns; that is its own limit.
    EXPECT_NE(seen["duckdb"].value("error", "").find("at least one non-root column"), std::string::npos);

    const QString noRows = dir.filePath("norows.parquet");
    writeParquetFile(noRows, {{"a", ParquetType::int64}, {"b", ParquetType::byteArray}}, {});
    seen = runPeer({"read", noRows});
    EXPECT_EQ(seen["pyarrow"]["columns"], Json::parse(R"([["a","int64"],["b","string"]])"));
    EXPECT_EQ(seen["duckdb"]["rows"], Json::array());

    ParquetSchema wide;
    ValueRow row;
    // Seventeen columns and the root make 18 schema entries, more than the 14 a Thrift list header
    // can count in its short form. Even columns hold text and odd ones integers, so neighbours
    // differ in type and a shift by one column cannot pass unnoticed.
    for (int c = 0; c < 17; ++c) {
        wide.push_back({"c" + std::to_string(c), c % 2 ? ParquetType::int64 : ParquetType::byteArray});
        row.push_back(c % 2 ? Value(std::int64_t(c)) : Value("t" + std::to_string(c)));
    }
    const QString widePath = dir.filePath("wide.parquet");
    // The second row has no cells at all. The writer fills missing cells with nulls, which is why
    // the peers are expected to see seventeen of them.
    writeParquetFile(widePath, wide, {row, ValueRow{}});
    seen = runPeer({"read", widePath});
    EXPECT_EQ(seen["pyarrow"]["columns"].size(), 17u);
    expectSameRows(seen["pyarrow"]["rows"], {row, ValueRow(17)}, "pyarrow");
    expectSameRows(seen["duckdb"]["rows"], {row, ValueRow(17)}, "duckdb");
}

TEST_F(ParquetPeers, ReadsUncompressedFilesOfOtherWritersAndRefusesTheRest) {
    // One run of the script leaves the peer files and expected.json in the directory; the reads
    // below depend on it having finished.
    runPeer({"write", dir.path()});
    const Json expected = Json::parse(test::readAll(dir.filePath("expected.json")).toStdString());
    for (const char* name : {"pyarrow_plain.parquet", "pyarrow_v2.parquet"}) {
        const ValueTable t = readParquetFile(dir.filePath(name));
        EXPECT_EQ(Json(t.columns), expected["columns"]) << name;
        expectSameRows(expected["rows"], t.rows, name);
    }
    const ValueTable duck = readParquetFile(dir.filePath("duckdb_plain.parquet"));
    EXPECT_EQ(duck.columns, (std::vector<std::string>{"i64", "f64", "s"}));
    Json duckExpected = Json::array();
    // The DuckDB file holds three of the expected columns, so cells 2, 4 and 5 of each row are
    // picked in the order i64, f64, s. The indexes follow the column order in expected.json and
    // must change with it.
    for (const auto& r : expected["rows"]) duckExpected.push_back(Json::array({r[2], r[4], r[5]}));
    expectSameRows(duckExpected, duck.rows, "duckdb");

    const std::string prefix = "This Parquet file uses features Fenwa cannot read yet (";
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {
        {"pyarrow_snappy.parquet", "likely Snappy/Gzip compression or dictionary encoding"},
        {"duckdb_snappy.parquet", "likely Snappy/Gzip compression or dictionary encoding"},
        {"pyarrow_dictionary.parquet", "likely Snappy/Gzip compression or dictionary encoding"},
        {"pyarrow_nested.parquet", "nested or repeated columns"},
    };
    // Only the start of the message is compared, up to the end of the reason, so the conversion
    // advice after it can differ. A file that is read without an error counts as a failure, and an
    // exception of another type leaves the loop and fails the test.
    for (const auto& r : refused) {
        try {
            readParquetFile(dir.filePath(r.file));
            ADD_FAILURE() << r.file << " was read";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message().toStdString().substr(0, prefix.size() + std::strlen(r.reason)),
                      prefix + r.reason)
                << r.file;
        }
    }
}

TEST_F(ParquetPeers, LogicalTypesReadAsTheirValues) {
    runPeer({"write", dir.path()});
    // Unsigned above the signed range as decimal text, decimals by their scale,
    // half floats decoded; dates and timestamps keep their stored integers.
    const ValueTable t = readParquetFile(dir.filePath("pyarrow_logical.parquet"));
    EXPECT_EQ(t.columns, (std::vector<std::string>{"u64", "u32", "u8", "dec", "wide", "whole", "h", "d", "ts"}));
    // Whether a cell is text or a number depends on its value or type. 18446744073709551615 is
    // above the signed 64-bit limit and becomes text, while 5 in the same column stays a number.
    // In the column whole, a decimal without fraction digits, 42 is a number but the twenty nines
    // are text. A zero in a scaled decimal keeps its scale, as in "0.000000000".
    const Json expected = Json::parse(R"([
        ["18446744073709551615", 4294967295, 255, "12.34", "-12345678901234567890.123456789", "-99999999999999999999",
         1.5, 19727, 1704416523000],
        [5, 0, 1, "-0.05", "0.000000000", 42, -2.0, null, null],
        [null, 7, null, null, "0.000000001", null, null, 0, 0]])");
    ASSERT_EQ(t.rows.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            EXPECT_EQ(test::asJson(t.rows[r][c]), expected[r][c]) << t.columns[c] << " row " << r;
    }

    // Decimals past a double's 16 digits keep every digit, whether stored as bytes or as integers.
    const Json money = Json::parse(R"([
        ["1234567890123456.78", "9999999999999999999999999999.9999999999", "-1.00000000000000000001", "-9999999.99"],
        ["-9999999999999999.99", "-0.0000000001", "99999999999999999999999999999999999999999999999999999999.99999999999999999999", "0.01"],
        [null, "0.0000000000", null, "1.00"]])");
    // Both files must give the same table, so the text of a decimal cannot depend on how it was
    // stored. The comparison is on text because a double would round 1234567890123456.78.
    for (const char* file : {"pyarrow_decimal_bytes.parquet", "pyarrow_decimal_ints.parquet"}) {
        const ValueTable d = readParquetFile(dir.filePath(file));
        ASSERT_EQ(d.rows.size(), 3u) << file;
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_EQ(test::asJson(d.rows[r][c]), money[r][c]) << file << " " << d.columns[c] << " row " << r;
    }

    // The same UINT64 limit comes up here as text, while 4000000000 fits a signed 64-bit integer
    // and stays a number. The scale of 1.50000 keeps its trailing zeros.
    const ValueTable duck = readParquetFile(dir.filePath("duckdb_logical.parquet"));
    EXPECT_EQ(duck.columns, (std::vector<std::string>{"d4", "d18", "ub", "d30", "ui"}));
    ASSERT_EQ(duck.rows.size(), 1u);
    EXPECT_EQ(Json::array({test::asJson(duck.rows[0][0]), test::asJson(duck.rows[0][1]), test::asJson(duck.rows[0][2]),
                           test::asJson(duck.rows[0][3]), test::asJson(duck.rows[0][4])}),
              Json::parse(R"(["12.34", "-123456789.123", "18446744073709551615", "1.50000", 4000000000])"));
}

TEST_F(ParquetPeers, RepeatedNamesAreMadeUniqueAndEncodingsListed) {
    // The second "a" would become a_2, but a later column already owns that name, so it takes a_3
    // and the last one a_4. The columns that came with a unique name keep it.
    ParquetSchema schema{{"a", ParquetType::int64}, {"a_2", ParquetType::byteArray}, {"a", ParquetType::double_},
                         {"a", ParquetType::boolean}};
    const QString path = dir.filePath("repeated.parquet");
    writeParquetFile(path, schema, {{Value(std::int64_t(1)), Value(std::string("x")), Value(2.5), Value()}});
    // read_table refuses repeated names; every chunk lists the RLE of its levels beside PLAIN.
    const auto py = test::runProcess(
        test::peerPython(),
        {"-c",
         "import sys,pyarrow.parquet as pq\nt=pq.read_table(sys.argv[1])\nprint(t.column_names, t.to_pylist())\n"
         "m=pq.ParquetFile(sys.argv[1]).metadata.row_group(0)\n"
         "print([sorted(m.column(i).encodings) for i in range(m.num_columns)])\n",
         path});
    EXPECT_EQ(py.out.toStdString(),
              "['a', 'a_2', 'a_3', 'a_4'] [{'a': 1, 'a_2': 'x', 'a_3': 2.5, 'a_4': None}]\n"
              "[['PLAIN', 'RLE'], ['PLAIN', 'RLE'], ['PLAIN', 'RLE'], ['PLAIN', 'RLE']]\n")
        << py.err.toStdString();
    // Our reader must see the same names PyArrow printed.
    EXPECT_EQ(readParquetFile(path).columns, (std::vector<std::string>{"a", "a_2", "a_3", "a_4"}));
}

TEST_F(ParquetPeers, StreamedFilesHoldSeveralRowGroups) {
    const QString path = dir.filePath("streamed.parquet");
    // The third argument is the byte size at which a row group is cut. At 64 KiB, 30,000 rows do
    // not fit in one group, so the test covers a file whose rows are spread over several.
    ParquetWriter writer({{"n", ParquetType::int64}, {"s", ParquetType::byteArray}, {"f", ParquetType::boolean}}, path,
                         64 * 1024);
    // Text cells are converted by the column types below. Spaces around " seven " are dropped, an
    // empty or unreadable integer becomes 0, "no" reads as false and "1" as true. An empty string
    // stays an empty string and is not turned into a null.
    const std::string_view cells[][3] = {{"7", " seven ", "true"}, {"", "", "no"}, {"x", "a\"b", "1"}};
    const std::vector<ColumnType> types{ColumnType::integer, ColumnType::string, ColumnType::boolean};
    for (int i = 0; i < 30000; ++i) {
        // Typed rows and text rows alternate in one writer, so both ways of appending must fill
        // the same groups in order. Rows with i % 4 of 1, 2 and 3 take cells[0], cells[1] and
        // cells[2]; row 29999 leaves 3 and so ends the file with cells[2].
        if (i % 4 == 0) writer.appendRow(std::vector<Value>{Value(std::int64_t(i)), Value(std::string("v")), Value()});
        else writer.appendTextRow(cells[i % 4 - 1], types);
    }
    // The rows are complete under the final name only after this call, and the temporary file
    // beside it must be gone by then.
    writer.finishFile();
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    const auto py = test::runProcess(
        test::peerPython(),
        {"-c",
         "import sys,pyarrow.parquet as pq\nf=pq.ParquetFile(sys.argv[1])\nt=f.read()\n"
         "print(f.metadata.num_row_groups > 1, t.num_rows, t.slice(0, 3).to_pylist(), t.slice(29999).to_pylist())\n",
         path});
    EXPECT_EQ(py.out.toStdString(),
              "True 30000 [{'n': 0, 's': 'v', 'f': None}, {'n': 7, 's': 'seven', 'f': True}, "
              "{'n': 0, 's': '', 'f': False}] [{'n': 0, 's': 'a\"b', 'f': True}]\n")
        << py.err.toStdString();
    const ValueTable t = readParquetFile(path);
    ASSERT_EQ(t.rows.size(), 30000u);
    // Row 29996 divides by 4 and was appended as values; row 29997 is the first text row after it.
    // Reading both near the end shows that order holds across the group boundaries.
    EXPECT_EQ(t.rows[29996], (ValueRow{Value(std::int64_t(29996)), Value(std::string("v")), Value()}));
    EXPECT_EQ(t.rows[29997], (ValueRow{Value(std::int64_t(7)), Value(std::string("seven")), Value(true)}));
}

// Long rows: each row past the group's byte size cuts a group, without waiting for a count of rows.
TEST_F(ParquetPeers, LongRowsCutRowGroupsByTheirBytes) {
    const QString path = dir.filePath("long.parquet");
    ParquetWriter writer({{"i", ParquetType::int64}, {"s", ParquetType::byteArray}}, path, 64 * 1024);
    for (int i = 0; i < 10; ++i) {
        // Each text is 102400 bytes against a limit of 65536, so a single row passes the limit and
        // closes its group: ten rows, ten groups. A writer that looked at its size only after many
        // rows would put them all in one.
        writer.appendRow(std::vector<Value>{Value(std::int64_t(i)), Value(std::string(100 * 1024, char('a' + i)))});
    }
    writer.finishFile();
    const auto py = test::runProcess(
        test::peerPython(),
        {"-c",
         "import sys,pyarrow.parquet as pq\nf=pq.ParquetFile(sys.argv[1])\nt=f.read()\n"
         "print(f.metadata.num_row_groups, t.column('i').to_pylist(), [len(x) for x in t.column('s').to_pylist()])\n",
         path});
    EXPECT_EQ(py.out.toStdString(), "10 [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] [102400, 102400, 102400, 102400, 102400, "
                                    "102400, 102400, 102400, 102400, 102400]\n")
        << py.err.toStdString();
}

// A row group is handed out a slice at a time, bounded by rows and by the bytes of its texts,
// so a converter holds a slice however large the group is; the rows are those pyarrow wrote.
TEST_F(ParquetPeers, RowGroupsAreReadASliceAtATime) {
    const QString path = dir.filePath("groups.parquet");
    // The file is made by PyArrow so that its two groups differ: 10,000 short rows with a null at
    // each multiple of five, then 40 rows of 400,000 bytes, about 16 MB. The first tests the bound
    // on rows, the second the bound on bytes.
    const auto py = test::runProcess(
        test::peerPython(),
        {"-c",
         "import sys,pyarrow as pa,pyarrow.parquet as pq\n"
         "small=pa.table({'n':list(range(10000)),'s':[f's{i}' if i%5 else None for i in range(10000)]})\n"
         "big=pa.table({'n':list(range(40)),'s':[chr(97+i%26)*400000 for i in range(40)]})\n"
         "w=pq.ParquetWriter(sys.argv[1],small.schema,compression='none',use_dictionary=False)\n"
         "w.write_table(small,row_group_size=10000)\nw.write_table(big)\nw.close()\n"
         "print(pq.ParquetFile(sys.argv[1]).metadata.num_row_groups)\n",
         path});
    ASSERT_EQ(py.out.trimmed().toStdString(), "2") << py.err.toStdString();
    const auto source = openParquetRows(path);
    EXPECT_EQ(source->columnNames(), (std::vector<std::string>{"n", "s"}));
    std::vector<ValueRow> slice, all;
    int slices = 0;
    // next() replaces the contents of slice and returns false at the end, so the rows are copied
    // to all before the next call.
    while (source->next(slice)) {
        ++slices;
        EXPECT_LE(slice.size(), kSliceRows);
        std::size_t bytes = 0;
        // The last row is left out of the sum because a slice is closed after the row that reaches
        // the bound. Writing i + 1 < size() keeps an empty slice from wrapping below zero.
        for (std::size_t i = 0; i + 1 < slice.size(); ++i) bytes += textBytes(slice[i]);
        EXPECT_LT(bytes, kSliceBytes);  // the last row may pass the bound
        all.insert(all.end(), slice.begin(), slice.end());
    }
    EXPECT_GE(slices, 4);  // 10,000 rows of the first group, then 16 MB of the second
    ASSERT_EQ(all.size(), 10040u);
    EXPECT_EQ(all[5], (ValueRow{Value(std::int64_t(5)), Value()}));
    EXPECT_EQ(all[9999], (ValueRow{Value(std::int64_t(9999)), Value(std::string("s9999"))}));
    // Row 10039 is number 39 of the second group; 39 % 26 is 13, and 97 + 13 is the letter n.
    EXPECT_EQ(all[10039], (ValueRow{Value(std::int64_t(39)), Value(std::string(400000, 'n'))}));
    // Reading the whole file at once must give the same rows as joining the slices.
    EXPECT_EQ(readParquetFile(path).rows, all);
}
