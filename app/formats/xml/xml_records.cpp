/*
 * Pulls XML through a streaming parser and returns one row for each element directly under the
 * root. Input comes from the device in blocks, passes a strict UTF-8 check, is decoded and is then
 * handed to the parser, while next() turns the parser's tokens into a row by tracking nesting
 * depth. A row is collected in RowValues and swapped out to the caller when its element closes.
 * The table functions at the end drain such a source fully, since the column set is known only
 * after the last row.
 */
#include "formats/xml/xml_records.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <unordered_map>

#include "core/cancel_token.h"
#include "core/errors.h"
#include "core/units.h"
#include "formats/byte_view.h"
#include "formats/utf8_text.h"

namespace fenwa {

namespace {

constexpr qint64 kBlock = qint64(kMiB);
constexpr qint64 kAhead = qint64(kMiB);  // characters the parser has before it

// One row being read: values in the order their names first appeared. A row of
// many children finds a repeated name by its index, not by a walk over the row.
struct RowValues {
    XmlRow entries;
    std::unordered_map<std::string, std::size_t> index;
    void clear() {
        entries.clear();
        index.clear();
    }
    void set(std::string name, std::string value) {
        // Up to eight entries a plain scan is enough. The ninth call builds the index from the
        // eight entries already stored, and from then on each new name is indexed at the position
        // it is about to take. A repeated name overwrites its value in place, so order stays by
        // first appearance.
        if (entries.size() < 8) {
            for (auto& e : entries) {
                if (e.first == name) {
                    e.second = std::move(value);
                    return;
                }
            }
            entries.emplace_back(std::move(name), std::move(value));
            return;
        }
        if (index.empty())
            for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].first, i);
        const auto [it, inserted] = index.try_emplace(name, entries.size());
        if (inserted) entries.emplace_back(std::move(name), std::move(value));
        else entries[it->second].second = std::move(value);
    }
};

[[noreturn]] void parseError(const QXmlStreamReader& xml) {
    throw FormatException(QStringLiteral("XML parse error: ") + xml.errorString() +
                          QStringLiteral(". Ensure the file is well-formed XML."));
}

}  // namespace

struct XmlRows::Impl {
    std::unique_ptr<QIODevice> device;
    QString path;
    QXmlStreamReader xml;
    // The decoder keeps state between blocks, so a multi-byte character cut at a block's end is
    // completed by the next block.
    QStringDecoder decoder{QStringDecoder::Utf8};
    Utf8StreamValidator utf8;
    bool eof = false;
    qint64 fed = 0;  // characters given to the parser
    bool rootSeen = false;
    bool ended = false;
    // Number of elements open: 1 inside the root, 2 inside a row, 3 or more inside a cell.
    int depth = 0;
    std::int64_t rows = 0;
    RowValues row;
    QString childName;
    QString text;

    // The device is opened here, so a file that cannot be opened fails when the XmlRows is
    // constructed, not at the first next().
    Impl(std::unique_ptr<QIODevice> d, QString p) : device(std::move(d)), path(std::move(p)) {
        if (!device->open(QIODevice::ReadOnly))
            throw FileSystemException(QStringLiteral("Cannot open file (%1)").arg(device->errorString()), path);
    }

    // The next block of the input, checked as UTF-8; false at its end.
    bool read(QString& out) {
        CancelScope::check();
        const QByteArray block = device->read(kBlock);
        if (block.isEmpty()) {
            // An empty block means either the end or a failed read, and only a file's error state
            // tells them apart.
            if (const auto* file = qobject_cast<QFile*>(device.get()); file && file->error() != QFileDevice::NoError)
                throw FileSystemException(QStringLiteral("Cannot read file (%1)").arg(file->errorString()), path);
            // The final check, for a sequence cut off by the end of input, runs once even if
            // read() is called again at the end.
            if (!eof) {
                eof = true;
                finishUtf8();
            }
            return false;
        }
        // The check must come before decoding, because the decoder would replace malformed bytes
        // instead of failing.
        try {
            utf8.feed(view(block));
        } catch (const FormatException&) {
            notUtf8();
        }
        out = decoder.decode(block);
        return true;
    }
    void finishUtf8() {
        try {
            utf8.finish();
        } catch (const FormatException&) {
            notUtf8();
        }
    }
    [[noreturn]] void notUtf8() const {
        throw FileSystemException(QStringLiteral("Failed to decode data using encoding 'utf-8'"), path);
    }
    bool feed() {
        QString block;
        if (!read(block)) return false;
        fed += block.size();
        xml.addData(block);
        return true;
    }
    // A parse error; malformed UTF-8 anywhere in the input is told first, as a whole-file check would.
    [[noreturn]] void fail(const QXmlStreamReader& reader) {
        // These blocks are checked but not given to the parser, so the reader still holds the
        // error it stopped at.
        QString rest;
        while (read(rest)) {
        }
        parseError(reader);
    }

    // Keeps input ahead of the parser: it ends the document as soon as the root
    // closes at the end of what it was given, so what follows must be there already.
    void topUp() {
        while (!eof && fed - xml.characterOffset() < kAhead) feed();
    }

    // The parser ended the document before the input did (only after a run of blanks
    // longer than kAhead): nothing but blanks may follow.
    void restIsBlank() {
        QString rest;
        while (read(rest)) {
            for (const QChar c : rest)
                if (!c.isSpace())
                    throw FormatException(QStringLiteral("XML parse error: Extra content at end of document.. Ensure "
                                                         "the file is well-formed XML."));
        }
    }

    bool next(XmlRow& out) {
        if (ended) return false;
        for (;;) {
            topUp();
            const auto token = xml.readNext();
            switch (token) {
            case QXmlStreamReader::Invalid:
                // Running out of input is recoverable: after more data is added, readNext()
                // resumes where it stopped. It is a real error only once the input has ended.
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                    if (feed()) continue;
                    if (depth == 0 && !rootSeen) throw FormatException(QStringLiteral("Empty XML document"));
                }
                fail(xml);
            case QXmlStreamReader::DTD:
                // Declared entities would let a few bytes expand to gigabytes of text.
                if (!xml.entityDeclarations().isEmpty())
                    throw FormatException(QStringLiteral("XML parse error: the document declares entities (<!ENTITY>), "
                                                         "which are not read. Ensure the file is well-formed XML."));
                break;
            case QXmlStreamReader::StartElement:
                // Depth is tested before it is incremented. For <r><a
                // id="1"><b>x<c>y</c></b></a></r>, r is met at 0, a at 1 and b at 2, while c at 3
                // starts nothing new; the row is id = "1", b = "xy".
                if (depth == 0) {
                    rootSeen = true;
                } else if (depth == 1) {
                    row.clear();
                    for (const auto& a : xml.attributes())
                        row.set(a.name().toString().toStdString(), a.value().toString().toStdString());
                } else if (depth == 2) {
                    childName = xml.name().toString();
                    text.clear();
                }
                ++depth;
                break;
            case QXmlStreamReader::Characters:
                // Text directly inside the root or a row, such as indentation, belongs to no cell
                // and is dropped.
                if (depth >= 3) {
                    text += xml.text();
                    // Checked after every piece, so an oversized cell is refused while it is still
                    // growing.
                    if (std::size_t(text.size()) > kMaxValueBytes)
                        throw FormatException(QStringLiteral("XML element <%1> in row %2 holds more than %3 MiB of text. "
                                                             "Values that long cannot be converted.")
                                                  .arg(childName)
                                                  .arg(rows + 1)
                                                  .arg(qint64(kMaxValueBytes) / kMiB));
                }
                break;
            case QXmlStreamReader::EndElement:
                // Decremented first, so the values match those seen at the start tag: 2 closes a
                // cell, 1 closes a row.
                --depth;
                if (depth == 2) {
                    row.set(childName.toStdString(), text.toStdString());
                    text.clear();
                } else if (depth == 1) {
                    // The swap gives the caller the row without copying. The caller's old contents
                    // land in row.entries, so clear() must follow.
                    out.swap(row.entries);
                    row.clear();
                    ++rows;
                    return true;
                }
                break;
            case QXmlStreamReader::EndDocument:
                ended = true;
                // At eof the parser was given everything and has judged the trailing content
                // itself.
                if (!eof) restIsBlank();
                return false;
            default: break;
            }
        }
    }
};

XmlRows::XmlRows(const QString& path) : impl_(std::make_unique<Impl>(std::make_unique<QFile>(path), path)) {}

XmlRows::XmlRows(QByteArray bytes, QString path) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(std::move(bytes));
    impl_ = std::make_unique<Impl>(std::move(buffer), std::move(path));
}

XmlRows::~XmlRows() = default;

bool XmlRows::next(XmlRow& row) { return impl_->next(row); }

void XmlColumns::add(const XmlRow& row) {
    // The index stores the size before the push, which is the new name's position.
    for (const auto& e : row)
        if (index_.emplace(e.first, names_.size()).second) names_.push_back(e.first);
}

void XmlColumns::cells(const XmlRow& row, TextRow& out) const {
    out.assign(names_.size(), std::string());
    // Each name must have gone through add() first; at() throws for an unknown one.
    for (const auto& e : row) out[index_.at(e.first)] = e.second;
}

namespace {

TextTable tableOf(XmlRows& source) {
    std::vector<XmlRow> rows;
    XmlColumns columns;
    XmlRow row;
    while (source.next(row)) {
        columns.add(row);
        rows.push_back(std::move(row));
        // The moved-from row is reset before next() uses it again.
        row = XmlRow();
    }
    TextTable table;
    table.columns = columns.names();
    // Rows with neither attributes nor children yield no columns, so <r><a/><a/></r> gives a table
    // without rows.
    if (table.columns.empty()) return table;
    // Second pass, with all columns known: rows {a, b} and {b, c} give columns a, b, c, and the
    // second row starts with an empty text.
    for (const auto& r : rows) {
        TextRow cells;
        columns.cells(r, cells);
        table.rows.push_back(std::move(cells));
    }
    return table;
}

}  // namespace

TextTable xmlRecordsFromBytes(std::string_view bytes, const QString& path) {
    // QByteArray copies the bytes here, so the parser does not depend on the caller's buffer.
    XmlRows source(QByteArray(bytes.data(), qsizetype(bytes.size())), path);
    return tableOf(source);
}

TextTable readXmlRecords(const QString& path) {
    XmlRows source(path);
    return tableOf(source);
}

}  // namespace fenwa
