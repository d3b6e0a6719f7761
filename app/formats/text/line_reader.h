#pragma once

// Reads a file as lines without holding it whole: the bytes are read in
// large blocks and split at LF, CR or CR LF (terminators removed). Lines of
// length 0 are skipped; lines of blanks are kept. A leading UTF-8
// byte-order mark is dropped.
//
// Utf8::strict fails with FormatException at the first malformed sequence;
// Utf8::lossy hands out lines with malformed sequences replaced by U+FFFD.

#include <QString>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/utf8_text.h"

namespace fenwa {

class LineReader {
public:
    enum class Utf8 { strict, lossy };

    // With maxLine, a line longer than maxLine bytes fails with FormatException
    // naming its line number before more of it is read.
    LineReader(const QString& path, Utf8 mode, std::size_t maxLine = 0);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next non-empty line; valid until the next call. False at the end.
    bool next(std::string_view& line);
    // Bytes consumed so far.
    qint64 position() const { return consumed_; }
    // The number of the line last returned, counting empty lines too.
    qint64 lineNumber() const { return lineNumber_; }

private:
    bool fill();
    [[noreturn]] void tooLong() const;

    QString path_;
    std::FILE* file_ = nullptr;
    Utf8 mode_;
    Utf8StreamValidator validator_;
    std::vector<char> buf_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line end
    std::size_t maxLine_;
    qint64 breaks_ = 0;
    qint64 lineNumber_ = 0;
    bool eof_ = false;
    bool first_ = true;
    qint64 consumed_ = 0;
    std::string lossy_;
};

}  // namespace fenwa
