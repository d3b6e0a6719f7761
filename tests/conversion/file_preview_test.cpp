// What a preview holds per format: columns, the row count and the first rows as text.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "conversion/file_preview.h"
#include "core/errors.h"
#include "formats/parquet/parquet_writer.h"
#include "test_support.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// One preview expectation. firstRows is only a prefix of the rows held, so rowsHeld states the
// full number kept, which can be lower than rowCount.
struct Case {
    const char* name;
    QString path;  // a committed fixture, or a file written from `bytes`
    QByteArray bytes;
    QString format;
    QStringList columns;
    qint64 rowCount;
    std::vector<QStringList> firstRows;
    std::size_t rowsHeld;
};

TEST(FilePreview, ColumnsCountsAndFirstRowsPerFormat) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray csv = "id,name\n";
    // Creates more rows than the 1000 a preview keeps, with a quoted comma in each name, so
    // splitting on bare commas would give three cells instead of two.
    for (int i = 0; i < 1200; ++i) csv += QByteArray::number(i) + ",\"x, " + QByteArray::number(i) + "\"\n";
    QByteArray xml = "<rows>";
    // Sixty rows that have only a are followed by one that adds b. The preview must list b as a
    // column although that row lies beyond the 50 it holds.
    for (int i = 0; i < 60; ++i) xml += "<row><a>" + QByteArray::number(i) + "</a></row>";
    xml += "<row a=\"late\"><b>after the first 50</b></row></rows>";
    // The monostate in the last row is a null score, which the preview shows as an empty text.
    writeParquetFile(dir.filePath("t.parquet"),
                     {{"id", ParquetType::int64}, {"name", ParquetType::byteArray}, {"score", ParquetType::double_}},
                     {{std::int64_t(1), std::string("ada"), 1.5},
                      {std::int64_t(2), std::string("bo"), 2.25},
                      {std::int64_t(3), std::string("cy"), std::monostate{}}});

    // The CSV count goes on past the limit, giving 1200 with 1000 rows held, while the XML count
    // stops at 50 of 61. Short and long CSV rows keep their own cell count and are not fitted to
    // the two columns.
    const std::vector<Case> cases = {
        {"csv capped at the display limit", {}, csv, "csv", {"id", "name"}, 1200, {{"0", "x, 0"}, {"1", "x, 1"}}, 1000},
        {"short and long csv rows", {}, "a,b\n1\n2,3,4\n", "csv", {"a", "b"}, 2, {{"1"}, {"2", "3", "4"}}, 2},
        {"json flattens inner objects", {}, R"([{"a":1,"b":{"c":"x"}},{"a":null,"d":[1,2]}])", "json",
         {"a", "b.c", "d"}, 2, {{"1", "x", ""}, {"", "", "[1,2]"}}, 2},
        {"ndjson keeps inner objects whole", {}, "{\"a\":{\"b\":true}}\n\n{\"c\":1.5}\n", "ndjson", {"a", "c"}, 2,
         {{"{\"b\":true}", ""}, {"", "1.5"}}, 2},
        {"xml counts and holds the first 50, with the columns of every row", {}, xml, "xml", {"a", "b"}, 50,
         {{"0", ""}, {"1", ""}}, 50},
        {"parquet in the written layout", dir.filePath("t.parquet"), {}, "parquet", {"id", "name", "score"}, 3,
         {{"1", "ada", "1.5"}, {"2", "bo", "2.25"}, {"3", "cy", ""}}, 3},
        {"arrow by pyarrow", fixturePath("detection/sample.arrow"), {}, "arrow", {"id", "name", "score"}, 3,
         {{"1", "ada", "1.5"}}, 3},
        {"avro by fastavro", fixturePath("detection/sample.avro"), {}, "avro", {"id", "name"}, 2,
         {{"1", "ada"}, {"2", "bo"}}, 2},
        {"xlsx by openpyxl", fixturePath("detection/sample.xlsx"), {}, "xlsx", {"id", "name"}, 1, {{"1", "ada"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = c.path;
        // Both CSV cases use in.csv, so the file has to be written right before it is read.
        if (path.isEmpty()) {
            path = dir.filePath(QString("in.") + c.format);
            writeAll(path, c.bytes);
        }
        const FilePreview p = readFilePreviewNow(path, c.format);
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.rowCount, c.rowCount);
        // Fatal on purpose: the loop below indexes p.rows and would run past the end if fewer rows
        // were held.
        ASSERT_EQ(p.rows.size(), c.rowsHeld);
        for (std::size_t i = 0; i < c.firstRows.size(); ++i) EXPECT_EQ(p.rows[i], c.firstRows[i]) << "row " << i;
    }

    // The whole XML document is read: a fault after the rows shown fails the preview, as the converters fail.
    xml.chop(7);
    // The seven characters removed are the closing rows tag, so the added row tag leaves two
    // elements open, well after the 50 rows shown.
    writeAll(dir.filePath("cut.xml"), xml + "<row>");
    EXPECT_THROW(readFilePreviewNow(dir.filePath("cut.xml"), "xml"), FormatException);
}

}  // namespace
