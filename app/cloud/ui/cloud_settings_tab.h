#pragma once

// The Cloud tab of the settings: every provider with its saved profiles, grouped by readiness.

#include <QColor>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

#include "cloud/accounts/cloud_profile.h"
#include "model/enums.h"

class QVBoxLayout;

namespace fenwa {

class ProviderContainer;

enum class ProviderReadiness { active, needsTesting, notConfigured };

ProviderReadiness readinessOf(const std::vector<CloudProfile>& profiles);

struct ProviderGroup {
    ProviderReadiness readiness;
    QString label;  // as shown, upper case
    std::vector<CloudProviderType> providers;
};
// The shown groups in order Active, Needs Testing, Not Configured (called Providers when alone),
// each in provider order; empty groups left out.
std::vector<ProviderGroup> groupProviders(const std::map<CloudProviderType, std::vector<CloudProfile>>& profiles);

// Most profiles a provider can hold.
inline constexpr int kMaxProfilesPerProvider = 5;

class CloudSettingsTab : public QWidget {
public:
    explicit CloudSettingsTab(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void rebuild(const std::map<CloudProviderType, std::vector<CloudProfile>>& profiles);
    QWidget* providerCard(CloudProviderType provider, const std::vector<CloudProfile>& profiles);
    QWidget* profileRow(CloudProviderType provider, const CloudProfile& profile, int count);

    ProviderContainer& container_;
    QWidget* overview_ = nullptr;
    QVBoxLayout* overviewLayout_ = nullptr;
    std::map<CloudProviderType, std::vector<CloudProfile>> shown_;
    bool built_ = false;
};

}  // namespace fenwa
