#include "formats/json/json_records.h"

#include <charconv>
#include <unordered_set>

#include "core/errors.h"
#include "formats/utf8_text.h"

namespace fenwa {

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {  // syntax errors and number overflow
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view message = e.what();
        if (const auto close = message.find("] "); message.starts_with("[json.") && close != std::string_view::npos)
            message.remove_prefix(close + 2);
        throw FormatException(toQString(message));
    }
}

void throwNotAnObject(std::size_t index, const char* typeName) {
    throw ConversionException(
        QStringLiteral("JSON array element %1 is not an object (it is %2)").arg(index).arg(QLatin1String(typeName)));
}

std::vector<Json> readJsonRecords(std::string_view text) {
    Json doc = parseJson(text);
    if (!doc.is_array()) throw FormatException(QStringLiteral("JSON input must be an array of objects."));
    std::vector<Json> records;
    records.reserve(doc.size());
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (!doc[i].is_object()) throwNotAnObject(i, doc[i].type_name());
        records.push_back(std::move(doc[i]));
    }
    return records;
}

std::vector<Json> ndjsonRecordsFromBytes(std::string_view bytes) {
    const std::string text = decodeUtf8Lossy(bytes);
    std::vector<Json> records;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = trimWhiteSpace(std::string_view(text).substr(start, end - start));
        if (!line.empty()) {
            Json value = parseJson(line);
            if (!value.is_object())
                throw FormatException(QStringLiteral("NDJSON line is not a JSON object: ") + toQString(line));
            records.push_back(std::move(value));
        }
        if (end >= text.size()) break;
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return records;
}

std::vector<Json> readNdjsonRecords(const QString& path) {
    const QByteArray bytes = readFileBytes(path);
    return ndjsonRecordsFromBytes(view(bytes));
}

namespace {

class NameSet {
public:
    void add(std::string name) {
        if (seen_.insert(name).second) names_.push_back(std::move(name));
    }
    std::vector<std::string> take() { return std::move(names_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> names_;
};

}  // namespace

std::vector<std::string> collectJsonColumns(const std::vector<Json>& records) {
    NameSet names;
    for (const Json& record : records) {
        for (auto it = record.begin(); it != record.end(); ++it) {
            if (it.value().is_object()) {
                for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                    names.add(it.key() + "." + inner.key());
            } else {
                names.add(it.key());
            }
        }
    }
    return names.take();
}

std::vector<std::string> collectRecordKeys(const std::vector<Json>& records) {
    NameSet names;
    for (const Json& record : records)
        for (auto it = record.begin(); it != record.end(); ++it) names.add(it.key());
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
