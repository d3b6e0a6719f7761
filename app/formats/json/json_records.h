#pragma once

// JSON and NDJSON sources as records: ordered objects (key order as in the
// source, a repeated key keeps its first position and its last value),
// integers kept apart from floats.
//  readJsonRecords: one document that must be an array of objects.
//  readNdjsonRecords: one object per non-blank line; malformed UTF-8 is
//    replaced, not fatal.
//  collectJsonColumns: column names with one level of nesting flattened
//    ("outer.inner"); collectRecordKeys: top-level keys; both first-seen.
//  recordCellText: the cell text of a record for a column name. A key that
//    exists exactly as named wins; otherwise a dotted name looks up its
//    second part in the object under its first part.
// Syntax errors are FormatException with the parser's message.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "formats/json/json_writer.h"

namespace fenwa {

Json parseJson(std::string_view text);

std::vector<Json> readJsonRecords(std::string_view text);
// The failure for element index of a JSON array that is not an object; typeName as Json::type_name() gives it.
[[noreturn]] void throwNotAnObject(std::size_t index, const char* typeName);
std::vector<Json> readNdjsonRecords(const QString& path);
std::vector<Json> ndjsonRecordsFromBytes(std::string_view bytes);

std::vector<std::string> collectJsonColumns(const std::vector<Json>& records);
std::vector<std::string> collectRecordKeys(const std::vector<Json>& records);

// Text form of a JSON value: null -> "", lists and objects -> compact JSON,
// numbers -> number text, booleans -> true/false, strings -> themselves.
void appendJsonCellText(std::string& out, const Json& value);
std::string recordCellText(const Json& record, std::string_view column);

}  // namespace fenwa
