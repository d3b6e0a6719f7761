#pragma once

// Where the batch's uploads go: the provider, the verified profile when there is a choice, and
// the remote folder. Every change goes to its callback as a new configuration.

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

#include "cloud/accounts/cloud_state.h"
#include "model/pipeline_config.h"
#include "widgets/searchable_select.h"

class QLineEdit;

namespace fenwa {

// Providers a batch may upload to: those with a verified profile that need no interactive sign-in
// (not Google Drive), in declaration order.
QList<CloudProviderType> offeredBatchProviders(const CloudState& cloud);

// The provider's verified profiles, in store order.
std::vector<CloudProfile> verifiedProfilesOf(const CloudState& cloud, CloudProviderType provider);

// The configuration after choosing a provider: its default profile, else its first one; the
// profile stays when the provider has none.
PipelineConfig withBatchProvider(const PipelineConfig& config, CloudProviderType provider, const CloudState& cloud);

// The verified profile a configuration naming a profile the provider no longer verifies should
// use; none when the named one is verified, or nothing is to be changed.
std::optional<QString> replacementBatchProfile(const PipelineConfig& config, const CloudState& cloud);

class CloudDestinationPanel : public QWidget {
    Q_OBJECT
public:
    CloudDestinationPanel(PipelineConfig config, QList<CloudProviderType> offered, const CloudState& cloud,
                          std::function<void(PipelineConfig)> onChange, QWidget* parent = nullptr);
    SearchableSelect<CloudProviderType>* providerSelect() const { return provider_; }
    // Present only when the provider has more than one verified profile.
    SearchableSelect<QString>* profileSelect() const { return profile_; }
    QLineEdit* remoteFolder() const { return folder_; }

private:
    PipelineConfig config_;
    std::function<void(PipelineConfig)> onChange_;
    SearchableSelect<CloudProviderType>* provider_;
    SearchableSelect<QString>* profile_ = nullptr;
    QLineEdit* folder_;
};

}  // namespace fenwa
