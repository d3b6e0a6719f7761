// Single-threaded throughput of CSV parsing, JSON writing and Parquet writing
// on one CSV file: formats_bench CSV_PATH OUT_DIR. Prints one line per stage
// with MiB of CSV input per second (and the output size).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

#include "formats/text/delimited_text.h"
#include "formats/json/json_writer.h"
#include "core/atomic_file.h"
#include "core/units.h"
#include "formats/parquet/parquet_writer.h"
#include "formats/type_inference.h"
#include "formats/utf8_text.h"

using namespace fenwa;

namespace {
void report(const char* stage, qint64 inputBytes, qint64 ns, qint64 outputBytes) {
    std::printf("%-16s %9.1f MiB/s  (%.2f s, output %.1f MiB)\n", stage, throughputMbps(inputBytes, double(ns) / 1e9),
                double(ns) / 1e9, toMb(outputBytes));
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: formats_bench CSV_PATH OUT_DIR\n");
        return 2;
    }
    const QString csvPath = QString::fromLocal8Bit(argv[1]), out = QString::fromLocal8Bit(argv[2]);
    const qint64 inputBytes = QFileInfo(csvPath).size();

    // CSV parsing: read, strict UTF-8, split into rows of text cells.
    QElapsedTimer t;
    t.start();
    const std::string text = readTextFile(csvPath);
    std::vector<TextRow> rows = readCsvRows(text);
    report("csv parse", inputBytes, t.nsecsElapsed(), 0);

    // Typing as the converters do: infer each column, coerce each cell.
    t.restart();
    const TextRow header = rows.front();
    const std::size_t columns = header.size();
    std::vector<ColumnTypeInference> inference(columns);
    for (std::size_t r = 1; r < rows.size(); ++r)
        for (std::size_t c = 0; c < columns; ++c)
            if (!inference[c].settled()) inference[c].add(c < rows[r].size() ? std::optional<std::string_view>(rows[r][c]) : std::nullopt);
    std::vector<ValueRow> typed;
    typed.reserve(rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ValueRow row;
        row.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c)
            row.push_back(c < rows[r].size() ? coerceOwnedCellValue(std::move(rows[r][c]), inference[c].type())
                                             : coerceCellValue(std::string_view(), inference[c].type()));
        typed.push_back(std::move(row));
    }
    rows = {};
    report("type+coerce", inputBytes, t.nsecsElapsed(), 0);

    // JSON writing: NDJSON records, flushed to the file in 4 MiB pieces.
    t.restart();
    {
        AtomicFile file(out + "/bench.ndjson");
        std::vector<std::string> keys;
        for (const auto& name : header) keys.push_back(jsonKeyText(name, false));
        std::string buffer;
        for (const ValueRow& row : typed) {
            JsonWriter w(buffer, false);
            w.beginObject();
            for (std::size_t c = 0; c < columns; ++c) {
                w.preparedKey(keys[c]);
                w.value(row[c]);
            }
            w.endObject();
            buffer += '\n';
            if (buffer.size() >= (4u << 20)) {
                file.write(buffer);
                buffer.clear();
            }
        }
        file.write(buffer);
        file.commit();
        report("ndjson write", inputBytes, t.nsecsElapsed(), file.written());
    }

    // Parquet writing.
    t.restart();
    ParquetSchema schema;
    for (std::size_t c = 0; c < columns; ++c) schema.push_back({header[c], parquetTypeFor(inference[c].type())});
    ParquetWriter writer(schema);
    for (const ValueRow& row : typed) writer.appendRow(row);
    writer.finish(out + "/bench.parquet");
    report("parquet write", inputBytes, t.nsecsElapsed(), QFileInfo(out + "/bench.parquet").size());
    return 0;
}
