/*
 * Turns JSON and NDJSON text into records, gathers their column names and renders single cells as
 * text. The functions returning vectors of records collect what the two forEach functions hand
 * over one record at a time. Parser errors become FormatException with the library's tag removed.
 * RecordColumns and recordCellText share one naming scheme: a nested value is named by its outer
 * and inner key joined with a dot.
 */
#include "formats/json/json_records.h"

#include <charconv>
#include <unordered_set>

#include "core/errors.h"
#include "formats/utf8_text.h"

namespace fenwa {

QString jsonErrorText(const char* what) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view message = what;
    if (const auto close = message.find("] "); message.starts_with("[json.") && close != std::string_view::npos)
        message.remove_prefix(close + 2);
    return toQString(message);
}

namespace {

// Called once the parser accepted the text: a zero byte inside a document fails the parse, so one
// left is after it.
void refuseZeroByteAfterDocument(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw FormatException(QString::fromUtf8(kZeroByteAfterJsonMessage));
}

}  // namespace

Json parseJson(std::string_view text) {
    Json value;
    try {
        value = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {  // syntax errors and number overflow
        throw FormatException(jsonErrorText(e.what()));
    }
    // Runs after the parse, so a syntax error before the zero byte is the one reported.
    refuseZeroByteAfterDocument(text);
    return value;
}

// The state lives in members, so a string, escape or number may be split between pieces. The
// current byte is counted before the limit is tested: with runLimit 3, a new shape given "abcd"
// with its quotes follows the quote, a and b, then returns 3 at c.
std::size_t JsonShape::feed(std::string_view piece, std::size_t runLimit) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (++run_ > runLimit) return i;
        if (inString_) {
            if (escape_) escape_ = false;
            else if (c == '\\') escape_ = true;
            else if (c == '"') inString_ = false;
            continue;
        }
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!first_ && !blank) first_ = c;
        const bool numberChar = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
        // A number starts only at a digit or minus, so the e in true starts none; -1.5e+3 is one
        // run counted from its minus.
        if (c == '"' || (numberChar && !inNumber_ && (c == '-' || (c >= '0' && c <= '9')))) run_ = 1;
        inNumber_ = numberChar && (inNumber_ || c == '-' || (c >= '0' && c <= '9'));
        switch (c) {
        case '"': inString_ = true; break;
        case '{': ++objects_; ++depth_; break;
        case '}': --objects_; --depth_; break;
        case '[': ++depth_; break;
        case ']': --depth_; break;
        case ',':
            // Depth 1 is directly inside the top array: in [{"a":1,"b":2},{ the first comma is at
            // depth 2, so element_ ends at 1.
            if (depth_ == 1 && first_ == '[') ++element_;
            break;
        default: break;
        }
    }
    return piece.size();
}

void throwNotAnObject(std::size_t index, const char* typeName) {
    throw ConversionException(
        QStringLiteral("JSON array element %1 is not an object (it is %2)").arg(index).arg(QLatin1String(typeName)));
}

// The visitor runs while parsing is still under way, so it may have received records before a
// failure is thrown. Objects that follow a non-object element are still handed to it.
void forEachJsonRecord(std::string_view text, const RecordVisitor& each) {
    using Event = Json::parse_event_t;
    bool topArray = false;
    std::size_t index = 0;
    const char* notAnObject = nullptr;  // the type of the first element that is not an object
    std::size_t notAnObjectAt = 0;
    bool visitorFailed = false;
    // Elements of the top array are handed on as each is complete and then
    // dropped, so the document built stays an empty array.
    const Json::parser_callback_t callback = [&](int depth, Event event, Json& parsed) {
        if (depth == 0) {
            if (event == Event::array_start) topArray = true;
            return true;
        }
        if (depth != 1 || !topArray) return true;
        // At the start of an object or array its content is still to be read; returning false
        // there would skip it unseen.
        if (event != Event::value && event != Event::object_end && event != Event::array_end) return true;
        if (parsed.is_object()) {
            try {
                each(parsed);
            } catch (...) {
                // The visitor may throw a Json exception of its own; the flag keeps the handlers
                // below from turning it into a FormatException.
                visitorFailed = true;
                throw;
            }
        } else if (!notAnObject) {
            notAnObject = parsed.type_name();
            notAnObjectAt = index;
        }
        ++index;
        // False makes the parser drop the element, so a visitor that moved from it does no harm.
        return false;
    };
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::parse_error& e) {
        if (visitorFailed) throw;
        JsonShape shape;
        // A position past the last byte means the input ran out. The comma operator feeds shape
        // before first() is read: [{"a":1 leaves an object open and gives kTruncatedJsonMessage,
        // [{"a":1} gives kUnclosedArrayMessage.
        if (e.byte > text.size() && (shape.feed(text), shape.first() == '['))
            throw FormatException(QString::fromUtf8(shape.objectOpen() ? kTruncatedJsonMessage : kUnclosedArrayMessage));
        throw FormatException(jsonErrorText(e.what()));
    } catch (const Json::exception& e) {
        if (visitorFailed) throw;
        throw FormatException(jsonErrorText(e.what()));
    }
    if (!doc.is_array()) throw FormatException(QStringLiteral("JSON input must be an array of objects."));
    if (notAnObject) throwNotAnObject(notAnObjectAt, notAnObject);
    refuseZeroByteAfterDocument(text);
}

std::vector<Json> readJsonRecords(std::string_view text) {
    std::vector<Json> records;
    forEachJsonRecord(text, [&](Json& record) { records.push_back(std::move(record)); });
    return records;
}

// Lines end at CR, LF or CRLF. Records before a failing line have already been passed on.
void forEachNdjsonRecord(std::string_view text, const RecordVisitor& each) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimWhiteSpace(text.substr(start, end - start));
        if (!line.empty()) {
            Json value = parseJson(line);
            if (!value.is_object())
                throw FormatException(QStringLiteral("NDJSON line is not a JSON object: ") + toQString(line));
            each(value);
        }
        if (end >= text.size()) break;
        // With a CRLF at end 7 start becomes 9; a lone CR or LF makes it 8.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

std::vector<Json> ndjsonRecordsFromBytes(std::string_view bytes) {
    const std::string text = decodeUtf8Lossy(bytes);
    std::vector<Json> records;
    forEachNdjsonRecord(text, [&](Json& record) { records.push_back(std::move(record)); });
    return records;
}

std::vector<Json> readNdjsonRecords(const QString& path) {
    std::vector<Json> records;
    forEachNdjsonRecord(readTextFileLossy(path), [&](Json& record) { records.push_back(std::move(record)); });
    return records;
}

// seen_ rejects repeats while names_ keeps the order. insert must copy name before it is moved.
// take() empties names_ but not seen_, so call it last: names already seen would not be listed
// again.
void RecordColumns::name(std::string name) {
    if (seen_.insert(name).second) names_.push_back(std::move(name));
}

void RecordColumns::add(const Json& record) {
    for (auto it = record.begin(); it != record.end(); ++it) {
        // {"a":{"b":1,"c":{"d":2}}} gives a.b and a.c; an empty inner object gives no name.
        if (flatten_ && it.value().is_object()) {
            for (auto inner = it.value().begin(); inner != it.value().end(); ++inner) name(it.key() + "." + inner.key());
        } else {
            name(it.key());
        }
    }
}

std::vector<std::string> collectJsonColumns(const std::vector<Json>& records) {
    RecordColumns names(true);
    for (const Json& record : records) names.add(record);
    return names.take();
}

std::vector<std::string> collectRecordKeys(const std::vector<Json>& records) {
    RecordColumns names(false);
    for (const Json& record : records) names.add(record);
    return names.take();
}

void appendJsonCellText(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: break;
    case Json::value_t::object:
    case Json::value_t::array: {
        JsonWriter writer(out, false);
        writer.value(value);
        break;
    }
    case Json::value_t::string: out += value.get_ref<const std::string&>(); break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: appendIntText(out, value.get<std::int64_t>()); break;
    // The parser uses this type for integers without a minus sign. The largest,
    // 18446744073709551615, has 20 digits and fits buf; to_chars writes no terminator, so r.ptr
    // marks the end.
    case Json::value_t::number_unsigned: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, value.get<std::uint64_t>());
        out.append(buf, r.ptr);
        break;
    }
    case Json::value_t::number_float: appendDoubleText(out, value.get<double>()); break;
    default: break;
    }
}

// A missing key and a null both give the empty text. For column "a.b" a key of exactly that name
// wins even when null; otherwise {"a":{"b":5}} gives 5.
std::string recordCellText(const Json& record, std::string_view column) {
    std::string out;
    if (!record.is_object()) return out;
    const std::string name(column);
    if (auto it = record.find(name); it != record.end()) {
        appendJsonCellText(out, *it);
        return out;
    }
    const std::size_t dot = column.find('.');
    if (dot == std::string_view::npos) return out;
    const auto outer = record.find(std::string(column.substr(0, dot)));
    if (outer == record.end() || !outer->is_object()) return out;
    std::string_view rest = column.substr(dot + 1);
    rest = rest.substr(0, rest.find('.'));  // parts after the second are not used
    if (auto inner = outer->find(std::string(rest)); inner != outer->end()) appendJsonCellText(out, *inner);
    return out;
}

}  // namespace fenwa
