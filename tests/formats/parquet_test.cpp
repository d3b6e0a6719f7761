/*
 * Tests the Parquet code without outside programs, from its Thrift encoding up to whole files.
 * Some tests compare exact bytes from the writer, others send rows through the writer and back
 * through the reader, and the rest build files by hand that the writer would not produce: an older
 * layout, broken lengths and decimal declarations out of range. Those hand-made files share one
 * shape, the magic bytes, the column data, a Thrift footer, the footer's length and the magic
 * bytes again, so a helper that changes one part has to keep the lengths and offsets in step.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <optional>

#include "core/errors.h"
#include "formats/parquet/parquet_reader.h"
#include "formats/parquet/parquet_writer.h"
#include "formats/parquet/thrift_compact.h"
#include "conversion_test_util.h"

using namespace fenwa;

namespace {

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that a byte above 127 gives a table index from 0 to 15; a
    // signed char would shift to a negative one.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Returns the message of the error without its type name, so the tests below compare only the
// sentence a user sees.
QString readError(std::string_view bytes) {
    return test::stripTypeName(test::errorOf([&] { readParquetBytes(bytes); }));
}

// Copies the value in the byte order of the machine, which gives the little-endian form Parquet
// needs on a little-endian host.
std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// A file in the application's older layout: length-prefixed page headers and
// one byte per boolean.
// The length-prefixed page header of that layout, then the values.
std::string legacyChunk(std::int64_t rows, const std::string& values) {
    // For 2 rows the header is the nine bytes 15 04 15 00 15 06 15 06 00. The stored length is
    // therefore 9, and the values begin 13 bytes after the start of the chunk.
    ThriftCompactWriter h;
    h.i32Field(1, std::int32_t(rows));
    h.i32Field(2, 0);
    h.i32Field(3, 3);
    h.i32Field(4, 3);
    h.structEnd();
    return le32(std::uint32_t(h.bytes().size())) + h.bytes() + values;
}

std::string legacyFile(const ParquetSchema& schema, const std::vector<std::string>& pages, std::int64_t rows) {
    std::string file = "PAR1";
    std::vector<std::int64_t> offsets, sizes;
    for (const std::string& values : pages) {
        // The offset is taken before the chunk is appended, so the first one is 4, just behind the
        // magic bytes. Sizes include the length prefix and header. Pages must come in the order of
        // the schema's columns, because the footer pairs them by position.
        offsets.push_back(std::int64_t(file.size()));
        const std::string chunk = legacyChunk(rows, values);
        sizes.push_back(std::int64_t(chunk.size()));
        file += chunk;
    }
    const std::string footer = writeFileMetaData(offsets, sizes, rows, schema);
    return file + footer + le32(std::uint32_t(footer.size())) + "PAR1";
}

// The 64-bit twin of le32, with the same dependence on the host's byte order.
std::string le64(std::int64_t v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

// A one-column file in the older application layout whose column is a
// DECIMAL over a physical type (1 INT32, 2 INT64, 6 BYTE_ARRAY, 7
// FIXED_LEN_BYTE_ARRAY), declared by the converted type or by the logical type.
struct DecimalColumn {
    // The defaults describe an INT64 column. A typeLength of 0 and an empty precision mean that
    // the field is left out of the footer altogether, which differs from writing a zero: one test
    // needs a precision of 0 that is really stored.
    int physical = 2;
    int typeLength = 0;
    std::optional<int> precision;
    int scale = 0;
    bool logicalType = false;
};

// Writes the footer by hand because the test schemas have no way to declare a decimal. The calls
// must keep their nesting: each struct, and each element of a struct list, needs its own
// structEnd, or the later fields would be read as part of the wrong struct.
std::string decimalFile(const DecimalColumn& c, const std::string& values, std::int64_t rows) {
    const std::string file = "PAR1" + legacyChunk(rows, values);
    ThriftCompactWriter f;
    f.i32Field(1, 2);
    // The schema list has two elements, the root with one child and the column d itself.
    f.listField(2, thrift::kStruct, 2);
    f.structBegin();
    f.binaryField(4, "schema");
    f.i32Field(5, 1);
    f.structEnd();
    f.structBegin();
    f.i32Field(1, c.physical);
    if (c.typeLength) f.i32Field(2, c.typeLength);
    // Repetition 1 marks the column as optional.
    f.i32Field(3, 1);
    f.binaryField(4, "d");
    if (c.logicalType) {
        // The logical type is a union inside the schema element, and the decimal is its member 5,
        // hence two structs opened and two closed. In it the scale is field 1 and the precision
        // field 2; the converted type in the other branch puts them in fields 7 and 8 of the
        // schema element.
        f.structField(10);
        f.structField(5);
        f.i32Field(1, c.scale);
        if (c.precision) f.i32Field(2, *c.precision);
        f.structEnd();
        f.structEnd();
    } else {
        f.i32Field(6, 5);
        f.i32Field(7, c.scale);
        if (c.precision) f.i32Field(8, *c.precision);
    }
    f.structEnd();
    f.i64Field(3, rows);
    f.listField(4, thrift::kStruct, 1);
    f.structBegin();
    f.listField(1, thrift::kStruct, 1);
    f.structBegin();
    // Both offsets are 4, the position right after the leading magic bytes where the only chunk
    // starts.
    f.i64Field(2, 4);
    f.structField(3);
    f.i32Field(1, c.physical);
    f.i64Field(5, rows);
    f.i64Field(9, 4);
    // This closes the column's metadata and the next line closes the column chunk, so the row
    // count after them belongs to the row group. The last two ends close the row group and the
    // footer.
    f.structEnd();
    f.structEnd();
    f.i64Field(3, rows);
    f.structEnd();
    f.structEnd();
    const std::string footer = f.take();
    return file + footer + le32(std::uint32_t(footer.size())) + "PAR1";
}

// Messages about unsupported files are put together as this prefix, a reason and the hint below;
// the tests supply the reason between them.
const std::string kCannotRead = "This Parquet file uses features Fenwa cannot read yet (";
const std::string kDuckDbHint =
    "). Convert it to CSV first — e.g. with DuckDB:\nCOPY (SELECT * FROM read_parquet('file.parquet')) TO 'file.csv';";

}  // namespace

TEST(ThriftCompact, FieldHeadersListsAndRoundTrip) {
    ThriftCompactWriter w;
    w.i32Field(1, 2);
    w.i32Field(2, 0);
    w.i32Field(3, 3);
    w.i32Field(4, 3);
    w.structEnd();
    // In 15 the high half is the step from the previous field id and the low half the type, 5 for
    // a 32-bit integer. Values are zigzag coded, which doubles a positive number: 2 becomes 04 and
    // 3 becomes 06. The final 00 ends the struct.
    EXPECT_EQ(hex(w.bytes()), "15 04 15 00 15 06 15 06 00");

    ThriftCompactWriter big;
    big.i64Field(20, -1);  // long form: type byte, then the id as zigzag varint
    // Fifteen is the first size that does not fit in the half byte of a list header, so it is
    // written as a separate varint.
    big.listField(21, thrift::kI32, 15);
    for (int i = 0; i < 15; ++i) big.i32(i - 7);
    big.binaryField(22, "héllo");
    big.structField(23);
    big.i32Field(1, 300);
    big.structEnd();
    // The smallest 32-bit integer is written as a subtraction because 2147483648 is not an int
    // literal.
    big.i32Field(24, -2147483647 - 1);
    big.structEnd();

    ThriftCompactReader r(big.bytes());
    auto f = r.readField();
    EXPECT_EQ(f.id, 20);
    EXPECT_EQ(r.readI64(), -1);
    f = r.readField();
    EXPECT_EQ(f.id, 21);
    const auto list = r.readListHeader();
    EXPECT_EQ(list.size, 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(r.readI32(), i - 7);
    f = r.readField();
    EXPECT_EQ(f.id, 22);
    EXPECT_EQ(r.readString(), "héllo");
    f = r.readField();
    EXPECT_EQ(f.id, 23);
    // Skipping must consume the nested struct up to and including its stop byte, or the next
    // readField would begin in the wrong place.
    r.skip(f.type);
    f = r.readField();
    EXPECT_EQ(f.id, 24);  // the previous id came back after the nested struct
    EXPECT_EQ(r.readI32(), -2147483647 - 1);
    EXPECT_TRUE(r.readField().stop());
}

TEST(ThriftCompact, ReaderRejectsOverlongVarintsAndStrings) {
    // A reader views its bytes: they must outlive it.
    const std::string overlong = std::string(10, '\xFF') + "\x01";
    ThriftCompactReader varint(overlong);
    try {
        varint.readVarint();
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "Parquet varint exceeds 64 bits at offset 9 — file is malformed or truncated mid-field.");
    }
    // The literal is split because a, b and c are hexadecimal digits and would otherwise become
    // part of the escape. The length says 10 where three bytes follow.
    const std::string shortString("\x0A" "abc");
    ThriftCompactReader binary(shortString);
    try {
        binary.readBinary();
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(),
                  "Parquet file is not readable: encoded string length 10 at offset 0 exceeds footer bounds. This "
                  "file was likely created by an external tool (PyArrow, Spark, DuckDB). Convert it to CSV first, "
                  "then re-import.");
    }
    // Deeply nested lists and structs end with an error, not a stack overflow.
    const std::string nested(100000, '\x19');
    ThriftCompactReader deep(nested);
    EXPECT_THROW(deep.skip(thrift::kList), FormatException);
    // F5 announces a list of 32-bit integers with its size in a varint, and the next five bytes
    // make that size 4294967295. No elements follow, so skipping must fail on the missing data.
    const std::string hugeHeader("\xF5\xFF\xFF\xFF\x0F");
    ThriftCompactReader hugeList(hugeHeader);
    EXPECT_THROW(hugeList.skip(thrift::kList), FormatException);
}

TEST(ParquetWriter, PlainValuesAndFooterLayout) {
    // The values are little-endian: 1 << 40 sets the lowest bit of the sixth byte.
    const std::vector<ValueRow> rows{{Value(std::int64_t(-1))}, {Value(std::int64_t(1) << 40)}};
    EXPECT_EQ(hex(encodePlainColumn(ParquetType::int64, rows, 0)),
              "FF FF FF FF FF FF FF FF 00 00 00 00 00 01 00 00");
    // A double in an integer column loses its fraction toward zero, so -2.9 becomes -2 and not -3.
    EXPECT_EQ(hex(encodePlainColumn(ParquetType::int32, {{Value(2.9)}, {Value(-2.9)}}, 0)), "02 00 00 00 FE FF FF FF");
    // Booleans are bit-packed, nulls carry no value bytes.
    EXPECT_EQ(hex(encodePlainColumn(ParquetType::boolean,
                                    {{Value(true)}, {Value(false)}, {Value(std::int64_t(1))}, {Value()}}, 0)),
              "05");
    // A number in a text column is stored as its text: 1.5 takes a length of 3 and the characters
    // 31 2E 35. The null between the two texts leaves no trace in the values.
    EXPECT_EQ(hex(encodePlainColumn(ParquetType::byteArray, {{Value(std::string("ab"))}, {Value()}, {Value(1.5)}}, 0)),
              "02 00 00 00 61 62 03 00 00 00 31 2E 35");

    // With 14 columns the two lists of the footer fall on either side of the short form's limit:
    // the schema has 15 entries with its root and needs the long form FC 0F, while the 14 column
    // chunks still fit in EC. With 15 columns the chunk list becomes FC 0F too; the schema list
    // then counts 16, so it cannot be the match.
    ParquetSchema wide;
    for (int i = 0; i < 14; ++i) wide.push_back({"c" + std::to_string(i), ParquetType::int64});
    const std::string footer14 = writeFileMetaData(std::vector<std::int64_t>(14, 4), std::vector<std::int64_t>(14, 1), 0, wide);
    EXPECT_EQ(hex(footer14.substr(0, 4)), "15 04 19 FC");
    EXPECT_EQ(footer14[4], char(15));
    EXPECT_NE(footer14.find("\x19\xEC"), std::string::npos);  // 14 column chunks: short list form
    wide.push_back({"c14", ParquetType::int64});
    const std::string footer15 = writeFileMetaData(std::vector<std::int64_t>(15, 4), std::vector<std::int64_t>(15, 1), 0, wide);
    EXPECT_NE(footer15.find("\x19\xFC\x0F"), std::string::npos);
    EXPECT_EQ(footer15.find("\x19\xEC"), std::string::npos);
}

TEST(ParquetWriter, RoundTripsThroughReaderWithNulls) {
    const ParquetSchema schema{{"b", ParquetType::boolean}, {"i32", ParquetType::int32}, {"i64", ParquetType::int64},
                               {"d", ParquetType::double_}, {"s", ParquetType::byteArray}};
    std::vector<ValueRow> rows;
    // Nulls come at periods 4, 5 and 6 in different columns, and two columns have none. Dividing
    // by 8 gives doubles that are exact in binary, so plain equality is enough after the round
    // trip.
    for (int i = 0; i < 2500; ++i) {
        rows.push_back({i % 4 == 0 ? Value() : Value(i % 3 == 0), Value(std::int64_t(i - 1000)),
                        i % 5 == 0 ? Value() : Value(std::int64_t(i) << 33), Value(i / 8.0),
                        i % 6 == 0 ? Value() : Value("v" + std::to_string(i))});
    }
    rows.push_back({Value(true)});  // short row: the rest are nulls
    ParquetWriter writer(schema);
    for (const auto& row : rows) writer.appendRow(row);
    const std::string file = writer.finish();
    EXPECT_EQ(file.substr(file.size() - 4), "PAR1");
    const ValueTable table = readParquetBytes(file);
    EXPECT_EQ(table.columns, (std::vector<std::string>{"b", "i32", "i64", "d", "s"}));
    ASSERT_EQ(table.rows.size(), rows.size());
    // The last row is left out because it was written with one cell and reads back with five; it
    // gets its own check below.
    for (std::size_t j = 0; j + 1 < rows.size(); ++j) EXPECT_EQ(table.rows[j], rows[j]) << j;
    EXPECT_EQ(table.rows.back(), (ValueRow{Value(true), Value(), Value(), Value(), Value()}));
}

TEST(ParquetWriter, EmptyTablesAndFailures) {
    const std::string empty = ParquetWriter({}).finish();
    const ValueTable none = readParquetBytes(empty);
    EXPECT_TRUE(none.columns.empty());
    EXPECT_TRUE(none.rows.empty());
    const ValueTable noRows = readParquetBytes(ParquetWriter({{"a", ParquetType::int64}}).finish());
    EXPECT_EQ(noRows.columns, std::vector<std::string>{"a"});
    EXPECT_TRUE(noRows.rows.empty());

    // NaN has no integer value, and the error comes from appendRow itself, before finish() is
    // called.
    ParquetWriter nan({{"i", ParquetType::int64}});
    EXPECT_THROW(nan.appendRow(ValueRow{Value(std::nan(""))}), ConversionException);

    // A failed write leaves the previous file in place (no partial file under its name).
    QTemporaryDir dir;
    const QString target = dir.filePath("out.parquet");
    test::writeAll(target, "previous");
    // Without write permission on the directory no new file can be created in it. Root ignores
    // that, so the probe finds out whether the restriction holds before the failure is expected.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (!QFile(dir.filePath("probe")).open(QIODevice::WriteOnly)) {  // not root
        EXPECT_THROW(writeParquetFile(target, {{"a", ParquetType::int64}}, {}), FileSystemException);
        EXPECT_EQ(test::readAll(target), "previous");
    }
    // Write permission must return before the next write, and the temporary directory needs it to
    // delete its contents at the end.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeParquetFile(target, {{"a", ParquetType::int64}}, {{Value(std::int64_t(7))}});
    EXPECT_EQ(readParquetFile(target).rows, (std::vector<ValueRow>{{Value(std::int64_t(7))}}));
}

TEST(ParquetReader, ReadsTheOlderApplicationLayout) {
    const ParquetSchema schema{{"flag", ParquetType::boolean}, {"n", ParquetType::int32}, {"s", ParquetType::byteArray}};
    // Pages are listed by column while the expected rows run across them: the first row takes 01,
    // FFFFFFFF as -1, and "x". A text of length 0 reads as an empty string, not as a null.
    const std::string file = legacyFile(schema, {std::string("\x01\x00", 2), le32(0xFFFFFFFF) + le32(5),
                                                 le32(1) + "x" + le32(0)},
                                        2);
    const ValueTable t = readParquetBytes(file);
    EXPECT_EQ(t.rows, (std::vector<ValueRow>{{Value(true), Value(std::int64_t(-1)), Value(std::string("x"))},
                                             {Value(false), Value(std::int64_t(5)), Value(std::string())}}));
}

TEST(ParquetReader, MessagesForFilesItCannotRead) {
    EXPECT_EQ(readError("PAR1xxxxPAR0"), "Not a valid Parquet file (bad magic bytes)");
    EXPECT_EQ(readError("PAR"), "Not a valid Parquet file (bad magic bytes)");
    EXPECT_EQ(readError("PAR1" + le32(0) + "PAR1"),
              "Parquet file is not readable: invalid footer length 0. This file was likely created by an external "
              "tool (PyArrow, Spark, DuckDB). Convert it to CSV first, then re-import.");
    // Eight bytes stand before the footer's length, the leading magic included, so a footer of 9
    // bytes cannot fit.
    EXPECT_TRUE(readError("PAR1xxxx" + le32(9) + "PAR1").startsWith("Parquet file is not readable: invalid footer length 9."));
    // Eleven bytes hold both magic words but leave only three for a length that takes four.
    EXPECT_TRUE(readError(std::string("PAR1\x15\0\0PAR1", 11)).startsWith("Parquet file is not readable: invalid footer length"));

    const ParquetSchema one{{"n", ParquetType::int64}};
    // Makes a file of one INT64 column and one row whose footer claims the given offset, whatever
    // the body holds. Offset 0 points at the magic bytes, where no column can start.
    auto withOffset = [&](std::int64_t offset, const std::string& body) {
        const std::string footer = writeFileMetaData({offset}, {1}, 1, one);
        return "PAR1" + body + footer + le32(std::uint32_t(footer.size())) + "PAR1";
    };
    EXPECT_EQ(readError(withOffset(0, "")).toStdString(),
              kCannotRead + "likely Snappy/Gzip compression or dictionary encoding" + kDuckDbHint);
    EXPECT_EQ(readError(withOffset(4, le32(5000))).toStdString(),
              kCannotRead + "likely compressed or dictionary-encoded pages" + kDuckDbHint);
    // The prefix has four bytes whatever its value, so the size measured with 0 is also that of
    // the next file. A header of size - 10 bytes starting at offset 8 ends two bytes before the
    // end of the file: inside the file, unlike the 5000 above, but past the place where column
    // data must stop.
    const std::size_t size = withOffset(4, le32(0)).size();
    EXPECT_EQ(readError(withOffset(4, le32(std::uint32_t(size - 2 - 8)))).toStdString(),
              kCannotRead + "column data extends beyond expected boundaries" + kDuckDbHint);

    // A text length of 100 with two bytes behind it must be refused before anything is read. In
    // the next file the length is right but FF is not valid UTF-8, and the message counts rows
    // from 1.
    const std::string badLength = legacyFile({{"s", ParquetType::byteArray}}, {le32(100) + "ab"}, 1);
    EXPECT_TRUE(readError(badLength).startsWith("Corrupt Parquet: BYTE_ARRAY length 100 at offset "));
    const std::string badText = legacyFile({{"s", ParquetType::byteArray}}, {le32(1) + "\xFF"}, 1);
    EXPECT_EQ(readError(badText), "Invalid UTF-8 byte in column \"s\", row 1");
}

TEST(ParquetReader, DecimalsOutsideWhatTheirTypeHoldsAreRefused) {
    const std::string one = le64(1);
    // The cases cover a negative scale, with and without a precision, a scale above the precision,
    // and a precision of 0 or above what the storage holds: 19 for INT64, 10 for INT32 and 77 for
    // 16 bytes. Both ways of declaring the decimal are used, since each has its own fields to
    // check.
    const struct {
        DecimalColumn column;
        std::string values;
    } refused[] = {
        {{.physical = 2, .precision = 18, .scale = -300000000}, one},  // would write 300 million zeros per value
        {{.physical = 2, .precision = 18, .scale = -300000000, .logicalType = true}, one},
        {{.physical = 2, .scale = -1}, one},
        {{.physical = 2, .precision = 19, .scale = 2}, one},
        {{.physical = 1, .precision = 10, .scale = 0}, le32(1)},
        {{.physical = 1, .precision = 9, .scale = 10}, le32(1)},
        {{.physical = 7, .typeLength = 16, .precision = 77, .scale = 2}, std::string(16, '\0')},
        {{.physical = 7, .typeLength = 16, .precision = 38, .scale = 39, .logicalType = true}, std::string(16, '\0')},
        {{.physical = 6, .precision = 0, .scale = 0}, le32(1) + "\x01"},
    };
    for (const auto& r : refused) {
        const std::string file = decimalFile(r.column, r.values, 1);
        const QString error = readError(file);
        EXPECT_TRUE(error.startsWith("Parquet file is not readable: column \"d\" declares a DECIMAL of ")) << error.toStdString();
    }
    EXPECT_EQ(readError(decimalFile({.physical = 2, .precision = 18, .scale = -300000000}, one, 1)).toStdString(),
              "Parquet file is not readable: column \"d\" declares a DECIMAL of precision 18 and scale -300000000; "
              "stored as INT64 a DECIMAL has a precision of 1 to 18 and a scale of 0 to its precision. This file was "
              "likely created by an external tool (PyArrow, Spark, DuckDB). Convert it to CSV first, then re-import.");

    // Sign bytes before the value are fine; a value wider than 256 bits is beyond any precision.
    const DecimalColumn wide{.physical = 7, .typeLength = 40, .precision = 76, .scale = 2};
    // Thirty-nine FF bytes only repeat the sign; the last byte, 85, is -123, and scale 2 makes it
    // -1.23. The value below has 01 as its first of 40 bytes, which is 2 to the power 312 and
    // needs more than 256 bits.
    EXPECT_EQ(readParquetBytes(decimalFile(wide, std::string(39, '\xFF') + "\x85", 1)).rows[0][0],
              Value(std::string("-1.23")));
    EXPECT_EQ(readError(decimalFile(wide, "\x01" + std::string(39, '\0'), 1)).toStdString(),
              "Parquet file is not readable: row 1 of column \"d\" holds a DECIMAL value wider than 256 bits. This "
              "file was likely created by an external tool (PyArrow, Spark, DuckDB). Convert it to CSV first, then "
              "re-import.");
}

TEST(ParquetReader, DecimalsReadAsExactDecimalText) {
    const auto values = [](const DecimalColumn& c, const std::string& bytes, std::int64_t rows) {
        std::vector<Value> out;
        for (const ValueRow& row : readParquetBytes(decimalFile(c, bytes, rows)).rows) out.push_back(row[0]);
        return out;
    };
    auto text = [](const char* t) { return Value(std::string(t)); };
    // The second value is the largest size precision 18 allows, eighteen nines.
    EXPECT_EQ(values({.physical = 2, .precision = 18, .scale = 2}, le64(123456789012345678) + le64(-999999999999999999), 2),
              (std::vector<Value>{text("1234567890123456.78"), text("-9999999999999999.99")}));
    // FFFFFFF6 is -10, and at scale 9 its last zero is kept: -0.000000010. Both values get a
    // leading zero before the point.
    EXPECT_EQ(values({.physical = 1, .precision = 9, .scale = 9, .logicalType = true}, le32(1) + le32(0xFFFFFFF6), 2),
              (std::vector<Value>{text("0.000000001"), text("-0.000000010")}));
    // With scale 0 the result is an integer value, not text.
    EXPECT_EQ(values({.physical = 2, .precision = 18, .scale = 0}, le64(-42), 1), (std::vector<Value>{Value(std::int64_t(-42))}));
    // -100000000000000000001 (21 digits) in 16 bytes, and as a length-prefixed BYTE_ARRAY.
    const std::string big("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFA\x94\x38\xA1\xD2\x9C\xEF\xFF\xFF", 16);
    // These bytes run from the highest to the lowest, the opposite of INT32 and INT64. The length
    // prefix of the BYTE_ARRAY form below is still little-endian.
    EXPECT_EQ(values({.physical = 7, .typeLength = 16, .precision = 38, .scale = 20}, big, 1),
              (std::vector<Value>{text("-1.00000000000000000001")}));
    EXPECT_EQ(values({.physical = 6, .precision = 38, .scale = 20}, le32(16) + big, 1),
              (std::vector<Value>{text("-1.00000000000000000001")}));
}
