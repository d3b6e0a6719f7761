#pragma once

// XML sources as a table: the element children of the root are the rows;
// columns are, in first-seen order, the local names of each row's attributes
// and then of its element children; a child's cell is the text and CDATA of
// all its descendants; a repeated name keeps its first position and its last
// value. The file must be strict UTF-8.
// Errors: FileSystemException "Failed to decode data using encoding 'utf-8'",
// FormatException "XML parse error: <message>. Ensure the file is well-formed
// XML." (also for a document that declares entities, whose expansion could
// grow without bound), "Empty XML document", and a cell of more than
// kMaxValueBytes of text refused naming its element and row.
//
// XmlRows reads the rows one at a time from blocks of the input, so a file of
// any size costs one row; readXmlRecords holds the table.

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/cell_value.h"

namespace fenwa {

// One row: (name, value) in the order the names first appeared.
using XmlRow = std::vector<std::pair<std::string, std::string>>;

class XmlRows {
public:
    explicit XmlRows(const QString& path);
    // The same over bytes in memory; path only names the input in errors.
    XmlRows(QByteArray bytes, QString path);
    ~XmlRows();
    XmlRows(const XmlRows&) = delete;
    XmlRows& operator=(const XmlRows&) = delete;

    // The next row; false at the end of a well-formed document.
    bool next(XmlRow& row);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Column names of rows, in first-seen order, with an index from name to position.
class XmlColumns {
public:
    void add(const XmlRow& row);
    const std::vector<std::string>& names() const { return names_; }
    // The row's cells in column order; a name the row lacks is the empty text.
    void cells(const XmlRow& row, TextRow& out) const;

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> index_;
};

TextTable readXmlRecords(const QString& path);
TextTable xmlRecordsFromBytes(std::string_view bytes, const QString& path = {});

}  // namespace fenwa
