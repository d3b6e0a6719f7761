#include "formats/xlsx/xlsx_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <zip.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/errors.h"
#include "formats/time_text.h"

namespace fenwa {
namespace {

const QString kCorrupted = QStringLiteral("Corrupted Excel file.");

// --- the archive -----------------------------------------------------------

class ZipArchive {
public:
    explicit ZipArchive(const QString& path) {
        if (!QFileInfo(path).isFile()) {
            throw FileSystemException(QStringLiteral("Cannot open file"), path);
        }
        int code = 0;
        const QByteArray name = QFile::encodeName(path);
        zip_ = zip_open(name.constData(), ZIP_RDONLY, &code);
        if (!zip_) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw FormatException(QStringLiteral("Could not open the workbook archive: ") + text);
        }
    }
    ~ZipArchive() {
        if (zip_) zip_discard(zip_);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The bytes of an entry, or nothing when the archive has no such entry.
    std::optional<QByteArray> read(const QString& entry) const {
        const QByteArray name = entry.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_, name.constData(), 0, &st) != 0) return std::nullopt;
        zip_file_t* file = zip_fopen_index(zip_, st.index, 0);
        if (!file) throw FormatException(QStringLiteral("Damaged workbook entry ") + entry + QStringLiteral(": ") +
                                         QString::fromUtf8(zip_strerror(zip_)));
        QByteArray out;
        char buffer[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                const QString text = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file)));
                zip_fclose(file);
                throw FormatException(QStringLiteral("Damaged workbook entry ") + entry + QStringLiteral(": ") + text);
            }
            if (n == 0) break;
            out.append(buffer, qsizetype(n));
        }
        zip_fclose(file);
        return out;
    }

private:
    zip_t* zip_ = nullptr;
};

// --- XML helpers -----------------------------------------------------------

void failOnXmlError(const QXmlStreamReader& xml, const QString& part) {
    if (xml.hasError()) {
        throw FormatException(QStringLiteral("Malformed workbook part ") + part + QStringLiteral(": ") +
                              xml.errorString());
    }
}

bool isTrue(QStringView v) { return v == u"1" || v == u"true"; }

// Text of the current element's <t> children, runs joined; phonetic runs
// (<rPh>) are left out. The reader stands on the opening tag of si or is.
std::string readStringItem(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == u"rPh") {
                ++phonetic;
            } else if (xml.name() == u"t" && phonetic == 0) {
                text += xml.readElementText();
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"rPh") --phonetic;
        }
    }
    return text.toStdString();
}

// Target of a relationship, resolved against the folder of the part that owns it.
QString resolveTarget(const QString& baseDir, const QString& target) {
    if (target.startsWith(u'/')) return target.mid(1);
    QStringList parts = (baseDir + target).split(u'/', Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& p : parts) {
        if (p == u"..") {
            if (!out.isEmpty()) out.removeLast();
        } else if (p != u".") {
            out.append(p);
        }
    }
    return out.join(u'/');
}

struct Relationship {
    QString type;
    QString target;
};

std::map<QString, Relationship> readRelationships(const ZipArchive& zip, const QString& part, const QString& baseDir) {
    std::map<QString, Relationship> rels;
    const auto bytes = zip.read(part);
    if (!bytes) return rels;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
            const auto a = xml.attributes();
            const QString mode = a.value(QLatin1String("TargetMode")).toString();
            if (mode == u"External") continue;
            rels[a.value(QLatin1String("Id")).toString()] = {a.value(QLatin1String("Type")).toString(),
                                               resolveTarget(baseDir, a.value(QLatin1String("Target")).toString())};
        }
    }
    failOnXmlError(xml, part);
    return rels;
}

// --- dates -----------------------------------------------------------------

void appendTwo(std::string& out, unsigned v) {
    out.push_back(char('0' + (v / 10) % 10));
    out.push_back(char('0' + v % 10));
}

// --- number formats --------------------------------------------------------

XlsxDateKind builtinFormatKind(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58)) {
        return XlsxDateKind::date;
    }
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47)) return XlsxDateKind::time;
    if (id == 22) return XlsxDateKind::dateTime;
    return XlsxDateKind::none;
}

struct Styles {
    std::vector<XlsxDateKind> xfKinds;  // per cellXfs entry
};

Styles readStyles(const ZipArchive& zip, const QString& part) {
    Styles styles;
    const auto bytes = zip.read(part);
    if (!bytes) return styles;
    std::unordered_map<int, XlsxDateKind> custom;
    QXmlStreamReader xml(*bytes);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == u"numFmt") {
                const auto a = xml.attributes();
                custom[a.value(QLatin1String("numFmtId")).toInt()] = xlsxFormatKind(a.value(QLatin1String("formatCode")).toString().toStdString());
            } else if (name == u"cellXfs") {
                inCellXfs = true;
            } else if (name == u"xf" && inCellXfs) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                const auto it = custom.find(id);
                styles.xfKinds.push_back(it != custom.end() ? it->second : builtinFormatKind(id));
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    failOnXmlError(xml, part);
    return styles;
}

std::vector<std::string> readSharedStrings(const ZipArchive& zip, const QString& part) {
    std::vector<std::string> strings;
    const auto bytes = zip.read(part);
    if (!bytes) return strings;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            strings.push_back(readStringItem(xml));
        }
    }
    failOnXmlError(xml, part);
    return strings;
}

// --- cells -----------------------------------------------------------------

// "BC12" -> column 54 (0-based 54), row 12; returns false when malformed.
bool parseCellRef(QStringView ref, int& column, int& row) {
    qsizetype i = 0;
    int col = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > 16384) return false;
        ++i;
    }
    if (col == 0 || i == ref.size()) return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1) return false;
    column = col - 1;
    row = r;
    return true;
}

Value numberValue(const QString& text) {
    const QByteArray utf8 = text.trimmed().toUtf8();
    const char* b = utf8.constData();
    const char* e = b + utf8.size();
    std::int64_t i = 0;
    auto ri = std::from_chars(b, e, i);
    if (ri.ec == std::errc() && ri.ptr == e && utf8.size() > 0) return i;
    double d = 0;
    auto rd = std::from_chars(b, e, d);
    if (rd.ec == std::errc() && rd.ptr == e && utf8.size() > 0) return d;
    return text.toStdString();
}

struct SheetContext {
    const std::vector<std::string>& shared;
    const Styles& styles;
    bool date1904;
};

Value cellValue(const SheetContext& ctx, const QString& type, int style, const std::optional<QString>& v,
                const std::optional<QString>& formula, const std::optional<std::string>& inlineText) {
    if (type == u"inlineStr") {
        if (inlineText) return *inlineText;
        if (v) return v->toStdString();
        return std::monostate{};
    }
    // A formula whose result was never calculated has no <v>, or an empty one.
    const bool stored = v && (!v->isEmpty() || type == u"str");
    if (!stored && formula) return formula->isEmpty() ? Value{} : Value{formula->toStdString()};
    if (!v) return std::monostate{};
    if (type == u"s") {
        bool ok = false;
        const long long index = v->trimmed().toLongLong(&ok);
        if (!ok || index < 0 || index >= qint64(ctx.shared.size())) {
            throw FormatException(QStringLiteral("Invalid shared string index ") + *v);
        }
        return ctx.shared[std::size_t(index)];
    }
    if (type == u"b") return isTrue(v->trimmed());
    if (type == u"str" || type == u"e" || type == u"d") return v->toStdString();
    if (v->trimmed().isEmpty()) return std::monostate{};
    Value number = numberValue(*v);
    if (style >= 0 && std::size_t(style) < ctx.styles.xfKinds.size()) {
        const XlsxDateKind kind = ctx.styles.xfKinds[std::size_t(style)];
        if (kind != XlsxDateKind::none && !std::holds_alternative<std::string>(number)) {
            const double serial = std::holds_alternative<double>(number) ? std::get<double>(number)
                                                                         : double(std::get<std::int64_t>(number));
            if (std::isfinite(serial)) return xlsxSerialText(serial, kind, ctx.date1904);
        }
    }
    return number;
}

std::vector<ValueRow> readSheetRows(const QByteArray& bytes, const QString& part, const SheetContext& ctx) {
    std::vector<ValueRow> rows;
    std::size_t width = 0;
    QXmlStreamReader xml(bytes);
    int rowNumber = 0;
    int column = -1;
    bool inSheetData = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData") inSheetData = false;
        if (token != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        if (name == u"sheetData") {
            inSheetData = true;
        } else if (inSheetData && name == u"row") {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            rowNumber = ok && r > rowNumber ? r : rowNumber + 1;
            column = -1;
        } else if (inSheetData && name == u"c") {
            const auto a = xml.attributes();
            int c = column + 1;
            int r = rowNumber;
            if (a.hasAttribute(QLatin1String("r"))) {
                if (!parseCellRef(a.value(QLatin1String("r")), c, r)) {
                    throw FormatException(QStringLiteral("Invalid cell reference ") + a.value(QLatin1String("r")).toString());
                }
                if (r != rowNumber) rowNumber = std::max(r, rowNumber);
            }
            column = c;
            const QString type = a.value(QLatin1String("t")).toString();
            bool styleOk = false;
            int style = a.value(QLatin1String("s")).toInt(&styleOk);
            if (!styleOk) style = 0;
            std::optional<QString> v;
            std::optional<QString> formula;
            std::optional<std::string> inlineText;
            while (!xml.atEnd()) {
                const auto t = xml.readNext();
                if (t == QXmlStreamReader::EndElement && xml.name() == u"c") break;
                if (t != QXmlStreamReader::StartElement) continue;
                if (xml.name() == u"v") {
                    v = xml.readElementText();
                } else if (xml.name() == u"f") {
                    formula = xml.readElementText();
                } else if (xml.name() == u"is") {
                    inlineText = readStringItem(xml);
                }
            }
            Value value = cellValue(ctx, type, style, v, formula, inlineText);
            if (isNone(value)) continue;
            if (rows.size() < std::size_t(rowNumber)) rows.resize(std::size_t(rowNumber));
            ValueRow& row = rows[std::size_t(rowNumber) - 1];
            if (row.size() <= std::size_t(c)) row.resize(std::size_t(c) + 1);
            row[std::size_t(c)] = std::move(value);
            width = std::max(width, row.size());
        }
    }
    failOnXmlError(xml, part);
    for (ValueRow& row : rows) row.resize(width);
    return rows;
}

}  // namespace

// --- public ----------------------------------------------------------------

XlsxDateKind xlsxFormatKind(const std::string& code) {
    bool date = false;
    bool time = false;
    bool month = false;
    // Only the first section (positive numbers) decides.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (ch == ';') break;
        if (ch == '"') {
            const auto end = code.find('"', i + 1);
            if (end == std::string::npos) break;
            i = end;
            continue;
        }
        if (ch == '\\' || ch == '_' || ch == '*') {
            ++i;
            continue;
        }
        if (ch == '[') {
            const auto end = code.find(']', i + 1);
            if (end == std::string::npos) break;
            const std::string inner = code.substr(i + 1, end - i - 1);
            // Elapsed time: [h], [mm], [ss].
            if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                                   inner[0] == 's' || inner[0] == 'S')) {
                time = true;
            }
            i = end;
            continue;
        }
        if (code.compare(i, 5, "AM/PM") == 0 || code.compare(i, 5, "am/pm") == 0) {
            time = true;
            i += 4;
            continue;
        }
        if (code.compare(i, 3, "A/P") == 0 || code.compare(i, 3, "a/p") == 0) {
            time = true;
            i += 2;
            continue;
        }
        switch (ch) {
        case 'y': case 'Y': case 'd': case 'D':
            date = true;
            break;
        case 'h': case 'H': case 's': case 'S':
            time = true;
            break;
        case 'm': case 'M':
            month = true;
            break;
        default:
            break;
        }
    }
    if (month && !time) date = true;
    if (date && time) return XlsxDateKind::dateTime;
    if (date) return XlsxDateKind::date;
    if (time) return XlsxDateKind::time;
    return XlsxDateKind::none;
}

std::string xlsxSerialText(double serial, XlsxDateKind kind, bool date1904) {
    const auto totalMs = std::int64_t(std::llround(serial * 86400000.0));
    std::int64_t day = totalMs / 86400000;
    std::int64_t ms = totalMs % 86400000;
    if (ms < 0) {
        ms += 86400000;
        --day;
    }
    // Day 0 of each date system, as days since 1970-01-01. The 1900 system
    // counts a 29 February 1900 that never was: serials before it are one
    // day later than the plain count, and serial 60 itself shows as 28 February.
    std::int64_t epochDays;
    if (date1904) {
        epochDays = -24107;  // 1904-01-01
    } else if (day < 60) {
        epochDays = -25568;  // 1899-12-31
    } else if (day == 60) {
        epochDays = -25568;  // the phantom day shows as 1900-02-28
        day = 59;
    } else {
        epochDays = -25569;  // 1899-12-30
    }
    std::string out;
    if (kind != XlsxDateKind::time) {
        out = civilDateText(epochDays + day);
    }
    if (kind == XlsxDateKind::date) return out;
    if (kind == XlsxDateKind::dateTime) out += 'T';
    const auto seconds = unsigned(ms / 1000);
    appendTwo(out, seconds / 3600);
    out += ':';
    appendTwo(out, seconds / 60 % 60);
    out += ':';
    appendTwo(out, seconds % 60);
    return out;
}

std::vector<XlsxSheet> readXlsxWorkbook(const QString& path) {
    ZipArchive zip(path);

    // The workbook part is named by the package relationships.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    for (const auto& [id, rel] : readRelationships(zip, QStringLiteral("_rels/.rels"), QString())) {
        if (rel.type.endsWith(u"/officeDocument")) workbookPart = rel.target;
    }
    const auto workbookBytes = zip.read(workbookPart);
    if (!workbookBytes) throw FormatException(kCorrupted);
    const qsizetype slash = workbookPart.lastIndexOf(u'/');
    const QString baseDir = slash >= 0 ? workbookPart.left(slash + 1) : QString();
    const QString relsPart = baseDir + QStringLiteral("_rels/") + workbookPart.mid(slash + 1) + QStringLiteral(".rels");
    const auto rels = readRelationships(zip, relsPart, baseDir);

    QString sharedPart = baseDir + QStringLiteral("sharedStrings.xml");
    QString stylesPart = baseDir + QStringLiteral("styles.xml");
    for (const auto& [id, rel] : rels) {
        if (rel.type.endsWith(u"/sharedStrings")) sharedPart = rel.target;
        if (rel.type.endsWith(u"/styles")) stylesPart = rel.target;
    }

    struct SheetRef {
        std::string name;
        QString part;
    };
    std::vector<SheetRef> refs;
    bool date1904 = false;
    QXmlStreamReader xml(*workbookBytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto a = xml.attributes();
        if (xml.name() == u"workbookPr") {
            date1904 = isTrue(a.value(QLatin1String("date1904")));
        } else if (xml.name() == u"sheet") {
            QString rid;
            for (const auto& attr : a) {
                if (attr.name() == u"id") rid = attr.value().toString();  // r:id in the relationships namespace
            }
            const auto it = rels.find(rid);
            if (it == rels.end() || !it->second.type.endsWith(u"/worksheet")) continue;
            refs.push_back({a.value(QLatin1String("name")).toString().toStdString(), it->second.target});
        }
    }
    failOnXmlError(xml, workbookPart);
    if (refs.empty()) throw FormatException(kCorrupted);

    const auto shared = readSharedStrings(zip, sharedPart);
    const Styles styles = readStyles(zip, stylesPart);
    const SheetContext ctx{shared, styles, date1904};

    std::vector<XlsxSheet> sheets;
    sheets.reserve(refs.size());
    for (const SheetRef& ref : refs) {
        const auto bytes = zip.read(ref.part);
        if (!bytes) throw FormatException(kCorrupted);
        sheets.push_back({ref.name, readSheetRows(*bytes, ref.part, ctx)});
    }
    return sheets;
}

}  // namespace fenwa
