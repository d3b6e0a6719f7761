#pragma once

// Credential profiles in the operating system's secure store: one JSON list per provider under
// "fenwa_profiles_<key>", at most five profiles each. Values never leave the store except as the
// profiles handed to the caller; nothing is ever written anywhere else (no file, no log).
//
// Every change (read the list, change it, write it) runs whole on one chain, one after another,
// so two changes started together never lose each other. Credentials written by earlier versions
// ("fenwa_cred_<key>" entries and the file "fenwa_creds.json") are moved into the store once.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/accounts/cloud_profile.h"
#include "cloud/credential_map.h"
#include "core/platform/platform_clients.h"
#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

class SecureStorage;
class OnceGate;

// The one sentence of every operation when no secure store answers.
extern const QString kNoSecureStoreMessage;

// Held in a std::shared_ptr: a running operation keeps its manager alive.
class CredentialManager : public std::enable_shared_from_this<CredentialManager> {
public:
    static constexpr int kMaxProfilesPerProvider = 5;
    static constexpr const char* kLegacyFileName = "fenwa_creds.json";

    // `storage` none: every operation fails with kNoSecureStoreMessage. `legacyFolder` empty: the
    // application-support folder.
    explicit CredentialManager(SecureStorage* storage = nullptr, QString legacyFolder = {});
    ~CredentialManager();
    CredentialManager(const CredentialManager&) = delete;
    CredentialManager& operator=(const CredentialManager&) = delete;

    static QString profilesKey(CloudProviderType provider);
    static QString legacyCredentialKey(CloudProviderType provider);

    // The provider's profiles in stored order; fails only when the store fails a read.
    QCoro::Task<std::vector<CloudProfile>> loadProfiles(CloudProviderType provider);
    // The creds of the profile with that id, else of the default, else of the first; none without profiles.
    QCoro::Task<std::optional<CredentialMap>> credentialsFor(CloudProviderType provider, std::optional<QString> id);

    QCoro::Task<CloudProfile> addProfile(CloudProviderType provider, QString name, CredentialMap creds, bool tested);
    QCoro::Task<void> updateProfile(CloudProviderType provider, CloudProfile profile, bool tested);
    QCoro::Task<void> deleteProfile(CloudProviderType provider, QString id);
    QCoro::Task<void> setDefaultProfile(CloudProviderType provider, QString id);
    QCoro::Task<void> markVerified(CloudProviderType provider, QString id);
    QCoro::Task<void> deleteAllProfiles(CloudProviderType provider);

    // Moves the older entries and file into the store, once per manager (that is, per process).
    QCoro::Task<void> ensureMigrated();

private:
    struct Turn;
    using Edit = std::function<std::optional<std::vector<CloudProfile>>(std::vector<CloudProfile>)>;

    SecureStorage& storage() const;
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<void> remove(QString key);

    // Waits for the previous change on the chain; the change is over when the Turn goes.
    QCoro::Task<std::unique_ptr<Turn>> takeTurn();
    // Reads the list; an older entry is converted in place (the caller holds the chain).
    QCoro::Task<std::vector<CloudProfile>> readProfiles(CloudProviderType provider, bool onChain);
    // One whole change on the chain: edit gives the list to store, or none to store nothing.
    QCoro::Task<void> change(CloudProviderType provider, Edit edit);
    QCoro::Task<void> writeProfiles(CloudProviderType provider, std::vector<CloudProfile> list);
    QCoro::Task<void> runMigration();

    SecureStorage* storage_;
    QString legacyFolder_;
    TurnChain chain_;  // one change at a time, in call order
    std::shared_ptr<OnceGate> migrated_;   // opens when the migration has run
    bool migrationStarted_ = false;
    std::optional<QCoro::Task<void>> migration_;
};

inline const Provider<std::shared_ptr<CredentialManager>> credentialManagerProvider(
    "credentialManager",
    [](Ref& ref) { return std::make_shared<CredentialManager>(ref.read(platformClientsProvider).secureStorage); });

}  // namespace fenwa
