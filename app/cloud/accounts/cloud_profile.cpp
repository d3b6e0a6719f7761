/*
 * Converts profiles to and from the JSON they are stored as and makes ids for new ones. toJson and
 * fromJson use the same member names, so a change to one needs the same change in the other.
 */
#include "cloud/accounts/cloud_profile.h"

#include <QDateTime>
#include <QRandomGenerator>

#include "core/errors.h"
#include "core/time.h"
#include "model/json_util.h"

namespace fenwa {

namespace {

// Text form of a stored value: texts as they are, anything else as its JSON text.
QString valueText(const Json& value) {
    if (value.is_string()) return fromStd(value.get<std::string>());
    // dump() would put quotes around a text, hence the case above. A port stored as the number 22
    // is read as "22".
    return fromStd(value.dump());
}

std::optional<QString> textMember(const Json& object, const char* key) {
    const Json& value = member(object, key);
    // Only a null counts as none; an empty text is returned as it is, so a stored name of "" does
    // not become "Default".
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) throw Exception(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return fromStd(value.get<std::string>());
}

}  // namespace

Json CloudProfile::toJson() const {
    Json credentials = Json::object();
    for (auto it = creds.cbegin(); it != creds.cend(); ++it) credentials[toStd(it.key())] = toStd(it.value());
    Json o = Json::object();
    o["id"] = toStd(id);
    o["name"] = toStd(name);
    o["isDefault"] = isDefault;
    o["creds"] = std::move(credentials);
    if (verifiedAt) o["verifiedAt"] = toStd(isoLocalText(*verifiedAt));
    return o;
}

CloudProfile CloudProfile::fromJson(const Json& o) {
    if (!o.is_object()) throw Exception(QStringLiteral("A profile is not an object"));
    CloudProfile p;
    p.id = textMember(o, "id").value_or(QString());
    p.name = textMember(o, "name").value_or(QStringLiteral("Default"));
    const Json& isDefault = member(o, "isDefault");
    if (!isDefault.is_null()) {
        if (!isDefault.is_boolean()) throw Exception(QStringLiteral("\"isDefault\" is not true or false"));
        p.isDefault = isDefault.get<bool>();
    }
    const Json& creds = member(o, "creds");
    if (!creds.is_null()) {
        if (!creds.is_object()) throw Exception(QStringLiteral("\"creds\" is not an object"));
        for (auto it = creds.begin(); it != creds.end(); ++it) p.creds.insert(fromStd(it.key()), valueText(it.value()));
    }
    if (const auto verified = textMember(o, "verifiedAt")) p.verifiedAt = parseIsoMicros(*verified);
    return p;
}

QString newProfileId() {
    // The random part makes equal ids unlikely for profiles added within the same millisecond; the
    // id is not compared with those already listed.
    return QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') +
           QString::number(QRandomGenerator::global()->bounded(9999));
}

}  // namespace fenwa
