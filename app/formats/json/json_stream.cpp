/*
 * Hands out JSON objects one at a time, from NDJSON lines or from a top-level array scanned block
 * by block. The array scan follows strings, escapes and brace depth, copies the bytes of one
 * element into a buffer and leaves the judging of those bytes to the JSON parser. Its position is
 * kept in members, so an element may span blocks and calls. When the scan meets something it does
 * not accept, it reads the rest for UTF-8 faults, rewinds the device and replays the input through
 * a parser that builds nothing, to find the error to throw.
 */
#include "formats/json/json_stream.h"

#include <QBuffer>
#include <QFile>

#include <cstring>
#include <istream>
#include <streambuf>

#include "core/cancel_token.h"
#include "core/errors.h"
#include "core/units.h"
#include "formats/byte_view.h"
#include "formats/json/json_records.h"

namespace fenwa {

NdjsonObjects::NdjsonObjects(const QString& path) : lines_(path, LineReader::Utf8::lossy, kMaxValueBytes) {}

bool NdjsonObjects::next(Json& object) {
    std::string_view line;
    // A blank line does not end the input: the loop goes on to the next line, and false comes back
    // only when the reader has none left.
    while (lines_.next(line)) {
        const std::string_view t = trimWhiteSpace(line);
        if (t.empty()) continue;
        object = parseJson(t);
        if (!object.is_object()) {
            throw FormatException(QStringLiteral("NDJSON line is not a JSON object: ") + toQString(t));
        }
        return true;
    }
    return false;
}

namespace {

// The size of one read, not a limit on values: an element longer than a block is collected in
// buffer_ over several reads.
constexpr std::size_t kBlock = std::size_t(kMiB);

// The index is printed as given. JsonArrayObjects counts from zero, so the third element is named
// 2.
[[noreturn]] void elementTooLong(std::size_t index) {
    throw FormatException(QStringLiteral("JSON array element %1 is longer than %2 MiB. Values that long cannot be "
                                         "converted.")
                              .arg(index)
                              .arg(qint64(kMaxValueBytes) / kMiB));
}

// The input from its start, a leading byte-order mark left out (as the
// whole-file reader drops it), for the parser; its shape is followed on the
// way, and a token longer than kMaxValueBytes stops the reading.
class ReplayBuffer : public std::streambuf {
public:
    ReplayBuffer(QIODevice& device, const QString& path) : device_(device), path_(path), block_(kBlock) {}
    const JsonShape& shape() const { return shape_; }
    // Bytes handed to the parser so far. The skipped mark is not counted, so the number can be
    // compared with the parser's own position.
    std::int64_t bytes() const { return bytes_; }

protected:
    // Runs when the parser has used up the current block. The shape is followed before the block
    // is exposed, so a value that is too long is refused before the parser collects the rest of
    // it.
    int_type underflow() override {
        for (;;) {
            const qint64 n = device_.read(block_.data(), qint64(block_.size()));
            if (n < 0) throw FileSystemException(QStringLiteral("Cannot read file (%1)").arg(device_.errorString()), path_);
            if (n == 0) return traits_type::eof();
            std::size_t skip = 0;
            if (first_) {
                first_ = false;
                if (n >= 3 && std::memcmp(block_.data(), "\xEF\xBB\xBF", 3) == 0) skip = 3;
            }
            // The read held the mark alone. Exposing an empty range would make the read of *gptr()
            // below go past the bytes read, so the loop reads again.
            if (std::size_t(n) == skip) continue;
            const std::string_view piece(block_.data() + skip, std::size_t(n) - skip);
            const std::size_t followed = shape_.feed(piece, kMaxValueBytes);
            if (followed < piece.size()) {
                if (shape_.insideTopArray()) elementTooLong(shape_.element());
                // bytes_ counts just the earlier pieces here: 1000 earlier bytes and a stop after
                // 24 of this piece give offset 1024.
                throw FormatException(QStringLiteral("The JSON value before byte offset %1 is longer than %2 MiB. "
                                                     "Values that long cannot be converted.")
                                          .arg(bytes_ + std::int64_t(followed))
                                          .arg(qint64(kMaxValueBytes) / kMiB));
            }
            bytes_ += std::int64_t(piece.size());
            setg(block_.data() + skip, block_.data() + skip, block_.data() + n);
            // Through to_int_type a byte 0xFF becomes 255; as a plain signed char it would be -1
            // and look like the end of the input.
            return traits_type::to_int_type(*gptr());
        }
    }

private:
    // Borrowed, as path_ is: both must outlive this buffer.
    QIODevice& device_;
    const QString& path_;
    std::vector<char> block_;
    bool first_ = true;
    JsonShape shape_;
    std::int64_t bytes_ = 0;
};

// Accepts any well-formed document without building it; keeps the first error.
struct Validator {
    bool failed = false;
    bool syntax = false;  // a parse error, not a number out of range
    std::size_t position = 0;
    QString message;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& e) {
        failed = true;
        // A number such as 1e999 also arrives here, as an out-of-range error. fail() must not take
        // that for input that was cut short.
        syntax = dynamic_cast<const Json::parse_error*>(&e) != nullptr;
        position = at;
        message = jsonErrorText(e.what());
        // Returning false stops the parse, so no later error overwrites these fields.
        return false;
    }
};

}  // namespace

JsonArrayObjects::JsonArrayObjects(const QString& path) : path_(path), block_(kBlock) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        throw FileSystemException(QStringLiteral("Cannot open file (%1)").arg(file->errorString()), path);
    }
    device_ = std::move(file);
}

JsonArrayObjects::JsonArrayObjects(QByteArray bytes) : block_(kBlock) {
    auto buffer = std::make_unique<QBuffer>();
    // QBuffer keeps its own implicitly shared copy, so the bytes outlast the parameter. path_
    // stays empty in this form.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    device_ = std::move(buffer);
}

JsonArrayObjects::~JsonArrayObjects() = default;

// Replaces the whole block, so next() must have saved the open object's part before calling it.
// That object then goes on at the start of the new block, which is why objectStart_ returns to 0.
bool JsonArrayObjects::fill() {
    // fail() may call again after the end was reached; this keeps finish() from running twice.
    if (atEof_) return false;
    CancelScope::check();
    const qint64 n = device_->read(block_.data(), qint64(block_.size()));
    if (n < 0) throw FileSystemException(QStringLiteral("Cannot read file (%1)").arg(device_->errorString()), path_);
    size_ = std::size_t(n);
    pos_ = 0;
    objectStart_ = 0;
    if (n == 0) {
        atEof_ = true;
        utf8_.finish();
        return false;
    }
    utf8_.feed(std::string_view(block_.data(), size_));
    // Offsets 0 and 3 pass the loop's test and 6 does not, so at most two marks are skipped.
    if (first_) {
        // The file's byte-order mark, and one more that the parser would skip.
        first_ = false;
        while (pos_ <= 3 && size_ >= pos_ + 3 && std::memcmp(block_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    }
    return true;
}

void JsonArrayObjects::tooLong() const { elementTooLong(index_); }

// Uses up the device and always throws, so callers need no code after it and the scan cannot go
// on.
void JsonArrayObjects::fail() {
    // Strict UTF-8 over the whole input comes first, as for the whole-file reader.
    while (fill()) {
    }
    if (!device_->seek(0))
        throw FileSystemException(QStringLiteral("Cannot read file (%1)").arg(device_->errorString()), path_);
    ReplayBuffer replay(*device_, path_);
    std::istream in(&replay);
    Validator validator;
    Json::sax_parse(in, &validator);
    // For the three bytes "[{}" the parser fails at position 4, past the end, so the array is
    // reported as unclosed. "[{" has an object open and gets the truncation message. An error at
    // or before the last byte keeps the parser's own text.
    if (validator.failed) {
        // The parser counts the end of the input as one character read.
        if (validator.syntax && validator.position > std::size_t(replay.bytes()) && replay.shape().first() == '[')
            throw FormatException(
                QString::fromUtf8(replay.shape().objectOpen() ? kTruncatedJsonMessage : kUnclosedArrayMessage));
        throw FormatException(validator.message);
    }
    // Well-formed: it is not an array, or one of its elements is not an object.
    if (state_ == State::start) throw FormatException(QStringLiteral("JSON input must be an array of objects."));
    // What follows a whole array and still validates is a zero byte, which the parser took for the end.
    if (state_ == State::end) throw FormatException(QString::fromUtf8(kZeroByteAfterJsonMessage));
    // The first character is enough to tell the type, as '-' does for -5. The cases rely on
    // throwNotAnObject not returning.
    switch (refused_) {
    case '"': throwNotAnObject(index_, "string");
    case '[': throwNotAnObject(index_, "array");
    case 't':
    case 'f': throwNotAnObject(index_, "boolean");
    case 'n': throwNotAnObject(index_, "null");
    default:
        if (refused_ == '-' || (refused_ >= '0' && refused_ <= '9')) throwNotAnObject(index_, "number");
    }
    throw FormatException(QStringLiteral("JSON array element %1 could not be read.").arg(index_));
}

// Takes one byte per pass. Outside an object state_ says what may come next; inside one, just
// quotes, backslashes and braces matter.
bool JsonArrayObjects::next(Json& object) {
    for (;;) {
        if (pos_ == size_) {
            // The block is about to be overwritten, so the object's bytes in it are saved first.
            // The length is checked before the append, which keeps buffer_ within kMaxValueBytes.
            if (depth_ > 0) {
                if (buffer_.size() + (size_ - objectStart_) > kMaxValueBytes) tooLong();
                buffer_.append(block_.data() + objectStart_, size_ - objectStart_);
            }
            if (!fill()) {
                if (state_ == State::end && depth_ == 0) return false;
                fail();
            }
            continue;
        }
        const char c = block_[pos_++];
        if (depth_ > 0) {
            if (escape_) {
                escape_ = false;
            } else if (inString_) {
                if (c == '\\') escape_ = true;
                else if (c == '"') inString_ = false;
            } else if (c == '"') {
                inString_ = true;
            } else if (c == '{') {
                ++depth_;
            } else if (c == '}' && --depth_ == 0) {
                // Inner closing braces only lowered depth_; this one closes the element. pos_ is
                // already past it, so the copy takes it in.
                if (buffer_.size() + (pos_ - objectStart_) > kMaxValueBytes) tooLong();
                buffer_.append(block_.data() + objectStart_, pos_ - objectStart_);
                try {
                    // Balanced braces do not make valid JSON: {"a" 1} gets this far. The replay in
                    // fail() then gives the error its place in the whole input.
                    object = Json::parse(buffer_);
                } catch (const Json::exception&) {
                    fail();
                }
                buffer_.clear();
                state_ = State::after;
                return true;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        switch (state_) {
        case State::start:
            if (c != '[') fail();
            state_ = State::first;
            break;
        case State::first:
            if (c == ']') {
                state_ = State::end;
                break;
            }
            [[fallthrough]];
        case State::value:
            // A ']' is accepted in State::first but not in State::value, so [] is an empty array
            // while [{},] is refused.
            if (c != '{') {
                refused_ = c;
                fail();
            }
            depth_ = 1;
            objectStart_ = pos_ - 1;
            break;
        case State::after:
            if (c == ',') {
                // Counting at the comma makes index_ name the element about to be read, also when
                // that one fails.
                ++index_;
                state_ = State::value;
            } else if (c == ']') {
                state_ = State::end;
            } else {
                fail();
            }
            break;
        case State::end: fail();
        }
    }
}

}  // namespace fenwa
