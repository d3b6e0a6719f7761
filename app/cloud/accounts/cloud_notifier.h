#pragma once

// The cloud feature's state for the whole application: the selected provider and profile, the
// upload source and its progress, and every provider's profiles as last read from the store.

#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

#include "cloud/accounts/cloud_state.h"
#include "cloud/credential_map.h"
#include "core/providers.h"

namespace fenwa {

class CredentialManager;
struct UploaderOptions;

// Profiles come from credentialManagerProvider; every change made through here ends with a reload
// of that provider's list, so the state matches the store afterwards.
class CloudNotifier : public Notifier<CloudState> {
public:
    // Every provider's profiles in provider order, then the remembered selection. Started by build().
    QCoro::Task<void> initialLoad();
    // Resolves with true once the initial load has ended (at once when it has), or with false when
    // the notifier is destroyed first.
    QCoro::Task<bool> loaded();
    QCoro::Task<void> loadAllProfiles();
    QCoro::Task<void> restoreSelection();
    // Reads one provider's list into the state; a selected profile of it follows the list (a new
    // name, or the default profile when it is gone).
    QCoro::Task<void> refreshProvider(CloudProviderType provider);

    // Store changes; a failure of the store reaches the caller and the refresh is skipped.
    QCoro::Task<void> addProfileAndRefresh(CloudProviderType provider, QString name, CredentialMap creds, bool tested);
    QCoro::Task<void> updateProfileAndRefresh(CloudProviderType provider, CloudProfile profile, bool tested);
    QCoro::Task<void> setDefaultAndRefresh(CloudProviderType provider, QString id);
    // Deletes, refreshes, and when the deleted profile was selected selects the default (or first) one.
    QCoro::Task<void> deleteProfileAndRefresh(CloudProviderType provider, QString id);
    QCoro::Task<void> disconnectProvider(CloudProviderType provider);

    // Connection test of a stored profile, marked verified on success. None on success, else the
    // sentence to show; never fails, never changes the upload status.
    QCoro::Task<std::optional<QString>> testProfile(CloudProviderType provider, QString id);
    // Connection test of unsaved values: status testing while it runs, unless an upload runs.
    QCoro::Task<std::optional<QString>> testCredentials(CloudProviderType provider, CredentialMap creds);

    // Selects the provider with its remembered profile, else its default, else its first one,
    // and remembers the provider for the next start.
    void selectProvider(CloudProviderType provider);
    // Makes the file or folder the upload source; its last name component becomes the remote path.
    // A folder's files are counted on a worker: countingFiles until the count is published.
    void setSource(const QString& path);
    void setRemotePath(const QString& remotePath);
    // Status idle and the error cleared; source, remote path and counters kept.
    void clearUploadError();
    // Back to no source, remote path "", progress 0, idle, no result or error; the selection stays.
    void resetUpload();
    // The initial state, with the profiles read from the store kept.
    void resetAll();

    // Uploads the source (file or folder) to the selected provider and profile through
    // uploaderFactoryProvider: status uploading, then done with the result or error with the
    // sentence. Returns at once without a source or a provider, or while an upload runs. A profile
    // that uploaded is marked verified; a failure of that bookkeeping is logged and keeps done.
    // resetUpload, resetAll and setSource make a running step stale: it ends without publishing.
    QCoro::Task<void> runUploadStep();

    // Progress of the running upload step.
    void onUploadProgress(double fraction);
    // Files of a folder upload done so far.
    void onUploadFileCount(int done, int count);

    // Stores the provider as the one last used; failures are ignored.
    QCoro::Task<void> rememberLastCloudProvider(CloudProviderType provider);

    ~CloudNotifier() override;

protected:
    CloudState build() override;

private:
    std::shared_ptr<CredentialManager> manager();
    QCoro::Task<void> countSourceFiles(QString folder);
    // Connection tests may ask about a server seen for the first time.
    UploaderOptions testOptions();

    int testsRunning_ = 0;  // connection tests of unsaved values that hold the testing status
    RunCounter uploads_;    // the upload step whose progress and outcome the state shows
    RunCounter runs_;       // joined only: loads, store changes and tests go stale with the notifier

    std::map<CloudProviderType, QString> lastProfileIdByProvider_;
    RunCounter sourceCounts_;  // the folder count of the current source; only it is published
    std::unique_ptr<OnceGate> loaded_;
};

inline const NotifierProvider<CloudNotifier> cloudNotifierProvider("cloud");

}  // namespace fenwa
