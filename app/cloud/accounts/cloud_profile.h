#pragma once

#include <QString>

#include <optional>

#include "cloud/credential_map.h"
#include "core/json.h"

namespace fenwa {

// A named set of credential values for one provider, kept in the secure store.
struct CloudProfile {
    QString id;  // unique within the provider's list
    QString name;
    bool isDefault = false;
    CredentialMap creds;               // keyed by the provider's credential field keys
    std::optional<qint64> verifiedAt;  // local time of the last successful test or upload (µs since epoch)

    struct Changes {  // a field given as none keeps its value; the id always stays
        std::optional<QString> name = std::nullopt;
        std::optional<bool> isDefault = std::nullopt;
        std::optional<CredentialMap> creds = std::nullopt;
        std::optional<qint64> verifiedAt = std::nullopt;
    };
    CloudProfile copyWith(const Changes& changes) const;

    // {"id", "name", "isDefault", "creds", "verifiedAt" (left out when none)}.
    Json toJson() const;
    // Missing or null members read as "", "Default", false, {} and none; a value of the wrong
    // kind throws Exception.
    static CloudProfile fromJson(const Json& object);

    bool operator==(const CloudProfile&) const = default;
};

// Milliseconds since the epoch, "_", and a number from 0 to 9998, e.g. "1736940611052_4817".
QString newProfileId();

}  // namespace fenwa
