#pragma once

// XML sources as a table: the element children of the root are the rows;
// columns are, in first-seen order, the local names of each row's attributes
// and then of its element children; a child's cell is the text and CDATA of
// all its descendants; a repeated name keeps its first position and its last
// value. The file must be strict UTF-8.
// Errors: FileSystemException "Failed to decode data using encoding 'utf-8'",
// FormatException "XML parse error: <message>. Ensure the file is well-formed
// XML." and "Empty XML document".

#include <QString>

#include <string_view>

#include "formats/cell_value.h"

namespace fenwa {

TextTable readXmlRecords(const QString& path);
TextTable xmlRecordsFromBytes(std::string_view bytes, const QString& path = {});

}  // namespace fenwa
