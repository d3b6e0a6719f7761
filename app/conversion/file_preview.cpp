#include "conversion/file_preview.h"

#include <QFile>
#include <QFileInfo>

#include <unordered_set>

#include "core/units.h"
#include "formats/arrow/arrow_reader.h"
#include "formats/avro/avro_reader.h"
#include "conversion/conversion_engine.h"
#include "formats/text/delimited_text.h"
#include "core/errors.h"
#include "formats/json/json_records.h"
#include "formats/parquet/parquet_reader.h"
#include "conversion/streaming_converters.h"
#include "formats/utf8_text.h"
#include "formats/xlsx/xlsx_reader.h"
#include "formats/xml/xml_records.h"
#include "core/worker.h"

namespace fenwa {

// --- streaming record count ------------------------------------------------

void CsvRecordCounter::endRecord() {
    if (content_) ++records_;
    content_ = false;
    fieldStart_ = true;
    quoted_ = false;
    quotePending_ = false;
}

// The first bytes, held until a byte-order mark can be told, without the mark.
void CsvRecordCounter::start() {
    started_ = true;
    std::string head;
    head.swap(head_);
    std::string_view rest(head);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    feed(rest);
}

void CsvRecordCounter::feed(std::string_view chunk) {
    if (!started_) {
        head_.append(chunk);
        if (head_.size() >= 3) start();
        return;
    }
    for (const char c : chunk) {
        if (quotePending_) {
            quotePending_ = false;
            if (c == '"') {  // "" inside quotes: one quote
                content_ = true;
                continue;
            }
            quoted_ = false;  // the quote closed the quoted part; c is handled below as plain text
        }
        if (quoted_) {
            if (c == '"') quotePending_ = true;
            else content_ = true;
            continue;
        }
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            endRecord();
            afterCr_ = c == '\r';
        } else if (c == delimiter_) {
            fieldStart_ = true;
        } else if (c == '"' && fieldStart_) {
            quoted_ = true;
            fieldStart_ = false;
        } else {
            content_ = true;
            fieldStart_ = false;
        }
    }
}

qint64 CsvRecordCounter::finish() {
    if (!started_) start();
    endRecord();
    return records_;
}

namespace {

constexpr qint64 kSmallBinaryBytes = 10 * kMiB;
constexpr int kSampleRows = 50;

QStringList toList(const std::vector<std::string>& names) {
    QStringList out;
    out.reserve(qsizetype(names.size()));
    for (const auto& n : names) out << QString::fromStdString(n);
    return out;
}

QStringList toList(const ValueRow& cells) {
    QStringList out;
    out.reserve(qsizetype(cells.size()));
    for (const Value& v : cells) out << QString::fromStdString(valueText(v));
    return out;
}

// The display rows: rows[from, from + limit) of a reader's rows, at most kPreviewRows.
template <class Rows>
void keepRows(FilePreview& p, const Rows& rows, std::size_t from, std::size_t limit = kPreviewRows) {
    const std::size_t end = std::min(rows.size(), from + std::min<std::size_t>(limit, kPreviewRows));
    for (std::size_t i = from; i < end; ++i) p.rows.push_back(toList(rows[i]));
}

// CSV or TSV of any size: the header from the head, the rows by a streaming count.
FilePreview largeDelimitedPreview(const QString& path, char delimiter, const QString& format,
                                  const PreviewProgress& onRows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot open file"), path);
    CsvRecordCounter counter(delimiter);
    Utf8StreamValidator utf8;
    std::string head;
    QByteArray block;
    for (;;) {
        block = file.read(qint64(4) << 20);
        if (block.isEmpty()) break;
        utf8.feed(view(block));
        counter.feed(view(block));
        if (head.size() < (std::size_t(1) << 20)) head.append(view(block));
        if (onRows) onRows(std::max<qint64>(0, counter.recordsSoFar() - 1));
    }
    if (file.error() != QFileDevice::NoError) throw FileSystemException(QStringLiteral("Read failed"), path);
    utf8.finish();
    const qint64 records = counter.finish();
    FilePreview p;
    p.format = format;
    if (records == 0) return p;
    // The header record, read by the CSV reader itself; it may not span past the head.
    std::string_view text(head);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const char used = delimiter == '\t' ? '\t' : sniffDelimiter(text);
    CsvParser parser(text, used);
    TextRow header;
    if (parser.next(header)) p.columns = toList(header);
    p.rowCount = records - 1;
    // The first rows, from the head cut after its last complete line; a quoted
    // field still open at the cut ends them.
    const std::size_t cut = text.rfind('\n');
    CsvParser rows(text.substr(0, cut == std::string_view::npos ? 0 : cut + 1), used);
    TextRow row;
    try {
        rows.next(row);  // the header
        while (p.rows.size() < std::size_t(kPreviewRows) && rows.next(row)) p.rows.push_back(toList(row));
    } catch (const std::exception&) {
    }
    return p;
}

FilePreview delimitedPreview(const QString& path, bool tsv, const PreviewProgress& onRows) {
    const QString format = tsv ? QStringLiteral("tsv") : QStringLiteral("csv");
    if (QFileInfo(path).size() >= kStreamingThresholdBytes) {
        return largeDelimitedPreview(path, tsv ? '\t' : streamingDelimiter(path), format, onRows);
    }
    const std::vector<TextRow> rows = tsv ? readTsvRows(path) : readCsvRows(readTextFile(path));
    FilePreview p;
    p.format = format;
    if (rows.empty()) return p;
    p.columns = toList(rows.front());
    p.rowCount = qint64(rows.size()) - 1;
    keepRows(p, rows, 1);
    return p;
}

// Columns as the JSON converters see them, counted over the records that
// forEach hands on one at a time; the first kPreviewRows are kept.
template <class ForEach>
FilePreview recordsPreview(const ForEach& forEach, bool flatten, const QString& format,
                           const PreviewProgress& onRows = {}) {
    std::vector<Json> first;
    RecordColumns names(flatten);
    FilePreview p;
    p.format = format;
    forEach([&](Json& record) {
        ++p.rowCount;
        if (onRows && p.rowCount % 4096 == 0) onRows(p.rowCount);
        names.add(record);
        if (first.size() < std::size_t(kPreviewRows)) first.push_back(std::move(record));
    });
    const std::vector<std::string> columns = names.take();
    p.columns = toList(columns);
    for (const Json& r : first) {
        QStringList cells;
        cells.reserve(qsizetype(columns.size()));
        for (const std::string& name : columns) cells << QString::fromStdString(recordCellText(r, name));
        p.rows.push_back(std::move(cells));
    }
    return p;
}

// Every object of a streamed source, handed to visit.
template <class Source>
auto streamed(Source& source) {
    return [&source](const RecordVisitor& visit) {
        Json record;
        while (source.next(record)) visit(record);
    };
}

FilePreview jsonPreview(const QString& path, bool ndjson, const PreviewProgress& onRows) {
    const QString format = ndjson ? QStringLiteral("ndjson") : QStringLiteral("json");
    if (QFileInfo(path).size() >= kStreamingThresholdBytes) {
        if (ndjson) {
            NdjsonObjects source(path);
            return recordsPreview(streamed(source), false, format, onRows);
        }
        JsonArrayObjects source(path);
        return recordsPreview(streamed(source), true, format, onRows);
    }
    // Held as its text, as the converters below the threshold hold it, and parsed a record at a time.
    const std::string text = ndjson ? readTextFileLossy(path) : readTextFile(path);
    return recordsPreview(
        [&](const RecordVisitor& visit) { ndjson ? forEachNdjsonRecord(text, visit) : forEachJsonRecord(text, visit); },
        !ndjson, format);
}

// The first sheet with a header and a data row, as the conversion takes them (trailing empty rows
// left out); sheets are read one at a time, and a wide sheet shows fewer rows so the table stays
// near kPreviewCells.
FilePreview xlsxPreview(const QString& path) {
    constexpr std::size_t kPreviewCells = 1048576;
    const XlsxWorkbook workbook(path);
    for (std::size_t s = 0; s < workbook.sheetCount(); ++s) {
        XlsxSheet sheet = workbook.readSheet(s);
        sheet.trimTrailingEmptyRows();
        if (sheet.rowCount() < 2) continue;
        FilePreview p;
        p.format = QStringLiteral("xlsx");
        const ValueRow header = sheet.row(0);
        for (std::size_t j = 0; j < header.size(); ++j) {
            const std::string text = valueText(header[j]);
            p.columns << (text.empty() ? QStringLiteral("Column_") + QString::number(j + 1) : QString::fromStdString(text));
        }
        p.rowCount = qint64(sheet.rowCount()) - 1;
        const std::size_t shown = std::min({sheet.rowCount() - 1, std::size_t(kPreviewRows),
                                            std::max<std::size_t>(1, kPreviewCells / std::max<std::size_t>(1, header.size()))});
        ValueRow row;
        for (std::size_t i = 1; i <= shown; ++i) {
            sheet.row(i, row);
            p.rows.push_back(toList(row));
        }
        return p;
    }
    throw FormatException(QStringLiteral("Excel file contains no readable sheets"));
}

// XML of any size in one pass a row at a time: the columns of every row, as
// the converters see them, and the first kSampleRows rows, of which the count
// is made as for the other sampled sources. The rows shown stop early once
// their texts pass kShownXmlBytes, so long cells cannot fill the memory.
FilePreview xmlPreview(const QString& path) {
    constexpr std::size_t kShownXmlBytes = std::size_t(16) << 20;
    XmlRows source(path);
    XmlColumns columns;
    std::vector<XmlRow> first;
    std::size_t firstBytes = 0;
    std::size_t rows = 0;
    XmlRow row;
    while (source.next(row)) {
        columns.add(row);
        if (rows++ < std::size_t(kSampleRows) && firstBytes < kShownXmlBytes) {
            for (const auto& [name, value] : row) firstBytes += name.size() + value.size();
            first.push_back(std::move(row));
            row = XmlRow();
        }
    }
    FilePreview p;
    p.format = QStringLiteral("xml");
    p.columns = toList(columns.names());
    if (p.columns.isEmpty()) return p;
    p.rowCount = qint64(std::min<std::size_t>(rows, kSampleRows));
    TextRow cells;
    for (const XmlRow& r : first) {
        columns.cells(r, cells);
        p.rows.push_back(toList(cells));
    }
    return p;
}

template <class Table>
FilePreview sampledPreview(const Table& table, const QString& format) {
    FilePreview p;
    p.format = format;
    p.columns = toList(table.columns);
    p.rowCount = qint64(std::min<std::size_t>(table.rows.size(), kSampleRows));
    keepRows(p, table.rows, 0, kSampleRows);
    return p;
}

}  // namespace

FilePreview readFilePreviewNow(const QString& path, const QString& formatKey, const PreviewProgress& onRows) {
    if (formatKey == u"json") return jsonPreview(path, false, onRows);
    if (formatKey == u"csv") return delimitedPreview(path, false, onRows);
    if (formatKey == u"tsv") return delimitedPreview(path, true, onRows);
    if (formatKey == u"ndjson") return jsonPreview(path, true, onRows);
    if (formatKey == u"parquet") {
        const ValueTable t = readParquetFile(path);
        FilePreview p;
        p.format = formatKey;
        p.columns = toList(t.columns);
        p.rowCount = qint64(t.rows.size());
        keepRows(p, t.rows, 0);
        return p;
    }
    if (formatKey == u"xlsx") return xlsxPreview(path);
    if (formatKey == u"xml") return xmlPreview(path);
    if (formatKey == u"avro") {
        if (QFileInfo(path).size() > kSmallBinaryBytes) return sampledPreview(ValueTable{}, formatKey);
        return sampledPreview(readAvroFile(path), formatKey);
    }
    if (formatKey == u"arrow") {
        return sampledPreview(readArrowFile(path), formatKey);
    }
    throw FormatException(QStringLiteral("Unsupported format: ") + formatKey);
}

QCoro::Task<FilePreview> readFilePreview(QString path, QString formatKey, PreviewProgress onRows) {
    return runOnWorker([path, formatKey, onRows] { return readFilePreviewNow(path, formatKey, onRows); });
}

}  // namespace fenwa
