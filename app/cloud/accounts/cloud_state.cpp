#include "cloud/accounts/cloud_state.h"

#include <algorithm>

namespace fenwa {

CloudState CloudState::copyWith(const Changes& c) const {
    CloudState s = *this;
    if (c.selectedProvider) s.selectedProvider = c.selectedProvider;
    if (c.sourcePath) s.sourcePath = c.sourcePath;
    if (c.remotePath) s.remotePath = *c.remotePath;
    if (c.status) s.status = *c.status;
    if (c.progress) s.progress = *c.progress;
    if (c.result) s.result = c.result;
    if (c.errorMessage) s.errorMessage = c.errorMessage;
    if (c.configuredProviders) s.configuredProviders = *c.configuredProviders;
    if (c.profilesByProvider) s.profilesByProvider = *c.profilesByProvider;
    if (c.selectedProfileId) s.selectedProfileId = c.selectedProfileId;
    if (c.selectedProfileName) s.selectedProfileName = c.selectedProfileName;
    if (c.sourceIsFolder) s.sourceIsFolder = *c.sourceIsFolder;
    if (c.fileCount) s.fileCount = *c.fileCount;
    if (c.filesDone) s.filesDone = *c.filesDone;
    if (c.countingFiles) s.countingFiles = *c.countingFiles;
    if (c.clearSource) {
        s.sourcePath.reset();
        s.sourceIsFolder = false;
        s.fileCount = 0;
        s.filesDone = 0;
        s.countingFiles = false;
    }
    if (c.clearResult) s.result.reset();
    if (c.clearError) s.errorMessage.reset();
    if (c.clearProfile) {
        s.selectedProfileId.reset();
        s.selectedProfileName.reset();
    }
    return s;
}

const std::vector<CloudProfile>& CloudState::profilesOf(CloudProviderType provider) const {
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
