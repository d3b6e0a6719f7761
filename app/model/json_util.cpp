/*
 * Parses and writes JSON, reads typed members and formats microsecond times as ISO texts. The
 * typed readers go through member(), which makes an absent key look like null, and each then
 * decides what null means: an error, none or a fallback. Parse errors and wrong types both surface
 * as Exception.
 */
#include "model/json_util.h"

#include <QDateTime>

#include "core/errors.h"
#include "core/time.h"

namespace fenwa {

Json parseJson(const QByteArray& data) {
    try {
        return Json::parse(data.constBegin(), data.constEnd());
    } catch (const Json::exception& e) {
        // Translates the library's exception, so callers need not know its type.
        throw Exception(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

QByteArray compactJson(const Json& value) {
    // Invalid UTF-8 in a text is replaced with U+FFFD; the library's default handler would throw
    // instead.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray indentedJson(const Json& value) {
    return QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

namespace {
QString isoText(qint64 micros, Qt::TimeSpec spec) {
    // Rounds down, also for times before 1970, so that the rest stays within 0 to 999. For -1 this
    // gives ms = -1 and rest = 999; plain division would give 0 and -1.
    const qint64 ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const int rest = int(micros - ms * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(ms, spec).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padding keeps the place value: a rest of 7 is appended as "007".
    if (rest != 0) text += QString::number(rest).rightJustified(3, QLatin1Char('0'));
    return text;
}
}  // namespace

QString isoLocalText(qint64 micros) { return isoText(micros, Qt::LocalTime); }
QString isoUtcText(qint64 micros) { return isoText(micros, Qt::UTC) + QLatin1Char('Z'); }

const Json& member(const Json& object, const char* key) {
    // Static, so the reference returned for an absent key stays valid. A found member is a
    // reference into the object and lives only as long as that does.
    static const Json null;
    if (!object.is_object()) throw Exception(QStringLiteral("Expected an object"));
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

namespace {
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw Exception(QStringLiteral("\"%1\" must be %2").arg(QString::fromLatin1(key), QString::fromLatin1(expected)));
}
}  // namespace

QString requiredText(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (!v.is_string()) wrongType(key, "a text");
    return fromStd(v.get<std::string>());
}

std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json& v = member(object, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) wrongType(key, "a text or null");
    return fromStd(v.get<std::string>());
}

qint64 requiredDate(const Json& object, const char* key) {
    const QString text = requiredText(object, key);
    const auto micros = parseIsoMicros(text);
    if (!micros) throw Exception(QStringLiteral("Invalid date format: ") + text);
    return *micros;
}

void throwNotArrayOfObjects() { throw Exception(QStringLiteral("Expected a JSON array of objects")); }

bool boolOr(const Json& object, const char* key, bool fallback) {
    // Null and absent both give the fallback, but a wrong type such as the text "true" throws.
    const Json& v = member(object, key);
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) wrongType(key, "a bool");
    return v.get<bool>();
}

}  // namespace fenwa
