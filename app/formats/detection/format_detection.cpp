/*
 * Decides a file's format from its extension or a few sampled bytes, and tests whether the first
 * bytes fit a format the caller names. Both paths turn away anything but a regular file, sample it
 * through readSamples and pass the bytes to functions that need no file. Detection runs from exact
 * magic numbers to ever looser text tests and the first match wins, so the order of the tests is
 * part of the result. The task-returning functions run the blocking ones on a worker.
 */
#include "formats/detection/format_detection.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>

#include "core/errors.h"
#include "core/worker.h"

namespace fenwa {

namespace {

constexpr int kDetectHead = 16;
constexpr int kValidateHead = 512;

// Without a length the constructor stops at the first zero byte: kSqlite would lose its 16th byte
// and kArrow its last two.
const QByteArray kSqlite("SQLite format 3\0", 16);
const QByteArray kParquet("PAR1");
const QByteArray kNumpy("\x93NUMPY");
const QByteArray kGguf("GGUF");
const QByteArray kHdf5("\x89HDF\r\n\x1a\n", 8);
const QByteArray kArrow("ARROW1\0\0", 8);
const QByteArray kAvro("Obj\x01", 4);
const QByteArray kZip("PK\x03\x04", 4);

bool isBlank(uchar b) { return b == 9 || b == 10 || b == 13 || b == 32; }
// The upper bound means ASCII: one multi-byte UTF-8 character, like one zero byte, makes a sample
// not plain.
bool isPlainText(uchar b) { return b >= 9 && b <= 126; }

bool allPlainText(const QByteArray& sample) {
    for (char c : sample)
        if (!isPlainText(uchar(c))) return false;
    return true;
}

// Magic at the start; the sample must hold all of it.
bool startsWith(const QByteArray& sample, const QByteArray& magic) { return sample.startsWith(magic); }

struct Samples {
    qint64 size = 0;
    QByteArray head;
    QByteArray tail;
};

// Reads up to headBytes from the start and, when tailBytes > 0 and the file has at least 8
// bytes, the last tailBytes. The file is closed on every path; failures throw.
Samples readSamples(const QString& path, int headBytes, int tailBytes) {
    QFile file(path);
    Samples s;
    s.size = file.size();
    if (!file.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + file.errorString());
    const auto failed = [&] { return Exception(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString()); };
    s.head = file.read(headBytes);
    // read() returns an empty array at the end of the file and on an error alike; error() tells
    // them apart.
    if (file.error() != QFileDevice::NoError) throw failed();
    // From 8 bytes up, a 4-byte magic at each end cannot overlap. tailBytes must not exceed 8, or
    // the seek offset could turn negative.
    if (tailBytes > 0 && s.size >= 8) {
        if (!file.seek(s.size - tailBytes)) throw failed();
        s.tail = file.read(tailBytes);
        if (file.error() != QFileDevice::NoError) throw failed();
    }
    return s;
}

// The sample after a leading UTF-8 byte-order mark, which every text reader drops.
QByteArray textSample(const QByteArray& head) { return head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head; }

bool isRegularFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

}  // namespace

// The cast matters where char is signed: byte 0xFF would otherwise return -1, the result for a
// blank sample.
int firstNonBlankByte(const QByteArray& sample) {
    for (char c : sample)
        if (!isBlank(uchar(c))) return uchar(c);
    return -1;
}

bool looksDelimited(const QByteArray& sample) {
    if (!allPlainText(sample)) return false;
    return sample.contains(',') || sample.contains('\t') || sample.contains(';');
}

bool looksLikeLog(const QByteArray& sample) {
    if (!allPlainText(sample)) return false;
    const QString text = QString::fromLatin1(sample).trimmed().toUpper();
    static const std::array<QRegularExpression, 4> patterns = {
        QRegularExpression(QStringLiteral(R"(^\d{4}[-/T\s])")),
        QRegularExpression(QStringLiteral(R"(^(JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC)\s)")),
        QRegularExpression(QStringLiteral(R"(^\d{1,3}\.\d{1,3}\.)")),
        QRegularExpression(QStringLiteral(R"(^\[?(INFO|WARN(ING)?|ERROR|DEBUG|TRACE|FATAL|CRITICAL)[\s:\[\]])")),
    };
    for (const auto& re : patterns)
        if (re.match(text).hasMatch()) return true;
    return false;
}

// Looks for a comment opener or keyword at the first non-blank byte, ignoring ASCII case. "SELECT
// 1" matches; "selected" does not, because the keyword includes its space.
bool looksLikeSql(const QByteArray& sample) {
    if (!allPlainText(sample)) return false;
    qsizetype p = 0;
    while (p < sample.size() && isBlank(uchar(sample[p]))) ++p;
    if (p == sample.size()) return false;
    struct Keyword {
        const char* text;
        bool wholeWord;
    };
    static const Keyword keywords[] = {{"--", false},      {"/*", false},      {"create ", false}, {"insert ", false},
                                       {"select ", false}, {"begin", true},    {"pragma ", false}};
    for (const auto& k : keywords) {
        const qsizetype n = qsizetype(qstrlen(k.text));
        if (sample.size() - p < n) continue;
        bool match = true;
        for (qsizetype i = 0; i < n && match; ++i) {
            char c = sample[p + i];
            // Only the sample is folded, so the texts in keywords must stay lower case.
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            match = c == k.text[i];
        }
        // A whole word needs a blank or the end of the sample after it, so "beginning" does not
        // match "begin".
        if (match && k.wholeWord && p + n < sample.size()) match = isBlank(uchar(sample[p + n]));
        if (match) return true;
    }
    return false;
}

// Log is tried before csv, so "2024-05-01,12" gives log although it holds a comma. The separator
// test comes after the other text tests because a single comma satisfies it.
FileFormat detectFromSamples(qint64 size, const QByteArray& head, const QByteArray& tail) {
    if (head.isEmpty()) return FileFormat::unknown;
    if (head.size() >= 16 && startsWith(head, kSqlite)) return FileFormat::sqlite;
    // Parquet repeats its magic at the end, so a file cut short, or one too small to have a tail
    // sample, does not pass.
    if (startsWith(head, kParquet) && tail == kParquet) return FileFormat::parquet;
    if (startsWith(head, kNumpy)) return FileFormat::numpy;
    if (startsWith(head, kGguf)) return FileFormat::gguf;
    if (startsWith(head, kHdf5)) return FileFormat::hdf5;
    if (startsWith(head, kArrow)) return FileFormat::arrow;
    if (startsWith(head, kAvro)) return FileFormat::avro;
    const int first = firstNonBlankByte(head);
    if (first == '<') return FileFormat::xml;
    if (first == '{' || first == '[') return FileFormat::json;
    if (looksLikeSql(head)) return FileFormat::sql;
    if (looksLikeLog(head)) return FileFormat::log;
    if (looksDelimited(head)) return FileFormat::csv;
    if (head.size() >= 5) {
        const auto* b = reinterpret_cast<const uchar*>(head.constData());
        // BSON opens with its total length as a little-endian 32-bit integer, which must equal the
        // file size. Hex bytes 16 00 00 00 give 22 and so fit a 22-byte file. Casting before
        // shifting keeps a high byte of 128 or more out of an int's sign bit.
        const quint32 declared = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
        if (qint64(declared) == size && b[4] >= 1 && b[4] <= 19) return FileFormat::bson;
    }
    return FileFormat::unknown;
}

FileFormat detectFileFormatNow(const QString& path) {
    if (!isRegularFile(path)) return FileFormat::unknown;
    // Without a dot lastIndexOf gives -1 and the whole path is kept; "/a.b/file" gives "b/file",
    // which matches nothing below.
    const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    // These extensions settle the format without reading the file. detectFromSamples has no test
    // that returns czl, zl or xlsx.
    if (extension == QLatin1String("czl")) return FileFormat::czl;
    if (extension == QLatin1String("zl")) return FileFormat::zl;
    if (extension == QLatin1String("xlsx")) return FileFormat::xlsx;
    if (extension == QLatin1String("xml")) return FileFormat::xml;
    if (extension == QLatin1String("avro")) return FileFormat::avro;
    if (QFileInfo(path).size() == 0) return FileFormat::unknown;
    const Samples s = readSamples(path, kDetectHead, 4);
    return detectFromSamples(s.size, s.head, s.tail);
}

QCoro::Task<FileFormat> detectFileFormat(QString path) {
    // The lambda needs its own copy of path: the parameter can be gone before the worker runs.
    return runOnWorker([path] { return detectFileFormatNow(path); });
}

std::optional<QString> checkInputFileNow(const QString& path, const QString& declaredFormat) {
    if (!isRegularFile(path)) return QStringLiteral("File not found.");
    if (QFileInfo(path).size() == 0) return QStringLiteral("File is empty.");
    return validateFormatContent(readSamples(path, kValidateHead, 0).head, declaredFormat);
}

QCoro::Task<std::optional<QString>> checkInputFile(QString path, QString declaredFormat) {
    return runOnWorker([path, declaredFormat] { return checkInputFileNow(path, declaredFormat); });
}

// A format listed in rules is settled there, csv and tsv have checks of their own, and any other
// key passes unchecked. Magic is compared with the raw head, the first character with the sample
// after its byte-order mark.
std::optional<QString> validateFormatContent(const QByteArray& head, const QString& declared) {
    const int first = firstNonBlankByte(textSample(head));
    struct Rule {
        const char* format;
        bool passes;
        const char* stem;
    };
    // Each stem ends in a space because the sentence from describeFileContent is appended to it.
    const Rule rules[] = {
        {"parquet", startsWith(head, kParquet), "File does not have a valid Parquet header (expected PAR1 magic bytes). "},
        {"avro", startsWith(head, kAvro), "File does not have a valid Avro header (expected Obj\\x01 magic bytes). "},
        {"arrow", startsWith(head, kArrow), "File does not have a valid Apache Arrow IPC header (expected ARROW1 magic bytes). "},
        {"xlsx", startsWith(head, kZip), "File does not appear to be a valid Excel workbook (expected ZIP/PK header). "},
        {"json", first == '{' || first == '[', "File does not appear to contain JSON (expected { or [ as first non-whitespace character). "},
        {"ndjson", first == '{', "File does not appear to contain NDJSON/JSON Lines (expected { at the start of the first line). "},
        {"xml", first == '<', "File does not appear to contain XML (expected < as first non-whitespace character). "},
    };
    for (const auto& rule : rules) {
        if (declared != QLatin1String(rule.format)) continue;
        if (rule.passes) return std::nullopt;
        return QString::fromLatin1(rule.stem) + describeFileContent(head);
    }
    if (declared == QLatin1String("csv") || declared == QLatin1String("tsv")) {
        for (char c : head) {
            const uchar b = uchar(c);
            // Bytes 9 to 13, tab and the line and page breaks, are allowed, and so are bytes from
            // 127 up, which lets UTF-8 text through.
            if (b <= 8 || (b >= 14 && b <= 31))
                return QStringLiteral("File contains binary data but has a .") + declared + QStringLiteral(" extension. ") + describeFileContent(head);
        }
        if (first == '{' || first == '[')
            return QStringLiteral("File appears to contain JSON but has a .") + declared + QStringLiteral(" extension. ") + describeFileContent(head);
    }
    return std::nullopt;
}

// Unlike detectFromSamples, this recognises ZIP, and it accepts Parquet by its head alone because
// it is given no tail.
QString describeFileContent(const QByteArray& head) {
    if (startsWith(head, kParquet)) return QStringLiteral("The file looks like Parquet.");
    if (startsWith(head, kAvro)) return QStringLiteral("The file looks like Avro.");
    if (startsWith(head, kArrow)) return QStringLiteral("The file looks like Apache Arrow.");
    if (startsWith(head, kNumpy)) return QStringLiteral("The file looks like NumPy.");
    if (startsWith(head, kGguf)) return QStringLiteral("The file looks like a GGUF model.");
    if (startsWith(head, kHdf5)) return QStringLiteral("The file looks like HDF5.");
    if (startsWith(head, kSqlite)) return QStringLiteral("The file looks like SQLite.");
    if (startsWith(head, kZip)) return QStringLiteral("The file looks like a ZIP archive or Excel workbook.");
    const QByteArray text = textSample(head);
    const int first = firstNonBlankByte(text);
    if (first == '<') return QStringLiteral("The file looks like XML.");
    if (first == '[' || first == '{') return QStringLiteral("The file looks like JSON.");
    if (looksLikeSql(text)) return QStringLiteral("The file looks like a SQL dump.");
    if (looksLikeLog(text)) return QStringLiteral("The file looks like a log file.");
    if (looksDelimited(text)) return QStringLiteral("The file looks like CSV/TSV text.");
    if (!allPlainText(text)) return QStringLiteral("The file appears to contain binary data.");
    return QStringLiteral("Check that the file has not been renamed or corrupted.");
}

}  // namespace fenwa
