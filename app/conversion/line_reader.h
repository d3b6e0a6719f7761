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

#include "conversion/utf8_text.h"

namespace fenwa {

class LineReader {
public:
    enum class Utf8 { strict, lossy };

    LineReader(const QString& path, Utf8 mode);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next non-empty line; valid until the next call. False at the end.
    bool next(std::string_view& line);
    // Bytes consumed so far.
    qint64 position() const { return consumed_; }

private:
    bool fill();

    QString path_;
    std::FILE* file_ = nullptr;
    Utf8 mode_;
    Utf8StreamValidator validator_;
    std::vector<char> buf_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool first_ = true;
    qint64 consumed_ = 0;
    std::string lossy_;
};

// The first line of length greater than 0 (malformed bytes replaced); the
// empty text when the file has none. Reads only as far as that line.
std::string firstNonEmptyLine(const QString& path);

}  // namespace fenwa
