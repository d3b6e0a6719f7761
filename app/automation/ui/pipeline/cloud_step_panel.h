#pragma once

// The set-up part of the Pipeline page's Cloud Upload card: pick a provider that has a verified
// profile, choose the file or folder to upload, edit the remote path, and react to the outcome.
// Every choice goes to CloudNotifier; the upload itself starts from the run bar.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "cloud/accounts/cloud_state.h"
#include "core/providers.h"

class QLineEdit;
class QVBoxLayout;

namespace fenwa {

// The providers, in their declared order, that have a profile with a verification time.
std::vector<CloudProviderType> verifiedProviders(const CloudState& state);
// The provider "Change" moves to: the one after the selected one, wrapping; the first when the
// selected one is not in the list.
std::optional<CloudProviderType> nextVerifiedProvider(const std::vector<CloudProviderType>& verified,
                                                      std::optional<CloudProviderType> selected);

// The pipeline uploads to one destination: the stored default cloud, which the run bar's picker
// shows. The Cloud Upload card, while idle, takes it as its provider (none clears the card).
void alignCloudCardWithDestination(ProviderContainer& container);
// A destination chosen on the run bar or the card: stored as the default (a failure to store is
// said over `context`) and taken by the card.
void chooseCloudDestination(ProviderContainer& container, QWidget* context, std::optional<CloudProviderType> provider);

class CloudStepPanel : public QWidget {
    Q_OBJECT
public:
    explicit CloudStepPanel(ProviderContainer& container, QWidget* parent = nullptr);
    QLineEdit* remotePathInput() const { return remotePath_; }
    // A dropped or picked path: the other two steps start over, then it becomes the source.
    void takeSource(const QString& path);

private:
    friend QCoro::Task<void> followOnceLoaded(ProviderContainer&, QPointer<CloudStepPanel>);
    // The card takes the destination whenever either side changes, once both have been loaded.
    void followDestination();
    struct Key {
        std::vector<CloudProviderType> verified;
        std::optional<CloudProviderType> provider;
        std::optional<QString> profileName;
        CloudUploadState status = CloudUploadState::idle;
        bool hasVerifiedProfile = false;
        std::optional<QString> source;
        bool folder = false;
        int fileCount = 0;
        bool counting = false;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const CloudState& state);
    void take(const CloudState& state);
    void rebuild(const CloudState& state);
    // Each builds its part inside `parent`.
    QWidget* stepBody(const CloudState& state, QWidget* parent);
    QWidget* providerRow(const CloudState& state, const std::vector<CloudProviderType>& verified, QWidget* parent);

    ProviderContainer& container_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    QLineEdit* remotePath_;
    QString lastRemotePath_;
    std::optional<Key> shown_;
    bool storesLoaded_ = false;
    bool followQueued_ = false;
};

}  // namespace fenwa
