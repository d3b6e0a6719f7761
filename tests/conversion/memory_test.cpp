// Peak memory of streaming conversions of generated multi-GiB CSV files,
// each conversion measured in a process of its own (conversion_probe).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>

#include "conversion/file_preview.h"
#include "formats/json/json_writer.h"
#include "conversion/streaming_converters.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// Writes about `bytes` of CSV: a header and a block of varied rows written again and again.
qint64 writeCsv(const QString& path, qint64 bytes, qint64* rows) {
    QByteArray block;
    int inBlock = 0;
    for (int i = 0; i < 20000; ++i, ++inBlock) {
        block += QByteArray::number(i * 7919 % 1000003) + "," + QByteArray::number(i * 0.25, 'f', 2) + ",name " +
                 QByteArray::number(i % 977) + "," + (i % 3 ? "true" : "false") + ",2024-0" +
                 QByteArray::number(1 + i % 9) + "-1" + QByteArray::number(i % 10) + ",\"quoted, " +
                 QByteArray::number(i) + "\"\n";
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return -1;
    f.write("id,amount,name,flag,day,note\n");
    qint64 written = 0;
    *rows = 0;
    while (written < bytes) {
        f.write(block);
        written += block.size();
        *rows += inBlock;
    }
    return f.size();
}

// A file of `bytes` that is mostly a hole (read back as NUL bytes): head, the hole, then tail.
bool writeSparse(const QString& path, const QByteArray& head, qint64 bytes, const QByteArray& tail) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size()) return false;
    return f.seek(bytes - tail.size()) && f.write(tail) == tail.size();
}

// The probe's peak memory against a limit; a sanitizer's shadow memory makes the figure meaningless.
void expectPeakBelow(const Json& report, qint64 limitKiB, const char* what = "") {
    if (!fenwa::test::underSanitizer()) {
        EXPECT_LT(report.value("maxRssKiB", 0ll), limitKiB) << what;
    }
}

// The probe's report of a conversion that is expected to fail.
Json probeFailure(const QString& op, const QString& in, const QString& out) {
    const auto r = fenwa::test::runProcess(fenwa::test::buildDir() + "/conversion_probe", {op, in, out}, {}, 600000);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    return r.out.trimmed().isEmpty() ? Json::object() : Json::parse(r.out.toStdString());
}

Json probe(const QString& op, const QString& in, const QString& out) {
    const auto r = fenwa::test::runProcess(fenwa::test::buildDir() + "/conversion_probe", {op, in, out}, {}, 1800000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.exitCode == 0 ? Json::parse(r.out.toStdString()) : Json::object();
}

TEST(ConversionMemory, StreamingStaysFlatInTheInputSize) {
    if (fenwa::test::underSanitizer()) GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath("small.csv");
    const QString large = dir.filePath("large.csv");
    qint64 smallRows = 0, largeRows = 0;
    ASSERT_GT(writeCsv(small, 256ll << 20, &smallRows), 209715200);
    ASSERT_GT(writeCsv(large, 2304ll << 20, &largeRows), 2ll << 30);

    // A preview of a large text source counts its rows in one streaming pass, reporting the
    // count as it grows, and takes its first rows from the head.
    std::vector<qint64> counted;
    counted.reserve(1024);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const FilePreview preview = readFilePreviewNow(small, "csv", [&](qint64 rows) { counted.push_back(rows); });
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(preview.rowCount, smallRows);
    EXPECT_EQ(preview.columns, QStringList({"id", "amount", "name", "flag", "day", "note"}));
    ASSERT_EQ(preview.rows.size(), std::size_t(kPreviewRows));
    EXPECT_EQ(preview.rows[0], QStringList({"0", "0.00", "name 0", "false", "2024-01-10", "quoted, 0"}));
    EXPECT_GT(counted.size(), 10u);
    EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end()));
    EXPECT_GT(counted.front(), 0);
    EXPECT_LE(counted.back(), smallRows);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);

    for (const char* op : {"csvToNdjson", "csvToParquet"}) {
        SCOPED_TRACE(op);
        const QString ext = QString(op).endsWith("Parquet") ? ".parquet" : ".ndjson";
        const Json a = probe(op, small, dir.filePath("small" + ext));
        QFile::remove(dir.filePath("small" + ext));
        const Json b = probe(op, large, dir.filePath("large" + ext));
        ASSERT_TRUE(b.contains("maxRssKiB"));
        EXPECT_EQ(a.value("rows", 0ll), smallRows);
        EXPECT_EQ(b.value("rows", 0ll), largeRows);
        EXPECT_EQ(b.value("columns", 0), 6);
        const qint64 rssA = a.value("maxRssKiB", 0ll), rssB = b.value("maxRssKiB", 0ll);
        std::printf("%s: %lld rows in %.1f s, peak RSS %lld KiB (%lld KiB for the 256 MiB input)\n", op,
                    (long long)largeRows, b.value("seconds", 0.0), (long long)rssB, (long long)rssA);
        EXPECT_LT(rssB, 300 * 1024);
        EXPECT_LT(rssB - rssA, 32 * 1024);  // flat: 9x the input, about the same memory
        if (ext == ".parquet") {
            // pyarrow reads the row count and the types from the footer.
            const auto py = fenwa::test::runProcess(
                fenwa::test::peerPython(),
                {"-c",
                 "import sys,pyarrow.parquet as pq\nf=pq.ParquetFile(sys.argv[1])\n"
                 "print(f.metadata.num_rows, [str(x.physical_type) for x in f.schema])\n"
                 "print(f.read_row_group(0, columns=['id','flag']).slice(0,2).to_pylist())\n",
                 dir.filePath("large" + ext)});
            EXPECT_EQ(py.out.toStdString(),
                      std::to_string(largeRows) +
                          " ['INT64', 'DOUBLE', 'BYTE_ARRAY', 'BOOLEAN', 'BYTE_ARRAY', 'BYTE_ARRAY']\n"
                          "[{'id': 0, 'flag': False}, {'id': 7919, 'flag': True}]\n")
                << py.err.toStdString();
        }
        QFile::remove(dir.filePath("large" + ext));
    }
}

TEST(ConversionMemory, LongLinesFailOrStreamWithoutHoldingThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 size = 210ll << 20;

    // A first line of 210 MB: the delimiter sniff reads each block once, the reader refuses the line.
    const QString longHeader = dir.filePath("long_header.csv");
    ASSERT_TRUE(writeSparse(longHeader, "a;b;c", size, "\n1;2;3\n"));
    EXPECT_EQ(streamingDelimiter(longHeader), ';');
    const QString target = dir.filePath("out.ndjson");
    Json r = probeFailure("csvToNdjson", longHeader, target);
    EXPECT_EQ(r.value("error", ""), "FormatException: Line 1 is longer than 64 MiB. Lines and fields that long cannot "
                                    "be converted.");
    expectPeakBelow(r, 160 * 1024);

    // One cell of 2 GiB on line 3 (a line break inside its quotes): refused before it is read whole.
    const QString longCell = dir.filePath("long_cell.csv");
    ASSERT_TRUE(writeSparse(longCell, "id,note\n\n1,\"", 2ll << 30, "\"\n2,x\n"));
    for (const char* op : {"csvToParquet", "csvToJson"}) {
        r = probeFailure(op, longCell, target);
        EXPECT_EQ(r.value("error", ""), "FormatException: Line 3 is longer than 64 MiB. Lines and fields that long "
                                        "cannot be converted.")
            << op;
        expectPeakBelow(r, 160 * 1024, op);
    }
    EXPECT_FALSE(QFile::exists(target));

    // A minified JSON array on one line streams object by object.
    const QString minified = dir.filePath("minified.json");
    {
        QFile f(minified);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += ",{\"id\":" + QByteArray::number(i) + ",\"name\":\"n " + QByteArray::number(i % 97) + "\"}";
        f.write("[{\"id\":-1,\"name\":\"first\"}");
        qint64 objects = 1;
        while (f.size() < size) {
            f.write(block);
            objects += 10000;
        }
        f.write("]");
        f.close();
        const Json ok = probe("jsonToNdjson", minified, target);
        EXPECT_EQ(ok.value("rows", 0ll), objects);
        expectPeakBelow(ok, 100 * 1024);
    }
}

// Just below the 200 MiB line the source is held, once: its text, not a table or records built
// from it (which took about ten times the file).
TEST(ConversionMemory, SourcesJustBelowTheThresholdAreHeldOnceAsText) {
    if (fenwa::test::underSanitizer()) GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 size = 199ll << 20;
    qint64 csvRows = 0;
    ASSERT_GT(writeCsv(dir.filePath("in.csv"), size - (2 << 20), &csvRows), 0);
    QByteArray block;
    for (int i = 0; i < 20000; ++i) {
        block += "{\"id\":" + QByteArray::number(i * 7919 % 1000003) + ",\"name\":\"name " + QByteArray::number(i % 977) +
                 "\",\"inner\":{\"flag\":" + (i % 3 ? "true" : "false") + ",\"v\":" + QByteArray::number(i * 0.25) + "}}";
        block += i + 1 < 20000 ? "\n" : "";
    }
    qint64 records = 0;
    {
        QFile nd(dir.filePath("in.ndjson")), js(dir.filePath("in.json"));
        ASSERT_TRUE(nd.open(QIODevice::WriteOnly) && js.open(QIODevice::WriteOnly));
        QByteArray array = block;
        array.replace('\n', ",\n");
        js.write("[");
        while (nd.size() + block.size() + 1 < size && js.size() + array.size() + 3 < size) {
            if (records > 0) {
                nd.write("\n");
                js.write(",\n");
            }
            nd.write(block);
            js.write(array);
            records += 20000;
        }
        js.write("]\n");
    }
    struct Case {
        const char* op;
        const char* in;
        qint64 rows;
    };
    for (const Case& c : {Case{"csvToParquet", "in.csv", csvRows}, Case{"csvToNdjson", "in.csv", csvRows},
                          Case{"ndjsonToCsv", "in.ndjson", records}, Case{"ndjsonToParquet", "in.ndjson", records},
                          Case{"jsonToParquet", "in.json", records}, Case{"jsonToNdjson", "in.json", records}}) {
        SCOPED_TRACE(c.op);
        const QString out = dir.filePath("out");
        const Json r = probe(c.op, dir.filePath(c.in), out);
        EXPECT_EQ(r.value("rows", 0ll), c.rows);
        const qint64 inKiB = QFileInfo(dir.filePath(c.in)).size() >> 10;
        std::printf("%s: %lld MiB in, peak RSS %lld KiB\n", c.op, (long long)(inKiB >> 10), (long long)r.value("maxRssKiB", 0ll));
        EXPECT_LT(r.value("maxRssKiB", 0ll), inKiB + 96 * 1024);
        QFile::remove(out);
    }
}

// Rows of about 1 MiB: the typing sample and the Parquet writer's row groups are bound by bytes
// as well as rows, so neither holds a thousand such rows.
TEST(ConversionMemory, LongRowsAreNotHeldAThousandAtATime) {
    if (fenwa::test::underSanitizer()) GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("long_rows.csv");
    qint64 rows = 0;
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("id,text,n\n");
        const QByteArray text(1 << 20, 't');
        while (f.size() < (240ll << 20)) {
            f.write(QByteArray::number(rows) + "," + text + "," + QByteArray::number(rows * 3) + "\n");
            ++rows;
        }
    }
    for (const char* op : {"csvToNdjson", "csvToParquet"}) {
        SCOPED_TRACE(op);
        const QString out = dir.filePath("out");
        const Json r = probe(op, in, out);
        EXPECT_EQ(r.value("rows", 0ll), rows);
        std::printf("%s: %lld rows of 1 MiB, peak RSS %lld KiB\n", op, (long long)rows, (long long)r.value("maxRssKiB", 0ll));
        EXPECT_LT(r.value("maxRssKiB", 0ll), 128 * 1024);
        QFile::remove(out);
    }
}

// Parquet, Arrow and Avro sources are read a slice of rows at a time from their mapped files, and
// XML a row at a time: converting one holds a slice and the output's buffer, not the table (the
// in-memory converters took about 13 times the file).
TEST(ConversionMemory, TypedAndXmlSourcesConvertASliceAtATime) {
    if (fenwa::test::underSanitizer()) GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto py = fenwa::test::runProcess(
        fenwa::test::peerPython(),
        {"-c",
         "import sys,os,pyarrow as pa,pyarrow.parquet as pq,pyarrow.ipc as ipc,fastavro\n"
         "n=1000000\n"
         "t=pa.table({'id':pa.array(range(n),pa.int64()),'name':[f'name {i%977}, \"q\"' for i in range(n)],"
         "'amount':[i*0.25 for i in range(n)],'flag':[i%3==0 for i in range(n)]})\n"
         "w=pq.ParquetWriter(sys.argv[1]+'/in.parquet',t.schema,compression='none',use_dictionary=False)\n"
         "for k in range(7): w.write_table(t,row_group_size=n)\n"
         "w.close()\n"
         "with ipc.new_file(sys.argv[1]+'/in.arrow',t.schema) as f:\n"
         "  for k in range(7): f.write_table(t,max_chunksize=n)\n"
         "s={'type':'record','name':'r','fields':[{'name':'id','type':'long'},{'name':'name','type':'string'}]}\n"
         "with open(sys.argv[1]+'/in.avro','wb') as f: fastavro.writer(f,s,({'id':i,'name':f'name {i%977}'} for i in range(2000000)),codec='deflate')\n"
         "print(os.path.getsize(sys.argv[1]+'/in.parquet'), os.path.getsize(sys.argv[1]+'/in.arrow'))\n",
         dir.path()},
        {}, 600000);
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QList<QByteArray> sizes = py.out.trimmed().split(' ');
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_GT(sizes[0].toLongLong(), 209715200);  // the streaming table's size, though these have no entry there
    EXPECT_GT(sizes[1].toLongLong(), 209715200);

    const QString xml = dir.filePath("in.xml");
    {
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += "<row id=\"" + QByteArray::number(i) + "\"><name>n &amp; " + QByteArray::number(i % 97) +
                     "</name><v>" + QByteArray::number(i * 7) + "</v></row>\n";
        f.write("<rows>\n");
        while (f.size() < (210ll << 20)) f.write(block);
        f.write("</rows>\n");
    }
    // Its preview reads it once, a row at a time: the columns of every row and the first 50 rows.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const FilePreview preview = readFilePreviewNow(xml, "xml");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(preview.columns, QStringList({"id", "name", "v"}));
    EXPECT_EQ(preview.rowCount, 50);
    ASSERT_EQ(preview.rows.size(), 50u);
    EXPECT_EQ(preview.rows[49], QStringList({"49", "n & 49", "343"}));
    std::printf("xml preview of %lld MiB: peak RSS grew %ld KiB\n", (long long)(QFileInfo(xml).size() >> 20),
                after.ru_maxrss - before.ru_maxrss);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);

    struct Case {
        const char* op;
        const char* in;
        qint64 rows;
    };
    for (const Case& c : {Case{"parquetToCsv", "in.parquet", 7000000}, Case{"parquetToNdjson", "in.parquet", 7000000},
                          Case{"arrowToCsv", "in.arrow", 7000000}, Case{"arrowToParquet", "in.arrow", 7000000},
                          Case{"avroToJson", "in.avro", 2000000}, Case{"xmlToCsv", "in.xml", -1}}) {
        SCOPED_TRACE(c.op);
        const QString out = dir.filePath("out");
        const Json r = probe(c.op, dir.filePath(c.in), out);
        if (c.rows >= 0) EXPECT_EQ(r.value("rows", 0ll), c.rows);
        else EXPECT_GT(r.value("rows", 0ll), 2000000);
        std::printf("%s: %lld rows in %.1f s, peak RSS %lld KiB\n", c.op, (long long)r.value("rows", 0ll),
                    r.value("seconds", 0.0), (long long)r.value("maxRssKiB", 0ll));
        EXPECT_LT(r.value("maxRssKiB", 0ll), 128 * 1024);
        QFile::remove(out);
    }
}

}  // namespace
