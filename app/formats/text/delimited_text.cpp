/*
 * Turns delimited text into rows of cells, and rows back into delimited text. Reading goes through
 * CsvParser, which moves a byte offset over text it does not own and fills one caller-supplied row
 * per call; the read functions differ in where the text and the delimiter come from. Writing
 * appends to a caller's string in layers: a row joins its cells, and each text cell is checked for
 * characters that call for quotes. TSV rows carry their own line end, while for CSV encodeCsvRows
 * puts the breaks between rows, so code that appends single CSV rows has to add them itself.
 */
#include "formats/text/delimited_text.h"

#include <cstring>

#include "core/errors.h"
#include "formats/utf8_text.h"

namespace fenwa {

char sniffDelimiter(std::string_view text) {
    const std::size_t lf = text.find('\n');
    DelimiterCounts counts;
    // Without an LF the whole text is counted, so a text that ends its lines with CR alone is
    // judged by all of them. Quotes are not interpreted: "a,b";c counts one comma and one
    // semicolon, and the tie goes to the comma.
    counts.feed(lf == std::string_view::npos ? text : text.substr(0, lf));
    return counts.winner();
}

void DelimiterCounts::feed(std::string_view piece) {
    for (const char c : piece) {
        // Each comparison adds 0 or 1. The counts carry over between calls, so a line may be cut
        // into pieces at any byte.
        commas_ += c == ',';
        tabs_ += c == '\t';
        semicolons_ += c == ';';
    }
}

char DelimiterCounts::winner() const {
    char winner = ',';
    std::size_t best = commas_;
    // The comparisons are strict, so a later candidate must beat the best so far; a line with no
    // delimiter at all yields a comma. With 1 comma, 2 tabs and 2 semicolons, best becomes 2 and
    // the tab stays.
    if (tabs_ > best) {
        winner = '\t';
        best = tabs_;
    }
    if (semicolons_ > best) winner = ';';
    return winner;
}

namespace {

// Line numbers count LF, CR and CR LF as one break each.
std::size_t lineAt(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
    }
    return line;
}

QString unclosedQuoteMessage(std::string_view text, std::size_t quote) {
    return QStringLiteral("The quoted field that starts on line %1 is not closed before the end of the file.")
        .arg(lineAt(text, quote));
}

}  // namespace

CsvParser::CsvParser(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    // The offset starts behind the mark, so position() includes its three bytes.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool CsvParser::next(TextRow& row) {
    while (pos_ < text_.size()) {
        // A record takes at least one byte, so skipping blank records comes to an end. A line end
        // that closes the text leaves nothing to read and makes no extra record.
        if (readRecord(row)) return true;
    }
    row.clear();
    return false;
}

// Reads one record; returns false when all its cells are empty.
bool CsvParser::readRecord(TextRow& row) {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + pos_;
    const char d = delimiter_;
    // Bytes that end an unquoted field.
    bool stops[256] = {};
    // The index goes through unsigned char because char may be signed, and a byte above 127 would
    // then index before the array.
    stops[static_cast<unsigned char>(d)] = stops['\n'] = stops['\r'] = true;
    std::size_t count = 0;
    bool anyText = false;
    // Hands out the next cell of row, reusing strings left from the previous record so that their
    // storage is kept. The reference holds until the next call, since emplace_back may move the
    // cells.
    auto cell = [&]() -> std::string& {
        if (count == row.size()) row.emplace_back();
        std::string& s = row[count++];
        s.clear();
        return s;
    };
    for (;;) {
        std::string& field = cell();
        if (p < end && *p == '"') {
            // Quoted field: it ends at the first quote that is not doubled.
            const char* const open = p++;
            for (;;) {
                const char* q = p;
                while (q < end && *q != '"') ++q;
                field.append(p, q);
                // pos_ is not written until the record is complete, so after this exception it
                // still points at the start of the failed record.
                if (q >= end) throw FormatException(unclosedQuoteMessage(text_, std::size_t(open - begin)));
                // A doubled quote adds one quote and the field goes on: "a""b" is gathered as a,
                // then a quote, then b. A quote that is the last byte of the text closes the
                // field.
                if (q + 1 < end && q[1] == '"') {
                    field += '"';
                    p = q + 2;
                } else {
                    p = q + 1;
                    break;
                }
            }
        }
        // Unquoted text, also after a closing quote ("3" bolt reads 3 bolt); quotes here are plain.
        const char* q = p;
        while (q < end && !stops[static_cast<unsigned char>(*q)]) ++q;
        field.append(p, q);
        p = q;
        // Quoted empty fields count as empty too, so a record of "","" is reported as blank just
        // like a lone comma.
        anyText = anyText || !field.empty();
        if (p >= end) break;
        if (*p == d) {
            ++p;
            if (p >= end) {
                // The text a,b, has three cells. Before a line end the loop makes the empty cell
                // on its next round, but here no byte is left to start one.
                cell();  // a trailing delimiter ends with an empty field
                break;
            }
            continue;
        }
        // Line end.
        if (*p == '\r' && p + 1 < end && p[1] == '\n') p += 2;
        else ++p;
        break;
    }
    // Cuts off cells left over from a longer earlier record.
    row.resize(count);
    pos_ = std::size_t(p - begin);
    return anyText;
}

std::vector<TextRow> readDelimitedRows(std::string_view text, char delimiter) {
    std::vector<TextRow> rows;
    CsvParser parser(text, delimiter);
    TextRow row;
    while (parser.next(row)) {
        const std::size_t width = row.size();
        rows.push_back(std::move(row));
        // The moved-from row is replaced by a fresh one, with room for as many cells as the last
        // record had.
        row = TextRow();
        row.reserve(width);
    }
    return rows;
}

std::vector<TextRow> readCsvRows(std::string_view text) {
    std::string_view body = text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    // The full text is passed on, mark included, because CsvParser skips the mark itself.
    return readDelimitedRows(text, sniffDelimiter(body));
}

std::vector<TextRow> readTsvRows(const QString& path) {
    const std::string text = readTextFile(path);
    return readDelimitedRows(text, '\t');
}

namespace {

// Copies in runs that end with a quote and then adds the second quote, so a"b comes out as "a""b".
void appendQuoted(std::string& out, std::string_view cell) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '"') {
            out.append(cell.substr(start, i + 1 - start));
            out += '"';
            start = i + 1;
        }
    }
    out.append(cell.substr(start));
    out += '"';
}

inline bool needsCsvQuotes(std::string_view cell) {
    // This must come first: front() and back() are undefined on an empty view.
    if (cell.empty()) return false;
    if (cell.front() == ' ' || cell.back() == ' ') return true;
    for (char c : cell)
        if (c == ',' || c == '\n' || c == '\r' || c == '"') return true;
    return false;
}

// Outer blanks and commas need no quotes here, unlike in CSV, because the separator is a tab.
inline bool needsTsvQuotes(std::string_view cell) {
    for (char c : cell)
        if (c == '\t' || c == '\n' || c == '\r' || c == '"') return true;
    return false;
}

// The separator and the quoting rule inside appendCell must belong together, or a cell could hold
// a bare separator. A row without cells appends nothing.
template <class Cells, class AppendCell>
void appendRow(std::string& out, const Cells& cells, char separator, AppendCell appendCell) {
    bool first = true;
    for (const auto& cell : cells) {
        if (!first) out += separator;
        first = false;
        appendCell(out, cell);
    }
}

void appendCsvValue(std::string& out, const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) appendCsvCell(out, *s);
    else appendValueText(out, v);  // numbers and booleans never need quotes
}

void appendTsvValue(std::string& out, const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) appendTsvCell(out, *s);
    else appendValueText(out, v);
}

}  // namespace

void appendCsvCell(std::string& out, std::string_view cell) {
    if (needsCsvQuotes(cell)) appendQuoted(out, cell);
    else out.append(cell);
}

void appendTsvCell(std::string& out, std::string_view cell) {
    if (needsTsvQuotes(cell)) appendQuoted(out, cell);
    else out.append(cell);
}

void appendCsvRow(std::string& out, std::span<const std::string> cells) {
    appendRow(out, cells, ',', [](std::string& o, const std::string& c) { appendCsvCell(o, c); });
}

void appendCsvRow(std::string& out, std::span<const Value> cells) {
    appendRow(out, cells, ',', appendCsvValue);
}

void appendTsvRow(std::string& out, std::span<const std::string> cells) {
    appendRow(out, cells, '\t', [](std::string& o, const std::string& c) { appendTsvCell(o, c); });
    out += '\n';
}

void appendTsvRow(std::string& out, std::span<const Value> cells) {
    appendRow(out, cells, '\t', appendTsvValue);
    out += '\n';
}

namespace {

template <class Rows>
std::string encodeCsvRows(const Rows& rows) {
    std::string out;
    bool first = true;
    for (const auto& row : rows) {
        if (!first) out += "\r\n";
        first = false;
        // std::span takes its element type from the row, which selects the overload for texts or
        // for Values.
        appendCsvRow(out, std::span(row));
    }
    return out;
}

template <class Rows>
std::string encodeTsvRows(const Rows& rows) {
    std::string out;
    for (const auto& row : rows) appendTsvRow(out, std::span(row));
    return out;
}

}  // namespace

std::string encodeCsv(const std::vector<TextRow>& rows) { return encodeCsvRows(rows); }
std::string encodeCsv(const std::vector<ValueRow>& rows) { return encodeCsvRows(rows); }
std::string writeTsv(const std::vector<TextRow>& rows) { return encodeTsvRows(rows); }
std::string writeTsv(const std::vector<ValueRow>& rows) { return encodeTsvRows(rows); }

}  // namespace fenwa
