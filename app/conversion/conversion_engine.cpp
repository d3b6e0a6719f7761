/*
 * Measures an input, converts it on a worker and describes the outcome, for one output file or for
 * one file per worksheet. Both coroutines take the same path: test the token, size the input,
 * refuse it above the ceiling, await a job running under a CancelScope, then fill in results from
 * what the job returned. The single-file job picks a converter by size and operation, and
 * afterwards reads the output back to count its columns. A failed count costs only the number,
 * while a failed conversion reaches the awaiter as an exception.
 */
#include "conversion/conversion_engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "conversion/converter.h"
#include "core/units.h"
#include "formats/conversion_notes.h"
#include "formats/text/delimited_text.h"
#include "core/errors.h"
#include "formats/json/json_records.h"
#include "formats/text/line_reader.h"
#include "formats/parquet/parquet_reader.h"
#include "formats/utf8_text.h"
#include "conversion/xlsx_conversion.h"
#include "core/app_log.h"
#include "core/worker.h"
#include "model/pipeline_kinds.h"

namespace fenwa {
namespace {

const QString kTag = QStringLiteral("ConversionEngine");

// Throws for a missing path or a directory, where QFileInfo::size() alone would give a number that
// looks like an empty file. It sizes inputs before the work and outputs after it, so an output
// that was never written surfaces here.
qint64 fileSize(const QString& path) {
    QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        throw FileSystemException(QStringLiteral("Cannot retrieve length of file"), path);
    }
    return info.size();
}

// An input of exactly the ceiling passes. The exception carries both numbers so that the caller
// can put them in its message.
void refuseAboveCeiling(qint64 bytes) {
    if (bytes > kConversionCeilingBytes) throw ConversionSizeLimitException(bytes, kConversionCeilingBytes);
}

// The first line of a file (up to CR or LF), strict UTF-8; fails for an empty file.
std::string firstLine(const QString& path) {
    LineReader lines(path, LineReader::Utf8::strict);
    std::string_view line;
    if (!lines.next(line)) throw FormatException(QStringLiteral("No first line"));
    return std::string(line);
}

// Parses the header instead of counting delimiters, so a delimiter inside quotes does not add a
// column: with a comma, "a,b",c has two fields. An empty file throws in firstLine, which
// countColumns turns into 0.
qint64 countCsv(const QString& path) {
    const std::string line = firstLine(path);
    CsvParser parser(line, sniffDelimiter(line));
    TextRow row;
    return parser.next(row) ? qint64(row.size()) : 0;
}

// Columns are the tabs plus one: two tabs in the first line give 3, and a blank first line gives
// 1.
qint64 countTsv(const QString& path) {
    const std::string line = firstLine(path);
    return qint64(std::count(line.begin(), line.end(), '\t')) + 1;
}

// Finds the first complete object in the head of the file by tracking brace depth and parses that
// slice alone. Brackets are ignored, so an array of records works too: for [{"a":1,"b":{"c":2}}]
// the depth runs 1, 2, 1, 0, the slice is the outer object and the count is 2.
qint64 countJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot open file"), path);
    const QByteArray head = file.read(65536);
    file.close();
    // The read can stop in the middle of a multi-byte character, so the decoding has to be lossy;
    // a strict one would reject valid files longer than the head.
    const std::string text = decodeUtf8Lossy(view(head));
    bool inString = false, escape = false;
    int depth = 0;
    std::size_t start = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The character after a backslash is skipped whatever it is, so an escaped quote does not
        // end the string. Braces inside strings never reach the depth count.
        if (escape) {
            escape = false;
        } else if (inString) {
            if (c == '\\') escape = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            if (depth++ == 0) start = i;
        } else if (c == '}' && depth > 0) {
            if (--depth == 0) return qint64(parseJson(std::string_view(text).substr(start, i - start + 1)).size());
        }
    }
    appLog(kTag, QStringLiteral("JSON column count: no complete object in first 65536 bytes of ") + path +
                     QStringLiteral(" — reporting columnCount=0"));
    return 0;
}

// The first non-blank line decides: its key count is the answer, or 0 when it is not an object.
// Keys that appear only in later lines are not counted.
qint64 countNdjson(const QString& path) {
    LineReader lines(path, LineReader::Utf8::strict);
    std::string_view line;
    while (lines.next(line)) {
        const std::string_view t = trimWhiteSpace(line);
        if (t.empty()) continue;
        const Json value = parseJson(t);
        return value.is_object() ? qint64(value.size()) : 0;
    }
    appLog(kTag, QStringLiteral("NDJSON column count: no non-empty line found in ") + path +
                     QStringLiteral(" — reporting columnCount=0"));
    return 0;
}

qint64 countParquet(const QString& path) {
    // Mapped rather than read, so a large output costs no memory of its own.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot open file"), path);
    const qint64 size = file.size();
    if (size == 0) throw FormatException(QStringLiteral("Empty Parquet file"));
    uchar* data = file.map(0, size);
    // Where mapping is not possible the file is read in the ordinary way, at the price of holding
    // it in memory.
    if (!data) return qint64(readParquetFile(path).columns.size());
    const ParquetFileReader reader(std::string_view(reinterpret_cast<const char*>(data), std::size_t(size)));
    // The reader works on a view of the mapped bytes, so the count is taken before they are
    // unmapped. If the reader throws, the mapping goes when the QFile is destroyed.
    const qint64 n = qint64(reader.schema().size());
    file.unmap(data);
    return n;
}

}  // namespace

QString conversionOutputExtension(ConversionOp op) {
    const QString target = targetFormatOf(op);
    if (target == u"csv" || target == u"tsv" || target == u"json" || target == u"ndjson" || target == u"parquet") {
        return QStringLiteral(".") + target;
    }
    return QStringLiteral(".out");
}

// Runs once the output is already written, which is why an error ends as 0 instead of failing a
// finished conversion. A format without a counter also gives 0, but without a log line.
qint64 countColumns(const QString& format, const QString& path) {
    try {
        if (format == u"parquet") return countParquet(path);
        if (format == u"csv") return countCsv(path);
        if (format == u"tsv") return countTsv(path);
        if (format == u"json") return countJson(path);
        if (format == u"ndjson") return countNdjson(path);
        return 0;
    } catch (const std::exception& e) {
        appLog(kTag, QStringLiteral("_countColumns failed for ") + format + QStringLiteral(" at ") + path +
                         QStringLiteral(": ") + errorText(e));
        return 0;
    }
}

ConverterCounts runConverterInWorker(qint64 inputBytes, const QString& inputPath, ConversionOp op,
                                     const QString& outputPath) {
    const Converter* converter = nullptr;
    // An input of exactly the threshold already streams. An operation with no streaming converter
    // falls through to the standard one whatever the size; a small input is never given a
    // streaming converter.
    if (inputBytes >= kStreamingThresholdBytes) {
        const auto& streaming = streamingConverters();
        if (const auto it = streaming.find(op); it != streaming.end()) converter = &it->second;
    }
    if (!converter) {
        const auto& standard = standardConverters();
        if (const auto it = standard.find(op); it != standard.end()) converter = &it->second;
    }
    if (!converter) throw ConversionException(QStringLiteral("Unsupported conversion op: ") + enumText(op));
    ConverterCounts counts;
    // The converter gets two paths and returns a row count, so its notes come back through this
    // object, which must exist before the call and is emptied right after it.
    ConversionNotes notes;
    counts.rows = (*converter)(inputPath, outputPath);
    counts.notes = notes.take();
    counts.columns = countColumns(targetFormatOf(op), outputPath);
    return counts;
}

QCoro::Task<ConversionResult> ConversionEngine::convert(ConversionOp op, QString inputPath, QString outputPath,
                                                        CancelToken cancel) const {
    if (cancel.cancelled()) throw CancelledException();
    const qint64 inputBytes = fileSize(inputPath);
    refuseAboveCeiling(inputBytes);
    QElapsedTimer timer;
    timer.start();
    // The scope is opened inside the job so that it is in force where the converter runs;
    // runConverterInWorker takes no token of its own.
    auto job = [inputBytes, inputPath, op, outputPath, cancel] {
        CancelScope scope(cancel);
        return runConverterInWorker(inputBytes, inputPath, op, outputPath);
    };
    QCoro::Task<ConverterCounts> work = runOnWorker(std::move(job));
    const ConverterCounts counts = co_await work;
    // Taken after the job returns, so it includes the column count and any wait for a worker.
    const auto duration = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
    ConversionResult result;
    result.inputPath = inputPath;
    result.outputPath = outputPath;
    result.inputBytes = inputBytes;
    result.outputBytes = fileSize(outputPath);
    result.rows = counts.rows;
    result.columns = counts.columns;
    result.notes = counts.notes;
    result.duration = duration;
    result.sourceFormat = sourceFormatOf(op);
    result.targetFormat = targetFormatOf(op);
    co_return result;
}

QCoro::Task<std::vector<ConversionResult>> ConversionEngine::convertExcel(ConversionOp op, QString inputPath,
                                                                          QString outputDir, CancelToken cancel) const {
    if (cancel.cancelled()) throw CancelledException();
    const qint64 inputBytes = fileSize(inputPath);
    refuseAboveCeiling(inputBytes);
    // Only the last suffix is dropped: report.v2.xlsx gives the stem report.v2.
    const QString stem = QFileInfo(inputPath).completeBaseName();
    QElapsedTimer timer;
    timer.start();
    auto job = [inputPath, op, outputDir, stem, cancel] {
        CancelScope scope(cancel);
        return dispatchExcelConversion(inputPath, op, outputDir, stem);
    };
    QCoro::Task<std::vector<SheetOutput>> work = runOnWorker(std::move(job));
    const std::vector<SheetOutput> sheets = co_await work;
    const auto duration = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
    std::vector<ConversionResult> results;
    for (const SheetOutput& sheet : sheets) {
        // Each sheet is measured on its own, so one whose file cannot be sized is dropped and the
        // others are kept. The returned list can therefore be shorter than the sheet list, even
        // empty.
        try {
            ConversionResult r;
            r.inputPath = inputPath;
            r.outputPath = sheet.path;
            r.inputBytes = inputBytes;
            r.outputBytes = fileSize(sheet.path);
            r.rows = sheet.rows;
            r.columns = sheet.columns;
            r.notes = sheet.notes;
            // Duration and input size are those of the whole workbook, repeated in each result, so
            // adding them up over the sheets would count them several times.
            r.duration = duration;
            r.sourceFormat = QStringLiteral("xlsx");
            r.targetFormat = targetFormatOf(op);
            results.push_back(std::move(r));
        } catch (const std::exception& e) {
            appLog(kTag, QStringLiteral("convertExcel: dropping sheet ") + sheet.path +
                             QStringLiteral(" from results: ") + errorText(e));
        }
    }
    co_return results;
}

}  // namespace fenwa
