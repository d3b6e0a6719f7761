#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

#include "cloud/credential_map.h"
#include "core/json.h"
#include "core/state_fields.h"
#include "model/enums.h"

namespace fenwa {

// A named set of credential values for one provider, kept in the secure store. A field given as
// none keeps its value; the id always stays.
#define FENWA_CLOUD_PROFILE_FIELDS(F, C, J, K) \
    K(QString, id) /* unique within the provider's list */ \
    F(QString, name) \
    F(bool, isDefault, false) \
    F(CredentialMap, creds) /* keyed by the provider's credential field keys */ \
    F(std::optional<qint64>, verifiedAt) /* local time of the last successful test or upload (µs since epoch) */
struct CloudProfile {
    FENWA_STATE_FIELDS(CloudProfile, FENWA_CLOUD_PROFILE_FIELDS)

    // {"id", "name", "isDefault", "creds", "verifiedAt" (left out when none)}.
    Json toJson() const;
    // Missing or null members read as "", "Default", false, {} and none; a value of the wrong
    // kind throws Exception.
    static CloudProfile fromJson(const Json& object);

    bool operator==(const CloudProfile&) const = default;
};

// Every provider's profiles, each list in store order.
using ProfilesByProvider = std::map<CloudProviderType, std::vector<CloudProfile>>;

// Milliseconds since the epoch, "_", and a number from 0 to 9998, e.g. "1736940611052_4817".
QString newProfileId();

}  // namespace fenwa
