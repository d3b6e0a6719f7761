#pragma once

// CSV and TSV: delimiter sniffing, the reading dialect and the two writers.
//
// Reading dialect: fields split at the delimiter; a record ends at CR, LF or
// CR LF; a field that starts with a double quote is quoted (two quotes stand
// for one, delimiters and line ends belong to the field, and the quoted part
// ends at the first quote that is not doubled; text after it up to the
// delimiter or line end joins the field as plain text, so "3" bolt reads
// 3 bolt); a quote in plain text is an ordinary character; cells are kept
// exactly as read; records whose cells are all empty are dropped; a leading
// U+FEFF is skipped.
//
// CsvParser walks a text in memory record by record, reusing the caller's
// row, so large inputs need not be held as a table of rows.

#include <QString>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cell_value.h"

namespace fenwa {

// ',' '\t' or ';' by counting them in the first line (ties go to the earlier).
char sniffDelimiter(std::string_view text);

// The counts behind sniffDelimiter, fed a line in pieces.
class DelimiterCounts {
public:
    void feed(std::string_view piece);
    char winner() const;

private:
    std::size_t commas_ = 0, tabs_ = 0, semicolons_ = 0;
};

class CsvParser {
public:
    CsvParser(std::string_view text, char delimiter);
    // The next non-blank record into row (cleared first); false at the end.
    bool next(TextRow& row);
    // Byte offset reached so far, for progress.
    std::size_t position() const { return pos_; }

private:
    bool readRecord(TextRow& row);

    std::string_view text_;
    std::size_t pos_ = 0;
    char delimiter_;
};

std::vector<TextRow> readCsvRows(std::string_view text);  // sniffed delimiter
std::vector<TextRow> readDelimitedRows(std::string_view text, char delimiter);
std::vector<TextRow> readTsvRows(const QString& path);

// CSV output: a cell is quoted when it holds a comma, LF, CR or a double
// quote, or starts or ends with a blank; cells joined by ",", rows by CR LF,
// no line end after the last row.
void appendCsvCell(std::string& out, std::string_view cell);
void appendCsvRow(std::string& out, std::span<const std::string> cells);
void appendCsvRow(std::string& out, std::span<const Value> cells);
std::string encodeCsv(const std::vector<TextRow>& rows);
std::string encodeCsv(const std::vector<ValueRow>& rows);

// TSV output: a cell holding a tab, LF, CR or a double quote is quoted;
// cells joined by tabs, every row (the last too) ends with LF.
void appendTsvCell(std::string& out, std::string_view cell);
void appendTsvRow(std::string& out, std::span<const std::string> cells);
void appendTsvRow(std::string& out, std::span<const Value> cells);
std::string writeTsv(const std::vector<TextRow>& rows);
std::string writeTsv(const std::vector<ValueRow>& rows);

}  // namespace fenwa
