#pragma once

// The provider table: one row per CloudProviderType, in its declared order, with everything the
// application knows about a provider besides its uploader's own folder. A new provider is a value
// of CloudProviderType (its name is its storage key) and one row here; the screens, the runs and
// the factories read the row and never branch on the provider.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

#include "cloud/accounts/credential_field.h"
#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/providers/sftp/host_key_prompt.h"
#include "model/enums.h"

namespace fenwa {

class UrlLauncher;

// What a builder may need besides the values.
struct UploaderOptions {
    // Asked about a server seen for the first time; only connection tests give one, so uploads
    // refuse unknown servers.
    std::shared_ptr<HostKeyPrompt> hostKeyPrompt;
};

// Builds a ready uploader from a credential map; throws the provider's sentence when a value is
// missing or wrong.
using UploaderBuilder = std::shared_ptr<CloudUploader> (*)(const CredentialMap& credentials, const UploaderOptions& options);

// The field whose value the credentials can list (a bucket, a container): the profile editor puts a
// browse button beside it.
struct BrowseTarget {
    QString key;            // the field it fills
    QStringList readyKeys;  // inputs that, trimmed, must not be empty
    QString readyTip;
    QString notReadyTip;
    QString noun;           // "bucket", "container"
    QString nothingFound;   // the result when the listing is empty
    // The names the values reach, in the answer's order; throws the sentence of a failure.
    QCoro::Task<QStringList> (*list)(CredentialMap values) = nullptr;
    // After a pick, another field filled from a lookup on the chosen name (S3's region); none when
    // the lookup does not apply or failed, which leaves the field as typed.
    QString followUpKey{};
    QCoro::Task<std::optional<QString>> (*followUp)(CredentialMap values, QString chosen) = nullptr;
};

// A provider whose profile is made by signing in through the browser (Google Drive): the editor
// shows a connect card, and the runs that cannot ask the user (batches, watch folders) refuse it.
struct InteractiveSignIn {
    QStringList keys;       // the sign-in values a profile holds besides its fields
    QString connectedKey;   // the profile counts as connected while this value is not empty
    QString accountKey;     // the account shown once connected
    QString connectLabel;   // the connect button
    QString connectedLabel; // the card when the account is not known
    QString saveRefusal;    // a save before signing in
    QString unattendedRefusal;  // a batch or watch folder that names the provider
    // Signs in through the user's browser; the values of `keys`.
    QCoro::Task<CredentialMap> (*signIn)(UrlLauncher& launcher) = nullptr;
};

struct CloudProviderInfo {
    CloudProviderType type;
    QString label;                   // shown on cards, in selects, titles and messages
    QString shortName;               // on narrow tags ("S3", "AZ")
    std::vector<CredentialField> fields;
    UploaderBuilder build = nullptr;
    QString notConfiguredMessage;    // the loader's failure when the provider has no profile
    std::optional<BrowseTarget> browse{};
    std::optional<InteractiveSignIn> signIn{};
    bool folderUploads = true;       // the pipeline uploads a folder file by file
    QString accessPolicy{};          // the rights the credentials need, shown by the setup guide

    // "s3", "gcs", ...: the value's name, used in store and preference keys.
    QString storageKey() const { return fenwa::storageKey(type); }
    // The provider can run only where the user can answer its sign-in (not in batches).
    bool needsInteractiveSignIn() const { return signIn.has_value(); }
    // The sentence under a field whose value cannot be used; none for a usable value.
    std::optional<QString> fieldProblem(const QString& key, const QString& value) const;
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
// The sentence of a folder upload to a provider that takes files only.
QString folderUploadRefusal(CloudProviderType type);

}  // namespace fenwa
