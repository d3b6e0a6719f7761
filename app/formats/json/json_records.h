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

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formats/json/json_writer.h"

namespace fenwa {

Json parseJson(std::string_view text);
// The parser's own sentence for one of its errors, without the library's tag.
QString jsonErrorText(const char* what);

// A JSON array document that ends before it is complete fails with one of
// these, by whether an object is still open at its end.
inline const char* const kTruncatedJsonMessage =
    "JSON file appears to be truncated — the last object was not closed. Nothing was written; an earlier file at "
    "the output path is kept.";
inline const char* const kUnclosedArrayMessage =
    "JSON file appears to be truncated — the array was not closed. Nothing was written; an earlier file at the "
    "output path is kept.";
// The parser takes a zero byte for the end of its input, so a document it
// accepts can still be followed by one (and by anything after it).
inline const char* const kZeroByteAfterJsonMessage =
    "JSON input has a zero byte after its end, which JSON does not allow. Remove what follows the last value.";

// The outline of a JSON text fed in pieces: its first non-blank character,
// the objects and containers open outside strings, the array element being
// read at the top level, and how long the current token has run (the bytes
// since the last string or number began, which a parser holds).
class JsonShape {
public:
    // Follows piece up to its end, or up to the byte at which the current
    // token runs past runLimit; returns the bytes followed.
    std::size_t feed(std::string_view piece, std::size_t runLimit = std::size_t(-1));
    char first() const { return first_; }
    bool objectOpen() const { return objects_ > 0; }
    bool insideTopArray() const { return first_ == '[' && depth_ > 0; }
    std::size_t element() const { return element_; }

private:
    char first_ = 0;
    bool inString_ = false;
    bool escape_ = false;
    bool inNumber_ = false;
    std::int64_t objects_ = 0;
    std::int64_t depth_ = 0;
    std::size_t element_ = 0;
    std::size_t run_ = 0;
};

// A whole JSON document as records. Syntax errors fail with the parser's
// sentence, except that an array document cut short fails with
// kTruncatedJsonMessage or kUnclosedArrayMessage.
std::vector<Json> readJsonRecords(std::string_view text);
// The same records handed to each as they are parsed, never holding the
// document; each may move from the record it is given. Its failures pass
// through; the document's own fail as readJsonRecords's do, in the same order
// (a syntax error anywhere before an element that is not an object), so a
// caller that wants every record checked first makes a pass of its own.
using RecordVisitor = std::function<void(Json& record)>;
void forEachJsonRecord(std::string_view text, const RecordVisitor& each);
// The records of NDJSON text already decoded (as ndjsonRecordsFromBytes
// decodes it), line by line, failing at the first line that is not an object.
void forEachNdjsonRecord(std::string_view text, const RecordVisitor& each);
// The failure for element index of a JSON array that is not an object; typeName as Json::type_name() gives it.
[[noreturn]] void throwNotAnObject(std::size_t index, const char* typeName);
std::vector<Json> readNdjsonRecords(const QString& path);
std::vector<Json> ndjsonRecordsFromBytes(std::string_view bytes);

std::vector<std::string> collectJsonColumns(const std::vector<Json>& records);
std::vector<std::string> collectRecordKeys(const std::vector<Json>& records);

// Column names gathered a record at a time, as collectJsonColumns (flatten)
// or collectRecordKeys gather them.
class RecordColumns {
public:
    explicit RecordColumns(bool flatten) : flatten_(flatten) {}
    void add(const Json& record);
    const std::vector<std::string>& names() const { return names_; }
    std::vector<std::string> take() { return std::move(names_); }

private:
    void name(std::string name);
    bool flatten_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> names_;
};

// Text form of a JSON value: null -> "", lists and objects -> compact JSON,
// numbers -> number text, booleans -> true/false, strings -> themselves.
void appendJsonCellText(std::string& out, const Json& value);
std::string recordCellText(const Json& record, std::string_view column);

}  // namespace fenwa
