#pragma once

// What a source file holds, for the convert step: its column names, row
// count and first rows as text, read with the converters' own readers on a
// worker. Text sources of 200 MiB and more are never read whole: their
// columns and first rows come from the head of the file and their rows are
// counted in one streaming pass, reported as the count grows. An XML source
// is read once a row at a time, whatever its size: its columns come from every
// row, and its count and shown rows from the first 50.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace fenwa {

// The most rows a preview holds for display.
inline constexpr int kPreviewRows = 1000;

struct FilePreview {
    QStringList columns;
    qint64 rowCount = 0;
    QString format;
    std::vector<QStringList> rows;  // the first rows' cells as text, at most kPreviewRows

    bool operator==(const FilePreview&) const = default;
};

// Fails with FormatException "Unsupported format: <key>" for keys other than
// json, csv, tsv, ndjson, parquet, xlsx, xml, avro and arrow, "Excel file
// contains no readable sheets" for a workbook without a sheet of two rows,
// and otherwise with the reader's errors.
// onRows, when given, is called on the worker with the rows counted so far
// while a large text source is counted.
using PreviewProgress = std::function<void(qint64 rowsSoFar)>;
QCoro::Task<FilePreview> readFilePreview(QString path, QString formatKey, PreviewProgress onRows = {});

// The same, blocking (runs on the calling thread).
FilePreview readFilePreviewNow(const QString& path, const QString& formatKey, const PreviewProgress& onRows = {});

// Records of CSV text fed in pieces, counted as the CSV reader would read
// them (quoted fields may span lines, blank records are dropped, strict
// UTF-8, a leading byte-order mark skipped).
class CsvRecordCounter {
public:
    explicit CsvRecordCounter(char delimiter) : delimiter_(delimiter) {}
    void feed(std::string_view chunk);
    qint64 finish();
    qint64 recordsSoFar() const { return records_; }  // complete records fed so far

private:
    void start();
    void endRecord();

    char delimiter_;
    qint64 records_ = 0;
    bool started_ = false;     // the first bytes were seen (byte-order mark check)
    bool fieldStart_ = true;   // at the start of a field
    bool quoted_ = false;      // inside a quoted field
    bool quotePending_ = false;  // a quote inside a quoted field, decided by the next byte
    bool content_ = false;     // the record has a non-empty cell
    bool afterCr_ = false;     // the last byte ended a record with CR
    std::string head_;         // the first bytes, until the mark check can be made
};

}  // namespace fenwa
