#pragma once

// The Cloud tab of the settings: every provider with its saved profiles, grouped by readiness.

#include <QColor>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

#include "cloud/accounts/cloud_profile.h"
#include "model/enums.h"

#include <qcoro/qcorotask.h>

class QToolButton;
class QVBoxLayout;

namespace fenwa {

class BusySpinner;
class ElidedLabel;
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
    // A row's connection test: running or its answer, kept while the row stays in its group.
    struct RowTest {
        bool testing = false;
        QString result;
        ProviderReadiness group;
    };
    struct RowFace {
        QPointer<QToolButton> button;
        QPointer<BusySpinner> spinner;
        QPointer<ElidedLabel> result;
    };

    void rebuild(const std::map<CloudProviderType, std::vector<CloudProfile>>& profiles);
    QWidget* providerCard(CloudProviderType provider, const std::vector<CloudProfile>& profiles);
    QWidget* profileRow(CloudProviderType provider, const CloudProfile& profile, int count);
    ProviderReadiness readinessNow(CloudProviderType provider) const;
    QCoro::Task<void> runTest(CloudProviderType provider, QString id);
    void showTest(const QString& id);

    ProviderContainer& container_;
    std::map<QString, RowTest> tests_;  // by profile id
    QMap<QString, RowFace> faces_;
    QWidget* overview_ = nullptr;
    QVBoxLayout* overviewLayout_ = nullptr;
    std::map<CloudProviderType, std::vector<CloudProfile>> shown_;
    bool built_ = false;
};

}  // namespace fenwa
