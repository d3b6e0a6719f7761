#pragma once

// Streaming readers behind the streaming converter table: inputs are read
// as lines or scanned in blocks, outputs written record by record, so memory
// stays bounded whatever the input size (Parquet targets write their encoded
// columns one row group at a time).
//
// Text targets type CSV and TSV columns from the first 1,000 data rows; a
// later cell that does not fit its column's type keeps its text. Parquet
// targets read the input twice and type every column over all rows.

#include <QFile>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cell_value.h"
#include "formats/json/json_writer.h"
#include "formats/text/line_reader.h"

namespace fenwa {

inline const char* const kMultiLineMessage =
    "This file contains multi-line quoted fields (fields with embedded newlines). The streaming converter does not "
    "support them. Files under 200 MB are handled correctly by the standard converter.";
inline const char* const kTruncatedJsonMessage =
    "JSON file appears to be truncated — the last object was not closed. Nothing was written; an earlier file at "
    "the output path is kept.";
inline const char* const kUnclosedArrayMessage =
    "JSON file appears to be truncated — the array was not closed. Nothing was written; an earlier file at the "
    "output path is kept.";

// ',' tab or ';' counted in the first non-empty line (ties to the earlier; none gives ',').
char streamingDelimiter(const QString& path);

// Splits one line as the CSV dialect does (a field opened by a quote ends at a
// quote before the delimiter or the line end; other quotes are literal);
// a quoted field still open at the end of the line fails with the
// multi-line message.
void splitDelimitedLine(std::string_view line, char delimiter, TextRow& fields);
// The same into views of line, or of scratch for fields with doubled quotes;
// valid until the next call with the same scratch.
void splitDelimitedLine(std::string_view line, char delimiter, std::vector<std::string_view>& fields,
                        std::string& scratch);

// The objects of an NDJSON file, one per non-blank line. A line that is not
// JSON fails with the parser's error, one that is not an object with
// "NDJSON line is not a JSON object: <line>"; malformed UTF-8 is replaced.
class NdjsonObjects {
public:
    explicit NdjsonObjects(const QString& path);
    bool next(Json& object);

private:
    LineReader lines_;
};

// The objects of the top-level JSON array, scanned in blocks without parsing
// the whole document, so line breaks do not matter and only one object is
// held at a time. A document that is not an array fails with "JSON input
// must be an array of objects.", an element that is not an object as
// readJsonRecords fails, an object that does not parse with the parser's
// error, and an object or the array left open at the end with the
// truncation messages. Anything after the closing bracket is not read.
class JsonArrayObjects {
public:
    explicit JsonArrayObjects(const QString& path);
    bool next(Json& object);

private:
    bool fill();
    [[noreturn]] void refuseElement(char first) const;

    QFile file_;
    std::vector<char> block_;
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    std::size_t objectStart_ = 0;  // in block_, while an object is open
    std::int64_t blockOffset_ = 0;
    Utf8StreamValidator utf8_;
    bool first_ = true;
    bool started_ = false;
    bool ended_ = false;
    bool inString_ = false;
    bool escape_ = false;
    int depth_ = 0;
    std::size_t index_ = 0;
    std::string buffer_;
};

}  // namespace fenwa
