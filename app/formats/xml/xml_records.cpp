#include "formats/xml/xml_records.h"

#include <QXmlStreamReader>

#include <unordered_map>

#include "core/errors.h"
#include "formats/utf8_text.h"

namespace fenwa {

namespace {

// One row: values in the order their names first appeared.
struct RowValues {
    std::vector<std::pair<std::string, std::string>> entries;
    void set(std::string name, std::string value) {
        for (auto& e : entries) {
            if (e.first == name) {
                e.second = std::move(value);
                return;
            }
        }
        entries.emplace_back(std::move(name), std::move(value));
    }
};

[[noreturn]] void parseError(const QXmlStreamReader& xml) {
    throw FormatException(QStringLiteral("XML parse error: ") + xml.errorString() +
                          QStringLiteral(". Ensure the file is well-formed XML."));
}

// Text and CDATA of every descendant of the current element, which is consumed.
std::string descendantText(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    while (depth > 0) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters: text += xml.text(); break;
        case QXmlStreamReader::Invalid: parseError(xml);
        default: break;
        }
    }
    return text.toStdString();
}

}  // namespace

TextTable xmlRecordsFromBytes(std::string_view bytes, const QString& path) {
    if (utf8Error(bytes)) throw FileSystemException(QStringLiteral("Failed to decode data using encoding 'utf-8'"), path);
    QXmlStreamReader xml(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
    std::vector<RowValues> rows;
    bool rootSeen = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) break;
            parseError(xml);
        }
        if (token != QXmlStreamReader::StartElement) continue;
        rootSeen = true;
        // Inside the root: each child element is a row.
        while (xml.readNextStartElement()) {
            RowValues row;
            for (const auto& a : xml.attributes()) row.set(a.name().toString().toStdString(), a.value().toString().toStdString());
            while (xml.readNextStartElement()) {
                std::string name = xml.name().toString().toStdString();
                row.set(std::move(name), descendantText(xml));
            }
            if (xml.hasError()) parseError(xml);
            rows.push_back(std::move(row));
        }
        if (xml.hasError()) parseError(xml);
        // The rest of the document must still be well-formed.
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::Invalid) parseError(xml);
    }
    if (!rootSeen) throw FormatException(QStringLiteral("Empty XML document"));
    if (xml.hasError()) parseError(xml);

    TextTable table;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& row : rows)
        for (const auto& e : row.entries)
            if (index.emplace(e.first, table.columns.size()).second) table.columns.push_back(e.first);
    if (table.columns.empty()) return table;
    for (const auto& row : rows) {
        TextRow cells(table.columns.size());
        for (const auto& e : row.entries) cells[index[e.first]] = e.second;
        table.rows.push_back(std::move(cells));
    }
    return table;
}

TextTable readXmlRecords(const QString& path) {
    const QByteArray bytes = readFileBytes(path);
    return xmlRecordsFromBytes(view(bytes), path);
}

}  // namespace fenwa
