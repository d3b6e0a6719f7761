/*
 * Checks text for well-formed UTF-8, decodes or trims it, and loads files as validated strings.
 * The main work is in scan: it skips ASCII in blocks and hands each multi-byte sequence to
 * checkSequence, which judges one sequence from the bytes available. The throwing checks and
 * strict file readers turn scan's message and offset into a FormatException. Utf8StreamValidator
 * carries an unfinished tail from one feed call to the next, so finish has to follow the last
 * chunk, or a sequence cut off at the end goes unreported.
 */
#include "formats/utf8_text.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include "core/errors.h"

namespace fenwa {

namespace {

// The pointers serve as identities too: feed compares scan's result with kUnfinished by address,
// so scan has to return these constants themselves and not copies of their text.
const char* const kMissingExtension = "Missing extension byte";
const char* const kUnexpectedExtension = "Unexpected extension byte";
const char* const kInvalidByte = "Invalid UTF-8 byte";
const char* const kOverlong = "Overlong encoding";
const char* const kOutOfRange = "Out of unicode range";
const char* const kSurrogate = "Encoded surrogate";
const char* const kUnfinished = "Unfinished UTF-8 octet sequence";

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Checks one multi-byte sequence starting at p (p[0] >= 0x80) with n bytes
// available. Returns the sequence length, 0 with *error set on a fault, or
// -1 when the sequence is well-formed so far but needs more bytes.
int checkSequence(const unsigned char* p, std::size_t n, const char** error) {
    const unsigned char b = p[0];
    int length;
    // Lead and second byte together settle whether a sequence is overlong, a surrogate or past
    // U+10FFFF. Narrowing lo and hi for four lead bytes is therefore enough, and later bytes need
    // no range test.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b < 0xC0) {
        *error = kUnexpectedExtension;
        return 0;
    } else if (b < 0xC2) {
        *error = kOverlong;
        // C0 and C1 could encode nothing above U+007F, which one byte already holds: C1 BF would
        // be U+007F.
        return 0;
    } else if (b < 0xE0) {
        length = 2;
    } else if (b < 0xF0) {
        length = 3;
        // E0 9F BF would be U+07FF, which fits in two bytes.
        if (b == 0xE0) lo = 0xA0;
        // ED A0 80 would be U+D800, the first surrogate.
        if (b == 0xED) hi = 0x9F;
    } else if (b < 0xF5) {
        length = 4;
        // F0 8F BF BF would be U+FFFF, which fits in three bytes.
        if (b == 0xF0) lo = 0x90;
        // F4 90 80 80 would be U+110000, one past the last code point.
        if (b == 0xF4) hi = 0x8F;
    } else if (b < 0xF8) {
        *error = kOutOfRange;
        return 0;
    } else {
        *error = kInvalidByte;
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // The bytes before this one have passed, so more input could still complete the sequence.
        // A bad second byte is reported even when the rest is absent: ED A0 at the end of a chunk
        // is a surrogate, not an unfinished sequence.
        if (std::size_t(i) >= n) return -1;
        const unsigned char c = p[i];
        if (!isContinuation(c)) {
            *error = kMissingExtension;
            return 0;
        }
        if (i == 1 && (c < lo || c > hi)) {
            // The narrowed range that failed tells the fault: ED and F4 have a lowered upper
            // bound, while E0 and F0 have a raised lower one.
            if (b == 0xED) *error = kSurrogate;
            else if (b == 0xF4) *error = kOutOfRange;
            else *error = kOverlong;
            return 0;
        }
    }
    return length;
}

// Scans bytes; returns the error (or nullptr) and sets *consumed to the
// length of the well-formed prefix. An incomplete final sequence is reported
// as kUnfinished with *consumed at its start.
const char* scan(std::string_view bytes, std::size_t* consumed) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII fast path, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            // p + i may have any alignment, so the word is copied rather than read through a cast
            // pointer.
            std::memcpy(&word, p + i, 8);
            // The mask holds the high bit of each byte, so the test does not depend on byte order.
            // The byte loop below then walks the up to seven ASCII bytes before the first
            // non-ASCII one.
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        while (i < n && p[i] < 0x80) ++i;
        if (i >= n) break;
        const char* error = nullptr;
        const int length = checkSequence(p + i, n - i, &error);
        if (length == 0) {
            *consumed = i;
            return error;
        }
        if (length < 0) {
            *consumed = i;
            return kUnfinished;
        }
        // The length is 2 to 4 here, so every round of the loop advances.
        i += std::size_t(length);
    }
    *consumed = n;
    return nullptr;
}

}  // namespace

const char* utf8Error(std::string_view bytes) {
    std::size_t consumed = 0;
    return scan(bytes, &consumed);
}

const char* utf8Error(std::string_view bytes, std::size_t* offset) { return scan(bytes, offset); }

void requireUtf8(std::string_view bytes) {
    if (const char* error = utf8Error(bytes)) throw FormatException(QString::fromLatin1(error));
}

void requireUtf8Value(std::string_view bytes, std::string_view column, std::int64_t row) {
    if (const char* error = utf8Error(bytes)) {
        throw FormatException(
            QStringLiteral("%1 in column \"%2\", row %3").arg(QLatin1String(error), toQString(column)).arg(row));
    }
}

namespace {

[[noreturn]] void throwUtf8At(const char* error, std::int64_t offset) {
    throw FormatException(QStringLiteral("%1 at byte offset %2").arg(QLatin1String(error)).arg(offset));
}

}  // namespace

void requireUtf8File(std::string_view bytes, std::int64_t base) {
    std::size_t offset = 0;
    // The offset counts from the start of bytes; base shifts it to a position in the file.
    if (const char* error = scan(bytes, &offset)) throwUtf8At(error, base + std::int64_t(offset));
}

void Utf8StreamValidator::feed(std::string_view chunk) {
    // Complete a sequence left over from the previous chunk first.
    while (pendingSize_ > 0 && !chunk.empty()) {
        // Four slots are enough: with four bytes checkSequence gives a verdict for every lead
        // byte, so at most three stay pending.
        pending_[pendingSize_++] = chunk.front();
        chunk.remove_prefix(1);
        ++offset_;
        const char* error = nullptr;
        const int length =
            checkSequence(reinterpret_cast<const unsigned char*>(pending_), pendingSize_, &error);
        // offset_ already counts the pending bytes, so this is where the sequence began. If 10
        // bytes ended in E2 82 and 41 follows, offset_ is 11 and pendingSize_ 3, which names
        // offset 8.
        if (length == 0) throwUtf8At(error, offset_ - std::int64_t(pendingSize_));
        if (length > 0) pendingSize_ = 0;
    }
    if (chunk.empty()) return;
    std::size_t consumed = 0;
    const char* error = scan(chunk, &consumed);
    if (error == kUnfinished) {
        // An unfinished tail is no fault yet. It is at most three bytes long, and the loop above
        // has emptied pending_ before this overwrites it.
        pendingSize_ = chunk.size() - consumed;
        std::memcpy(pending_, chunk.data() + consumed, pendingSize_);
    } else if (error) {
        throwUtf8At(error, offset_ + std::int64_t(consumed));
    }
    // The tail is counted here as well, which is why feed and finish subtract pendingSize_ to find
    // its start.
    offset_ += std::int64_t(chunk.size());
}

void Utf8StreamValidator::finish() {
    if (pendingSize_ > 0) {
        const std::int64_t start = offset_ - std::int64_t(pendingSize_);
        // Cleared before the throw, so a second finish does not report the same tail again.
        pendingSize_ = 0;
        throwUtf8At(kUnfinished, start);
    }
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t consumed = 0;
        // Each round rescans from the byte after the last replacement, so a clean stretch is
        // copied in one append.
        const char* error = scan(std::string_view(bytes.data() + i, n - i), &consumed);
        out.append(bytes.data() + i, consumed);
        i += consumed;
        if (!error) break;
        // Replace the maximal ill-formed prefix: the lead byte plus every
        // continuation byte that was still acceptable.
        std::size_t skip = 1;
        // Other lead bytes cannot start a valid sequence and are replaced singly. For E2 82 41,
        // the length 2 prefix is still incomplete, so skip becomes 2; at length 3 the 41 fails, so
        // E2 82 gives one U+FFFD and the 'A' is kept.
        if (p[i] >= 0xC2 && p[i] < 0xF5) {
            const char* e = nullptr;
            for (std::size_t len = 2; len <= 4 && i + len <= n; ++len) {
                if (checkSequence(p + i, len, &e) == -1) skip = len;
                else break;
            }
            if (i + skip > n) skip = n - i;
        }
        out.append("\xEF\xBF\xBD");
        i += skip;
    }
    return out;
}

namespace {

// Length of the white-space character at the start of s, or 0.
std::size_t leadingSpace(std::string_view s) {
    // s must not be empty; both trimming loops test that before they call.
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0xC2) return 0;
    if (c == 0xC2 && s.size() >= 2) {
        const auto d = static_cast<unsigned char>(s[1]);
        return (d == 0x85 || d == 0xA0) ? 2 : 0;
    }
    if (s.size() < 3) return 0;
    const auto d = static_cast<unsigned char>(s[1]), e = static_cast<unsigned char>(s[2]);
    if (c == 0xE1) return (d == 0x9A && e == 0x80) ? 3 : 0;
    if (c == 0xE2) {
        // The test e <= 0x8A relies on e being a continuation byte, as it is in well-formed text.
        if (d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
        if (d == 0x81 && e == 0x9F) return 3;
        return 0;
    }
    if (c == 0xE3) return (d == 0x80 && e == 0x80) ? 3 : 0;
    if (c == 0xEF) return (d == 0xBB && e == 0xBF) ? 3 : 0;
    return 0;
}

// Length of the white-space character that ends s, or 0.
std::size_t trailingSpace(std::string_view s) {
    const std::size_t n = s.size();
    const auto last = static_cast<unsigned char>(s[n - 1]);
    if (last < 0x80) return (last == ' ' || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
    for (std::size_t len = 2; len <= 3 && len <= n; ++len) {
        const auto lead = static_cast<unsigned char>(s[n - len]);
        // The character has to fill the whole tail. For C2 A0 the lead is found at length 2 and
        // leadingSpace returns 2; a visible character such as C3 A9 gives 0 and ends the trimming.
        if (!isContinuation(lead)) return leadingSpace(s.substr(n - len)) == len ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    // Most cells start and end with a visible ASCII character.
    const auto visible = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F; };
    // The result is a view into the caller's buffer on every path, so it lives no longer than that
    // buffer.
    if (!text.empty() && visible(text.front()) && visible(text.back())) return text;
    while (!text.empty()) {
        const std::size_t n = leadingSpace(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const std::size_t n = trailingSpace(text);
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file (%1)").arg(file.errorString()), path);
    QByteArray bytes = file.readAll();
    // readAll gives back what it got before a failure, so a partial read shows up in the error
    // state alone.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemException(QStringLiteral("Cannot read file (%1)").arg(file.errorString()), path);
    return bytes;
}

std::string textFromBytes(std::string_view bytes) {
    const std::string_view original = bytes;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // A dropped byte-order mark moves the start by three bytes, and the base of 3 keeps reported
    // offsets those of the original input.
    requireUtf8File(bytes, bytes.data() == original.data() ? 0 : 3);
    return std::string(bytes);
}

namespace {

// The whole file, read straight into the text without an intermediate copy.
std::string readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file (%1)").arg(file.errorString()), path);
    std::string text;
    std::size_t size = 0;
    // The spare byte leaves room for the read that finds the end, so a file of the reported size
    // needs no growth.
    text.resize(std::size_t(std::max<qint64>(file.size(), 0)) + 1);
    for (;;) {
        // The reported size is a first guess. A file that reports 0 starts with 1 byte and grows
        // to 65538.
        if (size == text.size()) text.resize(text.size() * 2 + 65536);
        const qint64 n = file.read(text.data() + size, qint64(text.size() - size));
        if (n < 0) throw FileSystemException(QStringLiteral("Cannot read file (%1)").arg(file.errorString()), path);
        if (n == 0) break;
        size += std::size_t(n);
    }
    text.resize(size);
    return text;
}

}  // namespace

std::string readTextFile(const QString& path) {
    std::string text = readWholeFile(path);
    std::size_t start = text.size() >= 3 && std::string_view(text).substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    requireUtf8File(std::string_view(text).substr(start), std::int64_t(start));
    // The mark is erased in place after validation, so the text is not copied into a second
    // string.
    if (start) text.erase(0, start);
    return text;
}

std::string readTextFileLossy(const QString& path) {
    std::string text = readWholeFile(path);
    if (utf8Error(text) == nullptr) return text;
    return decodeUtf8Lossy(text);
}

}  // namespace fenwa
