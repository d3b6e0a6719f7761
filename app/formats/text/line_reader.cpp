/*
 * Hands out the lines of a file from a sliding buffer. next looks for a line end between begin_
 * and end_ and calls fill when the bytes there do not settle where the line stops; fill moves the
 * unread rest to the front, which is why a returned line dies with the next call. In strict mode
 * each block is validated as it is read, so an error may surface before earlier lines of that
 * block are handed out.
 */
#include "formats/text/line_reader.h"

#include <QFile>

#include <cstring>

#include "core/cancel_token.h"
#include "core/errors.h"

namespace fenwa {

namespace {
constexpr std::size_t kBlock = std::size_t(4) << 20;
}

LineReader::LineReader(const QString& path, Utf8 mode, std::size_t maxLine)
    : path_(path), mode_(mode), maxLine_(maxLine) {
    file_ = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file_) {
        throw FileSystemException(QStringLiteral("Cannot open file") + QStringLiteral(" (") +
                                      QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(")"),
                                  path);
    }
    // Two blocks leave room for an unread tail of up to one block plus a full read without
    // growing.
    buf_.resize(kBlock * 2);
}

LineReader::~LineReader() {
    if (file_) std::fclose(file_);
}

// Moves the unread tail to the front and reads another block; false at the end of the file.
bool LineReader::fill() {
    if (eof_) return false;
    CancelScope::check();
    const std::size_t tail = end_ - begin_;
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, tail);
        begin_ = 0;
        end_ = tail;
    }
    // Grows the buffer when a long unfinished line leaves less than a block free, so each read
    // asks for at least 4 MiB.
    if (buf_.size() - end_ < kBlock) buf_.resize(end_ + kBlock);
    const std::size_t n = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    if (n == 0) {
        // fread returns 0 both at the end and on failure; ferror tells them apart.
        if (std::ferror(file_)) {
            throw FileSystemException(QStringLiteral("Read failed"), path_);
        }
        eof_ = true;
        if (mode_ == Utf8::strict) validator_.finish();
        return false;
    }
    const std::size_t start = end_;
    end_ += n;
    if (first_) {
        first_ = false;
        // The mark may be split over tiny reads only for files under 3 bytes.
        if (end_ >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) {
            begin_ = 3;
            // The mark counts as consumed, so position() stays a true file offset.
            consumed_ += 3;
        }
    }
    if (mode_ == Utf8::strict) validator_.feed(std::string_view(buf_.data() + start, end_ - start));
    return true;
}

void LineReader::tooLong() const {
    throw FormatException(QStringLiteral("Line %1 is longer than %2 MiB. Lines and fields that long cannot be "
                                         "converted.")
                              .arg(breaks_ + 1)
                              .arg(maxLine_ >> 20));
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        // Pointers are taken anew each round because fill moves the bytes and may reallocate buf_.
        const char* p = buf_.data() + begin_;
        const std::size_t len = end_ - begin_;
        const char* from = p + scanned_;
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', len - scanned_));
        const std::size_t scan = lf ? std::size_t(lf - from) : len - scanned_;
        // The search for CR stops at the LF already found, so stop is the earlier of the two.
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', scan));
        const char* stop = cr ? cr : lf;
        // Without a terminator, or with a CR as the last byte read (its LF may
        // follow in the next block), read more first.
        if ((!stop || (stop == cr && std::size_t(cr - p) + 1 == len)) && !eof_) {
            // A waiting CR is not counted as scanned. With "abc\r" at the end of the buffer
            // scanned_ becomes 3, and the next round finds the CR again and can see whether an LF
            // follows.
            scanned_ = stop ? std::size_t(stop - p) : len;
            if (maxLine_ > 0 && scanned_ > maxLine_) tooLong();
            fill();
            continue;
        }
        scanned_ = 0;
        std::size_t lineLen = len;
        std::size_t skip = 0;
        if (stop) {
            lineLen = std::size_t(stop - p);
            skip = (stop == cr && lineLen + 1 < len && cr[1] == '\n') ? 2 : 1;
        } else if (len == 0) {
            // At the end of the file a last line without a terminator still has bytes and is
            // returned below; with none left, reading is over.
            return false;
        }
        if (maxLine_ > 0 && lineLen > maxLine_) tooLong();  // its end came in the same read
        begin_ += lineLen + skip;
        consumed_ += qint64(lineLen + skip);
        // Counted before empty lines are skipped, so in "a\n\nb" the line b has number 3.
        ++breaks_;
        if (lineLen == 0) continue;
        lineNumber_ = breaks_;
        line = std::string_view(p, lineLen);
        if (mode_ == Utf8::lossy && utf8Error(line)) {
            // The repaired text needs storage of its own, so line then points into lossy_ instead
            // of the buffer.
            lossy_ = decodeUtf8Lossy(line);
            line = lossy_;
        }
        return true;
    }
}

}  // namespace fenwa
