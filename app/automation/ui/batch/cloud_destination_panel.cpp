/*
 * Works out which providers and profiles a batch can upload to and lets the user edit that part of
 * a configuration. The free functions read the account state and return copies, so they can be
 * used without a panel. The panel keeps its own configuration, but only the folder text is written
 * back to it; a provider or profile choice goes out through the callback and shows in a panel
 * built from the result. If the named profile is no longer verified, the panel sends a replacement
 * by itself in a later turn.
 */
#include "automation/ui/batch/cloud_destination_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>

#include "cloud/accounts/cloud_providers.h"
#include "core/later_turn.h"
#include "theme/app_theme.h"
#include "widgets/screen_parts.h"

namespace fenwa {

QList<CloudProviderType> offeredBatchProviders(const CloudState& cloud) {
    QList<CloudProviderType> out;
    for (CloudProviderType p : allValues<CloudProviderType>())
        if (!cloudProvider(p).needsInteractiveSignIn() && !verifiedProfilesOf(cloud, p).empty()) out << p;
    return out;
}

// A profile counts as verified when verifiedAt is set; how long ago that was plays no part.
std::vector<CloudProfile> verifiedProfilesOf(const CloudState& cloud, CloudProviderType provider) {
    std::vector<CloudProfile> out;
    for (const CloudProfile& p : cloud.profilesOf(provider))
        if (p.verifiedAt) out.push_back(p);
    return out;
}

namespace {

// The default one of the profiles, else the first; none for an empty list.
std::optional<QString> preferredProfile(const std::vector<CloudProfile>& profiles) {
    // Guards front() below. If several profiles are marked as default, the first one wins.
    if (profiles.empty()) return std::nullopt;
    const auto d = std::find_if(profiles.begin(), profiles.end(), [](const CloudProfile& p) { return p.isDefault; });
    return d != profiles.end() ? d->id : profiles.front().id;
}

}  // namespace

// Chooses among all the provider's profiles, not only the verified ones. With A as the unverified
// default and B verified, the result names A, and the next panel built from it swaps in B through
// replacementBatchProfile().
PipelineConfig withBatchProvider(const PipelineConfig& config, CloudProviderType provider, const CloudState& cloud) {
    PipelineConfig next = config.copyWith({.cloudProviderType = provider});
    if (const auto id = preferredProfile(cloud.profilesOf(provider))) next.cloudProfileId = *id;
    return next;
}

std::optional<QString> replacementBatchProfile(const PipelineConfig& config, const CloudState& cloud) {
    if (!config.cloudProviderType || !config.cloudProfileId) return std::nullopt;
    const std::vector<CloudProfile> verified = verifiedProfilesOf(cloud, *config.cloudProviderType);
    // With nothing verified there is nothing better to offer, so the configuration keeps the
    // profile it names.
    if (verified.empty()) return std::nullopt;
    for (const CloudProfile& p : verified)
        if (p.id == *config.cloudProfileId) return std::nullopt;
    // If the configuration names A while B and C are verified and C is the default, this gives C.
    return preferredProfile(verified);
}

CloudDestinationPanel::CloudDestinationPanel(PipelineConfig config, QList<CloudProviderType> offered,
                                             const CloudState& cloud, std::function<void(PipelineConfig)> onChange,
                                             QWidget* parent)
    : QWidget(parent), config_(std::move(config)), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("cloudDestinationPanel"));
    const AppTheme& t = currentTheme();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    auto change = [this](PipelineConfig next) {
        if (onChange_) onChange_(std::move(next));
    };

    SearchableSelect<CloudProviderType>::Config providers;
    providers.items = std::vector<CloudProviderType>(offered.begin(), offered.end());
    providers.labelOf = [](const CloudProviderType& p) { return label(p); };
    providers.value = config_.cloudProviderType;
    providers.options.placeholder = QStringLiteral("Select provider");
    // The account state is captured as a copy because the constructor's reference may not last.
    // config_ is read at the moment of the choice, so the folder typed so far goes along.
    providers.onChanged = [this, change, cloud](const CloudProviderType& p) { change(withBatchProvider(config_, p, cloud)); };
    provider_ = new SearchableSelect<CloudProviderType>(std::move(providers));
    provider_->setAccessibleName(QStringLiteral("Cloud provider"));
    grid->addWidget(provider_, 0, 0, 1, 2);

    int row = 1;
    if (config_.cloudProviderType) {
        const std::vector<CloudProfile> verified = verifiedProfilesOf(cloud, *config_.cloudProviderType);
        // A single verified profile gets no select, and the folder then sits in row 1. With two or
        // more, the select takes row 1 and the folder moves to row 2.
        if (verified.size() > 1) {
            SearchableSelect<QString>::Config profiles;
            for (const CloudProfile& p : verified) profiles.items.push_back(p.id);
            // Holds its own copy of the list, which is local to this block. An id that is not in
            // it is shown as it is.
            profiles.labelOf = [verified](const QString& id) {
                for (const CloudProfile& p : verified)
                    if (p.id == id) return p.name;
                return id;
            };
            profiles.value = config_.cloudProfileId;
            profiles.onChanged = [this, change](const QString& id) { change(config_.copyWith({.cloudProfileId = id})); };
            profile_ = new SearchableSelect<QString>(std::move(profiles));
            profile_->setAccessibleName(QStringLiteral("Profile"));
            grid->addWidget(textLabel(QStringLiteral("Profile:"), t.text.labelMedium, t.mutedText()), row, 0);
            grid->addWidget(profile_, row, 1);
            ++row;
        }
    }

    folder_ = new QLineEdit(config_.cloudRemotePrefix);
    folder_->setPlaceholderText(QStringLiteral("batch/"));
    folder_->setAccessibleName(QStringLiteral("Remote folder"));
    // Connected after the field got its first text, so building the panel reports no change.
    // config_ is updated before the callback, so a provider chosen afterwards keeps the text.
    connect(folder_, &QLineEdit::textChanged, this, [this, change](const QString& text) {
        config_ = config_.copyWith({.cloudRemotePrefix = text});
        change(config_);
    });
    grid->addWidget(textLabel(QStringLiteral("Remote folder:"), t.text.labelMedium, t.mutedText()), row, 0);
    grid->addWidget(folder_, row, 1);
    grid->setColumnStretch(1, 1);

    // A profile the provider no longer verifies is replaced once the panel has been drawn.
    if (const auto replacement = replacementBatchProfile(config_, cloud)) {
        // The panel may be deleted before the later turn comes, hence the guarded pointer. The
        // configuration is read in that turn, so folder text typed in between is kept, and a panel
        // that is not visible sends nothing.
        QPointer<CloudDestinationPanel> self(this);
        inLaterTurn(this, [self, change, id = *replacement] {
            if (self && self->isVisible()) change(self->config_.copyWith({.cloudProfileId = id}));
        });
    }
}

}  // namespace fenwa
