#pragma once

// The cloud feature's state for the whole application: the selected provider and profile, the
// upload source and its progress, and every provider's profiles as last read from the store.

#include <QFileInfo>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>

#include "cloud/accounts/cloud_state.h"
#include "core/providers.h"

namespace fenwa {

// Whether a file found under a folder source is uploaded: not hidden ("." first), not under
// "/__MACOSX/".
bool isUploadableFolderEntry(const QFileInfo& file);
// Files under the folder (links not followed) that isUploadableFolderEntry accepts, in listing order.
QStringList uploadableFolderFiles(const QString& folder);

class CloudNotifier : public Notifier<CloudState> {
public:
    // Selects the provider with its remembered profile, else its default, else its first one,
    // and remembers the provider for the next start.
    void selectProvider(CloudProviderType provider);
    // Makes the file or folder the upload source; its last name component becomes the remote path.
    void setSource(const QString& path);
    void setRemotePath(const QString& remotePath);
    // Status idle and the error cleared; source, remote path and counters kept.
    void clearUploadError();
    // Back to no source, remote path "", progress 0, idle, no result or error; the selection stays.
    void resetUpload();
    // The initial state, with the profiles read from the store kept.
    void resetAll();

    // Progress of the running upload step.
    void onUploadProgress(double fraction);
    // Files of a folder upload done so far.
    void onUploadFileCount(int done, int count);

    // Stores the provider as the one last used; failures are ignored.
    QCoro::Task<void> rememberLastCloudProvider(CloudProviderType provider);

protected:
    CloudState build() override { return {}; }

private:
    void publish(const CloudState::Changes& changes) { setState(state().copyWith(changes)); }

    std::map<CloudProviderType, QString> lastProfileIdByProvider_;
};

inline const NotifierProvider<CloudNotifier> cloudNotifierProvider("cloud");

}  // namespace fenwa
