/*
 * Answers questions about a state's profiles from its own map, without touching the credential
 * store.
 */
#include "cloud/accounts/cloud_state.h"

#include <algorithm>

namespace fenwa {

const std::vector<CloudProfile>& CloudState::profilesOf(CloudProviderType provider) const {
    // Shared and static, so the reference returned for a provider with no entry stays valid after
    // the call.
    static const std::vector<CloudProfile> none;
    const auto it = profilesByProvider.find(provider);
    return it == profilesByProvider.end() ? none : it->second;
}

bool CloudState::hasVerifiedProfile() const {
    if (!selectedProvider) return false;
    const auto& profiles = profilesOf(*selectedProvider);
    return std::any_of(profiles.begin(), profiles.end(), [](const CloudProfile& p) { return p.verifiedAt.has_value(); });
}

}  // namespace fenwa
