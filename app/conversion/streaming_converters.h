#pragma once

// Streaming readers behind the streaming converter table: inputs are read
// as lines or scanned in blocks (JSON and NDJSON through json_stream.h),
// outputs written record by record, so memory
// stays bounded whatever the input size (Parquet targets write their encoded
// columns one row group at a time).
//
// Text targets type CSV and TSV columns from the first 1,000 data rows, or
// from the rows before them whose fields reach 16 MiB of text, so the sample
// held stays small when rows are long; a later cell that does not fit its
// column's type keeps its text. Parquet targets read the input twice and type
// every column over all rows.

#include <QFile>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cell_value.h"
#include "formats/json/json_stream.h"
#include "formats/json/json_writer.h"
#include "formats/text/line_reader.h"

namespace fenwa {

inline const char* const kMultiLineMessage =
    "This file contains multi-line quoted fields (fields with embedded newlines). The streaming converter does not "
    "support them. Files under 200 MB are handled correctly by the standard converter.";

// ',' tab or ';' counted in the first non-empty line (ties to the earlier; none gives ',').
char streamingDelimiter(const QString& path);

// Splits one line as the CSV dialect does (the quoted part of a field opened
// by a quote ends at the first quote that is not doubled, and text after it
// joins the field; other quotes are literal); a quoted field still open at
// the end of the line fails with the multi-line message.
void splitDelimitedLine(std::string_view line, char delimiter, TextRow& fields);
// The same into views of line, or of scratch for fields with doubled quotes;
// valid until the next call with the same scratch.
void splitDelimitedLine(std::string_view line, char delimiter, std::vector<std::string_view>& fields,
                        std::string& scratch);

}  // namespace fenwa
