#pragma once

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "cloud/accounts/cloud_profile.h"
#include "cloud/transport/upload_progress.h"
#include "model/enums.h"

namespace fenwa {

// The cloud feature's one state: selection, what is uploaded and how far, and every provider's
// profiles as last read from the credential store.
struct CloudState {
    std::optional<CloudProviderType> selectedProvider;
    std::optional<QString> sourcePath;  // the local file or folder to upload
    QString remotePath;                 // remote path or prefix typed by the user
    CloudUploadState status = CloudUploadState::idle;
    double progress = 0.0;
    std::optional<UploadResult> result;
    std::optional<QString> errorMessage;
    std::set<CloudProviderType> configuredProviders;  // providers with at least one profile
    std::map<CloudProviderType, std::vector<CloudProfile>> profilesByProvider;  // in store order
    std::optional<QString> selectedProfileId;
    std::optional<QString> selectedProfileName;
    bool sourceIsFolder = false;
    int fileCount = 0;  // files of a folder source
    int filesDone = 0;  // files of a folder already uploaded
    bool countingFiles = false;  // a folder source's files are being counted (fileCount not known yet)

    struct Changes {
        std::optional<CloudProviderType> selectedProvider = std::nullopt;
        std::optional<QString> sourcePath = std::nullopt;
        std::optional<QString> remotePath = std::nullopt;
        std::optional<CloudUploadState> status = std::nullopt;
        std::optional<double> progress = std::nullopt;
        std::optional<UploadResult> result = std::nullopt;
        std::optional<QString> errorMessage = std::nullopt;
        std::optional<std::set<CloudProviderType>> configuredProviders = std::nullopt;
        std::optional<std::map<CloudProviderType, std::vector<CloudProfile>>> profilesByProvider = std::nullopt;
        std::optional<QString> selectedProfileId = std::nullopt;
        std::optional<QString> selectedProfileName = std::nullopt;
        std::optional<bool> sourceIsFolder = std::nullopt;
        std::optional<int> fileCount = std::nullopt;
        std::optional<int> filesDone = std::nullopt;
        std::optional<bool> countingFiles = std::nullopt;
        bool clearSource = false;  // sourcePath none, not a folder, both counters 0, not counting
        bool clearResult = false;
        bool clearError = false;
        bool clearProfile = false;  // selectedProfileId and selectedProfileName none
    };
    // Fields given replace the current ones; a set flag wins over a value for the same field.
    CloudState copyWith(const Changes& changes) const;

    // The provider's profiles, empty when none were read.
    const std::vector<CloudProfile>& profilesOf(CloudProviderType provider) const;
    // Whether the selected provider has a profile with a verification time.
    bool hasVerifiedProfile() const;
};

}  // namespace fenwa
