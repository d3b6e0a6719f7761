#pragma once

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "cloud/accounts/cloud_profile.h"
#include "cloud/transport/upload_progress.h"
#include "core/state_fields.h"
#include "model/enums.h"

namespace fenwa {

// The cloud feature's one state: selection, what is uploaded and how far, and every provider's
// profiles as last read from the credential store.
// clearSource: sourcePath none, not a folder, both counters 0, not counting; clearProfile:
// selectedProfileId and selectedProfileName none.
#define FENWA_CLOUD_STATE_FIELDS(F, C, J, K) \
    F(std::optional<CloudProviderType>, selectedProvider) \
    C(std::optional<QString>, sourcePath, clearSource) /* the local file or folder to upload */ \
    F(QString, remotePath) /* remote path or prefix typed by the user */ \
    F(CloudUploadState, status, CloudUploadState::idle) \
    F(double, progress, 0.0) \
    C(std::optional<UploadResult>, result, clearResult) \
    C(std::optional<QString>, errorMessage, clearError) \
    F(std::set<CloudProviderType>, configuredProviders) /* providers with at least one profile */ \
    F(ProfilesByProvider, profilesByProvider) /* in store order */ \
    C(std::optional<QString>, selectedProfileId, clearProfile) \
    J(std::optional<QString>, selectedProfileName, clearProfile) \
    J(bool, sourceIsFolder, clearSource, false) \
    J(int, fileCount, clearSource, 0) /* files of a folder source */ \
    J(int, filesDone, clearSource, 0) /* files of a folder already uploaded */ \
    J(bool, countingFiles, clearSource, false) /* a folder source's files are being counted (fileCount not known yet) */
struct CloudState {
    FENWA_STATE_FIELDS(CloudState, FENWA_CLOUD_STATE_FIELDS)

    // The provider's profiles, empty when none were read.
    const std::vector<CloudProfile>& profilesOf(CloudProviderType provider) const;
    // Whether the selected provider has a profile with a verification time.
    bool hasVerifiedProfile() const;
};

}  // namespace fenwa
