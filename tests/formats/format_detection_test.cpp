/*
 * Pins how files are recognised, at three levels: detection, which weighs the name and the content
 * of a file; the check of content against a declared format; and the hint that describes unknown
 * bytes. These follow different rules, so the same bytes can be accepted by one and left unknown
 * by another, and the tables here record such cases along with the exact messages. The functions
 * ending in Now are called directly, while the asynchronous ones are run to their end through
 * runTask.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "await.h"
#include "formats/detection/format_detection.h"
#include "test_support.h"

using namespace fenwa;
using fenwa::test::fixturePath;
using fenwa::test::readAll;
using fenwa::test::writeAll;

namespace {

std::string name(FileFormat f) { return enumName(f).toStdString(); }
// Gives a passed check a visible value, so a failing comparison prints "(none)" beside the
// message.
std::string text(const std::optional<QString>& s) { return s ? s->toStdString() : "(none)"; }

}  // namespace

// Sample files written by pyarrow, fastavro, sqlite3, numpy, h5py, gguf, pymongo and openpyxl
// (tests/fixtures/detection/make_fixtures.py).
TEST(FormatDetection, FilesMadeByRealTools) {
    // One row drives four checks on the same sample: detection under both names, the content check
    // and the description.
    struct Case {
        const char* file;
        FileFormat byName;     // detected under its own name
        FileFormat byContent;  // detected after renaming to ".dat"
        const char* declared;  // declared format that the content check must accept
        const char* looksLike;
    };
    // The columns differ on purpose. A workbook is known by its name, but once renamed it is only
    // a ZIP archive and stays unknown. The .npz file is unknown under both names, yet passes when
    // declared as numpy. BSON is detected, though its description says no more than binary data,
    // and the CSV sample with a byte-order mark is not detected but passes as csv.
    const std::vector<Case> cases = {
        {"sample.parquet", FileFormat::parquet, FileFormat::parquet, "parquet", "The file looks like Parquet."},
        {"sample.arrow", FileFormat::arrow, FileFormat::arrow, "arrow", "The file looks like Apache Arrow."},
        {"sample.feather", FileFormat::arrow, FileFormat::arrow, "arrow", "The file looks like Apache Arrow."},
        {"sample.avro", FileFormat::avro, FileFormat::avro, "avro", "The file looks like Avro."},
        {"sample.sqlite", FileFormat::sqlite, FileFormat::sqlite, "sqlite", "The file looks like SQLite."},
        {"sample.npy", FileFormat::numpy, FileFormat::numpy, "numpy", "The file looks like NumPy."},
        {"sample.npz", FileFormat::unknown, FileFormat::unknown, "numpy", "The file looks like a ZIP archive or Excel workbook."},
        {"sample.h5", FileFormat::hdf5, FileFormat::hdf5, "hdf5", "The file looks like HDF5."},
        {"sample.gguf", FileFormat::gguf, FileFormat::gguf, "gguf", "The file looks like a GGUF model."},
        {"sample.bson", FileFormat::bson, FileFormat::bson, "bson", "The file appears to contain binary data."},
        {"sample.xlsx", FileFormat::xlsx, FileFormat::unknown, "xlsx", "The file looks like a ZIP archive or Excel workbook."},
        {"sample_dump.sql", FileFormat::sql, FileFormat::sql, "sql", "The file looks like a SQL dump."},
        {"sample.json", FileFormat::json, FileFormat::json, "json", "The file looks like JSON."},
        {"sample.ndjson", FileFormat::json, FileFormat::json, "ndjson", "The file looks like JSON."},
        {"sample_bom.csv", FileFormat::unknown, FileFormat::unknown, "csv", "The file looks like CSV/TSV text."},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString original = fixturePath(QStringLiteral("detection/") + c.file);
        ASSERT_TRUE(QFile::exists(original)) << c.file;
        // The suffix is added to the full name, as in "sample.parquet.dat", so .dat is the
        // extension that counts.
        const QString renamed = dir.filePath(QString::fromLatin1(c.file) + QStringLiteral(".dat"));
        writeAll(renamed, readAll(original));
        EXPECT_EQ(name(detectFileFormatNow(original)), name(c.byName)) << c.file;
        EXPECT_EQ(name(detectFileFormatNow(renamed)), name(c.byContent)) << c.file;
        EXPECT_EQ(text(checkInputFileNow(original, QString::fromLatin1(c.declared))), "(none)") << c.file;
        EXPECT_EQ(describeFileContent(readAll(original).left(512)).toStdString(), c.looksLike) << c.file;
    }
    // The streaming form of Arrow IPC has no file magic.
    EXPECT_EQ(text(checkInputFileNow(fixturePath("detection/sample.arrows"), "arrow")),
              "File does not have a valid Apache Arrow IPC header (expected ARROW1 magic bytes). The file appears to contain binary data.");
    // Unknown here means that the .arrows extension does not decide the format either.
    EXPECT_EQ(name(detectFileFormatNow(fixturePath("detection/sample.arrows"))), "unknown");
    // The checks look past a byte-order mark, as every reader drops it.
    EXPECT_EQ(text(checkInputFileNow(fixturePath("detection/sample_bom.csv"), "json")),
              "File does not appear to contain JSON (expected { or [ as first non-whitespace character). The file looks like CSV/TSV text.");
    EXPECT_EQ(text(checkInputFileNow(fixturePath("detection/sample.json"), "csv")),
              "File appears to contain JSON but has a .csv extension. The file looks like JSON.");
    EXPECT_EQ(text(checkInputFileNow(fixturePath("detection/sample.xlsx"), "parquet")),
              "File does not have a valid Parquet header (expected PAR1 magic bytes). The file looks like a ZIP archive or Excel workbook.");
}

TEST(FormatDetection, ContentAndExtensionRules) {
    // The first rows show names that win over content, in either letter case: a .czl file with
    // Parquet magic stays czl, and feed.xml holding JSON stays xml. An empty .avro is still avro,
    // while an empty .csv is unknown. The .bin rows rest on content alone, and several come in
    // pairs that mark a limit: "BEGIN" is SQL but "BEGINNING" is not, and 8 bytes are enough for
    // Parquet where 7 are not.
    const std::vector<std::tuple<const char*, QByteArray, FileFormat>> cases = {
        {"Report.ZL", QByteArray(), FileFormat::zl},
        {"a.czl", "PAR1 whatever PAR1", FileFormat::czl},
        {"data.XLSX", "not a zip", FileFormat::xlsx},
        {"feed.xml", "{\"json\": 1}", FileFormat::xml},
        {"data.avro", "", FileFormat::avro},
        {"empty.csv", "", FileFormat::unknown},
        {"short.bin", "PAR1abc", FileFormat::unknown},          // under 8 bytes no tail is read
        {"exact.bin", "PAR1PAR1", FileFormat::parquet},
        {"head.bin", "PAR1,x,y\nabc,d,e\n", FileFormat::csv},    // no PAR1 tail: later tests decide
        {"a.bin", "  <a/>", FileFormat::xml},
        {"a.bin", "\n[1, 2]", FileFormat::json},
        {"a.bin", "-- dump\n", FileFormat::sql},
        {"a.bin", "SELECT 1;", FileFormat::sql},
        {"a.bin", "select1 from t", FileFormat::unknown},
        {"a.bin", "BEGIN", FileFormat::sql},
        {"a.bin", "BEGINNING", FileFormat::unknown},
        {"a.bin", "2024-01-05 12:00 started", FileFormat::log},
        {"a.bin", "jan  5 12:00:01 host x", FileFormat::log},
        {"a.bin", "192.168.0.1 - - [05/Jan", FileFormat::log},
        {"a.bin", "info: service up", FileFormat::log},
        {"a.bin", "WARNING: low disk", FileFormat::log},
        {"a.bin", "[WARNING] low disk", FileFormat::json},         // the JSON test comes first
        {"a.bin", "2024-01-05,12.5\n", FileFormat::log},          // the log test comes before the delimited one
        {"a.bin", "name,age\nada,3\n", FileFormat::csv},
        {"a.bin", "alpha;beta;gamma;delta", FileFormat::csv},
        {"a.bin", "h\xc3\xa9llo,w\xc3\xb6rld", FileFormat::unknown},
        {"a.bin", "just words here", FileFormat::unknown},
    };
    QTemporaryDir dir;
    for (const auto& [file, content, want] : cases) {
        const QString path = dir.filePath(QString::fromLatin1(file));
        writeAll(path, content);
        EXPECT_EQ(name(detectFileFormatNow(path)), name(want)) << file << " " << content.toStdString();
        // Many rows share the name a.bin, so each file is removed before the next row writes its
        // own.
        QFile::remove(path);
    }
    // An extension that would decide the format counts for nothing when there is no file, and a
    // directory is unknown too.
    EXPECT_EQ(name(detectFileFormatNow(dir.filePath("missing.xlsx"))), "unknown");
    EXPECT_EQ(name(detectFileFormatNow(dir.path())), "unknown");

    // An 18-byte BSON document: its length comes first; one more byte and it no longer fits.
    const QByteArray doc("\x12\x00\x00\x00\x02k\x00\x06\x00\x00\x00value\x00\x00", 18);
    ASSERT_EQ(doc.size(), 18);
    writeAll(dir.filePath("doc"), doc);
    EXPECT_EQ(name(detectFileFormatNow(dir.filePath("doc"))), "bson");
    writeAll(dir.filePath("doc"), doc + "x");
    EXPECT_EQ(name(detectFileFormatNow(dir.filePath("doc"))), "unknown");
}

TEST(FormatDetection, SqlKeywordsAtTheSampleEnd) {
    // A keyword such as select or create counts only with a blank after it, so a sample that stops
    // right behind it is not SQL. The word begin may also end the sample. Leading blanks are
    // skipped, but a control byte is not.
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {"select", false}, {"select ", true}, {"  \t\nInsert into", true}, {"begin", true}, {"begin\nx", true},
        {"beginx", false}, {"/* c */", true}, {"PRAGMA x", true}, {"create", false}, {"\x01select ", false},
        {"   ", false}, {"", false},
    };
    for (const auto& [sample, want] : cases) EXPECT_EQ(looksLikeSql(sample), want) << sample.toStdString();
    EXPECT_EQ(firstNonBlankByte(" \t\r\n"), -1);
    // The byte comes back as an unsigned value, 239 here, so a high byte cannot be mistaken for
    // the -1 that means nothing was found.
    EXPECT_EQ(firstNonBlankByte(QByteArray("\n\xef", 2)), 0xef);
    EXPECT_EQ(firstNonBlankByte(QByteArray("\v", 1)), 11);  // only tab, LF, CR and space are blank
}

TEST(FormatDetection, ValidateDeclaredFormats) {
    // The hint used when the content gives no clue to its kind.
    const QString hint15 = "Check that the file has not been renamed or corrupted.";
    // Only the head is judged, so "PAR1" alone passes as parquet here although detection also
    // wants the tail. For csv and tsv, a NUL or another control byte such as 0x1f is refused,
    // while form feed and vertical tab are allowed. A byte-order mark is skipped only when all
    // three bytes are there. Three NUL bytes pass as sql and bson, so these two names bring no
    // content check of their own. The mark is a separate literal because a following "a" would be
    // read as part of the hex escape.
    const std::vector<std::tuple<QByteArray, QString, std::optional<QString>>> cases = {
        {"PAR", "parquet", "File does not have a valid Parquet header (expected PAR1 magic bytes). " + hint15},
        {"PAR1", "parquet", std::nullopt},
        {"Obj", "avro", "File does not have a valid Avro header (expected Obj\\x01 magic bytes). " + hint15},
        {"ARROW1", "arrow", "File does not have a valid Apache Arrow IPC header (expected ARROW1 magic bytes). " + hint15},
        {"a,b\n1,2", "xlsx", "File does not appear to be a valid Excel workbook (expected ZIP/PK header). The file looks like CSV/TSV text."},
        {" \n{\"a\":1}", "json", std::nullopt},
        {"[1]", "ndjson", "File does not appear to contain NDJSON/JSON Lines (expected { at the start of the first line). The file looks like JSON."},
        {"a,b", "xml", "File does not appear to contain XML (expected < as first non-whitespace character). The file looks like CSV/TSV text."},
        {QByteArray("a,b\0c", 5), "csv", "File contains binary data but has a .csv extension. The file appears to contain binary data."},
        {QByteArray("a\tb\x1f", 4), "tsv", "File contains binary data but has a .tsv extension. The file looks like CSV/TSV text."},
        {"a,b\f\v\r\n1,2", "csv", std::nullopt},
        {"\xef\xbb\xbf" "a,b", "csv", std::nullopt},
        // Text saved with a byte-order mark passes as what follows it; the hint looks past it too.
        {"\xef\xbb\xbf" "[{\"a\":1}]", "json", std::nullopt},
        {"\xef\xbb\xbf" "{\"a\":1}\n", "ndjson", std::nullopt},
        {"\xef\xbb\xbf" "<?xml version=\"1.0\"?><r/>", "xml", std::nullopt},
        {"\xef\xbb\xbf" " [1]", "csv", "File appears to contain JSON but has a .csv extension. The file looks like JSON."},
        {"\xef\xbb\xbf" "a,b", "json", "File does not appear to contain JSON (expected { or [ as first non-whitespace character). The file looks like CSV/TSV text."},
        {"\xef\xbb" "[1]", "json", "File does not appear to contain JSON (expected { or [ as first non-whitespace character). The file appears to contain binary data."},
        {" [1]", "tsv", "File appears to contain JSON but has a .tsv extension. The file looks like JSON."},
        {QByteArray("\0\0\0", 3), "sql", std::nullopt},
        {QByteArray("\0\0\0", 3), "bson", std::nullopt},
        {"garbage", "CSV", std::nullopt},  // compared as exact text
    };
    for (const auto& [head, declared, want] : cases)
        EXPECT_EQ(text(validateFormatContent(head, declared)), text(want)) << declared.toStdString() << " " << head.toStdString();
}

TEST(FormatDetection, DescribeFollowsItsOwnOrder) {
    // The description asks for less than detection does: four bytes of Parquet magic or a single
    // tab are enough. Binary data is reported only after the known kinds have been tried, as the
    // SQLite header with its NUL shows. Plain words and empty input both end at the general hint.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"PAR1", "The file looks like Parquet."},
        {QByteArray("SQLite format 3\0", 16), "The file looks like SQLite."},
        {"PK\x03\x04", "The file looks like a ZIP archive or Excel workbook."},
        {"\t<root/>", "The file looks like XML."},
        {"insert into t", "The file looks like a SQL dump."},
        {"2024/01/05 boot", "The file looks like a log file."},
        {"a\tb", "The file looks like CSV/TSV text."},
        {"\x7f", "The file appears to contain binary data."},
        {"hello", "Check that the file has not been renamed or corrupted."},
        {"", "Check that the file has not been renamed or corrupted."},
    };
    for (const auto& [head, want] : cases) EXPECT_EQ(describeFileContent(head), want) << head.toStdString();
}

TEST(FormatDetection, AsynchronousChecks) {
    QTemporaryDir dir;
    writeAll(dir.filePath("empty.parquet"), "");
    // A missing file and an empty one have messages of their own, which come before any complaint
    // about magic bytes. Detection reports no error for a missing file and answers unknown.
    EXPECT_EQ(text(test::runTask(checkInputFile(dir.filePath("nope.csv"), "csv"))), "File not found.");
    EXPECT_EQ(text(test::runTask(checkInputFile(dir.filePath("empty.parquet"), "parquet"))), "File is empty.");
    EXPECT_EQ(text(test::runTask(checkInputFile(fixturePath("detection/sample.parquet"), "parquet"))), "(none)");
    EXPECT_EQ(name(test::runTask(detectFileFormat(fixturePath("detection/sample.sqlite")))), "sqlite");
    EXPECT_EQ(name(test::runTask(detectFileFormat(dir.filePath("nope")))), "unknown");
}
