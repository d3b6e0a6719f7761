#pragma once

// JSON and NDJSON sources read as a stream of objects, for inputs too large
// to hold whole. Each refuses what the whole-file readers of json_records.h
// refuse, with the same sentences, and holds at most one value of
// kMaxValueBytes: a longer line or array element is refused naming it.

#include <QIODevice>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "formats/json/json_records.h"
#include "formats/json/json_writer.h"
#include "formats/text/line_reader.h"
#include "formats/utf8_text.h"

namespace fenwa {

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
// the whole document, so only one object is held at a time. The scan accepts
// only a well-formed array of objects with nothing but blanks after it; at
// the first thing it does not accept it reads the whole input again as
// readJsonRecords does (strict UTF-8, then a parse that builds nothing) and
// fails with that reader's sentence: the UTF-8 fault, the parser's error at
// its line and column, a truncation message, "JSON input must be an array of
// objects." or the element that is not an object.
class JsonArrayObjects {
public:
    explicit JsonArrayObjects(const QString& path);
    // The same over bytes in memory.
    explicit JsonArrayObjects(QByteArray bytes);
    ~JsonArrayObjects();
    bool next(Json& object);

private:
    enum class State { start, first, value, after, end };

    bool fill();
    [[noreturn]] void fail();
    [[noreturn]] void tooLong() const;

    std::unique_ptr<QIODevice> device_;
    QString path_;
    std::vector<char> block_;
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    std::size_t objectStart_ = 0;  // in block_, while an object is open
    Utf8StreamValidator utf8_;
    bool first_ = true;
    bool atEof_ = false;
    State state_ = State::start;
    bool inString_ = false;
    bool escape_ = false;
    int depth_ = 0;
    std::size_t index_ = 0;
    char refused_ = 0;  // the first character of an element that is not an object
    std::string buffer_;
};

}  // namespace fenwa
