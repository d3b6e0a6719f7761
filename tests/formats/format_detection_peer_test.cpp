/*
 * Has Python writers create one small file each, then checks that detection names the right format
 * and that the content check accepts the file under its declared name. All of them end in .dat, so
 * the result has to come from the bytes and not from the extension.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "formats/detection/format_detection.h"
#include "test_support.h"

using namespace fenwa;

// Files written now by the peer environment's writers are detected and pass their content check.
TEST(FormatDetectionPeers, FilesFromTodaysWriters) {
    QTemporaryDir dir;
    // Parquet is written by two separate libraries, and Feather stands beside plain Arrow because
    // its current form is an Arrow IPC file. NumPy gets an open file, since np.save would add .npy
    // to a bare path.
    const QByteArray script = R"py(
import sqlite3, sys, duckdb, fastavro, numpy as np, pyarrow as pa, pyarrow.feather as feather, pyarrow.parquet as pq
d = sys.argv[1]
t = pa.table({"id": [1, 2], "name": ["a", "b"]})
pq.write_table(t, d + "/pyarrow.dat")
duckdb.sql("COPY (SELECT 1 AS id, 'x' AS name) TO '" + d + "/duckdb.dat' (FORMAT parquet)")
feather.write_feather(t, d + "/feather.dat")
with pa.OSFile(d + "/ipc.dat", "wb") as f, pa.ipc.new_file(f, t.schema) as w:
    w.write_table(t)
with open(d + "/avro.dat", "wb") as f:
    fastavro.writer(f, fastavro.parse_schema({"type": "record", "name": "R", "fields": [{"name": "id", "type": "long"}]}), [{"id": 1}])
with open(d + "/numpy.dat", "wb") as f:
    np.save(f, np.zeros(3))
c = sqlite3.connect(d + "/sqlite.dat"); c.execute("create table t(x)"); c.commit(); c.close()
)py";
    const auto r = fenwa::test::runProcess(fenwa::test::peerPython(), {"-c", QString::fromUtf8(script), dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::vector<std::tuple<const char*, FileFormat, const char*>> cases = {
        {"pyarrow.dat", FileFormat::parquet, "parquet"}, {"duckdb.dat", FileFormat::parquet, "parquet"},
        {"feather.dat", FileFormat::arrow, "arrow"},     {"ipc.dat", FileFormat::arrow, "arrow"},
        {"avro.dat", FileFormat::avro, "avro"},          {"numpy.dat", FileFormat::numpy, "numpy"},
        {"sqlite.dat", FileFormat::sqlite, "sqlite"},
    };
    for (const auto& [file, format, declared] : cases) {
        const QString path = dir.filePath(QString::fromLatin1(file));
        EXPECT_EQ(enumName(detectFileFormatNow(path)), enumName(format)) << file;
        // The check returns a message only on failure, so value_or turns a pass into text that can
        // be compared.
        EXPECT_EQ(checkInputFileNow(path, QString::fromLatin1(declared)).value_or("passed"), "passed") << file;
    }
}
