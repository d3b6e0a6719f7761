#pragma once

// JSON with fixed key order for the stored files, and the date-time texts they hold.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"

namespace fenwa {

inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }
inline Json jsonText(const QString& s) { return Json(toStd(s)); }
inline Json jsonTextOrNull(const std::optional<QString>& s) { return s ? jsonText(*s) : Json(nullptr); }

// Parses UTF-8 JSON; throws Exception with the parser's message.
Json parseJson(const QByteArray& data);
// Compact text (no white space) or indented by two spaces per level, as UTF-8.
QByteArray compactJson(const Json& value);
QByteArray indentedJson(const Json& value);

// Local date-time without zone: "YYYY-MM-DDTHH:MM:SS.mmm", plus three microsecond digits when not zero.
QString isoLocalText(qint64 micros);
// The same in UTC, followed by "Z".
QString isoUtcText(qint64 micros);

// Member readers that throw Exception naming the key when the value has another type.
// The member of `object` (which must be an object), or null when it is absent.
const Json& member(const Json& object, const char* key);
QString requiredText(const Json& object, const char* key);
std::optional<QString> optionalText(const Json& object, const char* key);
qint64 requiredDate(const Json& object, const char* key);
bool boolOr(const Json& object, const char* key, bool fallback);

[[noreturn]] void throwNotArrayOfObjects();

// A JSON array whose elements are objects, each read with T::fromJson; any bad element throws.
template <class T>
std::vector<T> parseObjectArray(const QByteArray& data) {
    const Json array = parseJson(data);
    if (!array.is_array()) throwNotArrayOfObjects();
    std::vector<T> list;
    list.reserve(array.size());
    for (const Json& element : array) {
        if (!element.is_object()) throwNotArrayOfObjects();
        list.push_back(T::fromJson(element));
    }
    return list;
}
template <class T>
Json toJsonArray(const std::vector<T>& list) {
    Json array = Json::array();
    for (const auto& item : list) array.push_back(item.toJson());
    return array;
}

// A check for writeFileWhole: the existing file is kept aside unless parse accepts it.
template <class Parse>
std::function<bool(const QByteArray&)> acceptedBy(Parse parse) {
    return [parse](const QByteArray& data) {
        try {
            parse(data);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
}

}  // namespace fenwa
