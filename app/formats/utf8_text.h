#pragma once

// UTF-8 text handling shared by every reader and writer of this library.
// Texts are std::string holding UTF-8; readers validate them strictly, so a
// text that reached a table is always well-formed.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fenwa {

// The message for the first malformed sequence in bytes ("Missing extension
// byte", "Unexpected extension byte", "Invalid UTF-8 byte", "Overlong
// encoding", "Out of unicode range", "Encoded surrogate" or "Unfinished UTF-8
// octet sequence"), or nullptr when bytes are well-formed UTF-8.
const char* utf8Error(std::string_view bytes);
// The same, with *offset set to where the malformed sequence starts.
const char* utf8Error(std::string_view bytes, std::size_t* offset);

// Throws FormatException with utf8Error's message when bytes are malformed.
void requireUtf8(std::string_view bytes);
// The same for the bytes of a file, the message naming the byte offset of the
// fault; base is the offset of bytes in the file.
void requireUtf8File(std::string_view bytes, std::int64_t base = 0);

// For a text value of a table: fails naming the column and the 1-based row.
void requireUtf8Value(std::string_view bytes, std::string_view column, std::int64_t row);

// Validates a byte stream fed in chunks of any size; a sequence may be split
// between chunks. feed() and finish() throw FormatException like
// requireUtf8File, naming the offset in the whole stream.
class Utf8StreamValidator {
public:
    void feed(std::string_view chunk);
    void finish();

private:
    char pending_[4] = {};
    std::size_t pendingSize_ = 0;
    std::int64_t offset_ = 0;  // of the chunk being fed
};

// Decodes with every malformed sequence replaced by U+FFFD; never fails.
std::string decodeUtf8Lossy(std::string_view bytes);

// Removes leading and trailing white space: ASCII blanks, tabs and line ends
// and the other Unicode white-space characters (U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF).
std::string_view trimWhiteSpace(std::string_view text);

// The whole file as bytes; FileSystemException when it cannot be read.
QByteArray readFileBytes(const QString& path);

// The whole file as strict UTF-8 text with a leading byte-order mark dropped.
std::string readTextFile(const QString& path);
// The same for bytes already in memory.
std::string textFromBytes(std::string_view bytes);
// The whole file decoded as decodeUtf8Lossy decodes it (a byte-order mark
// kept), held once unless it has malformed sequences to replace.
std::string readTextFileLossy(const QString& path);

inline std::string_view view(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }
inline QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace fenwa
