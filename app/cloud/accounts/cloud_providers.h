#pragma once

// The provider table: one row per CloudProviderType, in its declared order, with everything the
// application knows about a provider besides its uploader's own folder. A new provider is a value
// of CloudProviderType (its name is its storage key) and one row here.

#include <QString>

#include <memory>
#include <vector>

#include "cloud/accounts/credential_field.h"
#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/providers/sftp/host_key_prompt.h"
#include "model/enums.h"

namespace fenwa {

// What a builder may need besides the values.
struct UploaderOptions {
    // Asked about a server seen for the first time; only connection tests give one, so uploads
    // refuse unknown servers.
    std::shared_ptr<HostKeyPrompt> hostKeyPrompt;
};

// Builds a ready uploader from a credential map; throws the provider's sentence when a value is
// missing or wrong.
using UploaderBuilder = std::shared_ptr<CloudUploader> (*)(const CredentialMap& credentials, const UploaderOptions& options);

struct CloudProviderInfo {
    CloudProviderType type;
    QString label;                   // shown on cards, in selects, titles and messages
    QString shortName;               // on narrow tags ("S3", "AZ")
    std::vector<CredentialField> fields;
    UploaderBuilder build;
    QString notConfiguredMessage;    // the loader's failure when the provider has no profile

    // "s3", "gcs", ...: the value's name, used in store and preference keys.
    QString storageKey() const { return fenwa::storageKey(type); }
};

// Every row, in CloudProviderType order.
const std::vector<CloudProviderInfo>& cloudProviders();
const CloudProviderInfo& cloudProvider(CloudProviderType type);

QString label(CloudProviderType type);
// The provider's credential inputs in form order (a new list on every call).
std::vector<CredentialField> credentialFieldsFor(CloudProviderType type);
// The provider's uploader built from unsaved values; the store is not touched.
std::shared_ptr<CloudUploader> uploaderForCredentials(CloudProviderType type, const CredentialMap& credentials,
                                                      const UploaderOptions& options = {});

}  // namespace fenwa
