#pragma once

// Streaming readers behind the streaming converter table: inputs are read
// as lines or scanned in blocks, outputs written record by record, so memory
// stays bounded whatever the input size (Parquet targets spill their encoded
// columns to temporary files).
//
// Text targets type CSV and TSV columns from the first 1,000 data rows; a
// later cell that does not fit its column's type keeps its text. Parquet
// targets read the input twice and type every column over all rows.

#include <QString>

#include <memory>
#include <string>
#include <string_view>

#include "conversion/cell_value.h"
#include "conversion/json_writer.h"
#include "conversion/line_reader.h"

namespace fenwa {

inline const char* const kMultiLineMessage =
    "This file contains multi-line quoted fields (fields with embedded newlines). The streaming converter does not "
    "support them. Files under 200 MB are handled correctly by the standard converter.";
inline const char* const kTruncatedJsonMessage =
    "JSON file appears to be truncated — the last object was not closed. The output contains only the objects that "
    "were fully parsed.";

// ',' tab or ';' counted in the first non-empty line (ties to the earlier; none gives ',').
char streamingDelimiter(const QString& path);

// Splits one line as the CSV dialect does (a field opened by a quote ends at a
// quote before the delimiter or the line end; other quotes are literal);
// a quoted field still open at the end of the line fails with the
// multi-line message.
void splitDelimitedLine(std::string_view line, char delimiter, TextRow& fields);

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

// The objects of the top-level JSON array, scanned without parsing the
// whole document. A document that is not an array fails with "JSON input
// must be an array of objects."; array elements that are not objects are
// skipped; an object left open at the end fails with the truncation message.
class JsonArrayObjects {
public:
    explicit JsonArrayObjects(const QString& path);
    bool next(Json& object);

private:
    LineReader lines_;
    std::string_view line_;
    std::size_t pos_ = 0;
    bool haveLine_ = false;
    bool started_ = false;
    bool inString_ = false;
    bool escape_ = false;
    int depth_ = 0;
    std::string buffer_;
};

}  // namespace fenwa
