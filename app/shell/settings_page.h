#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include <qcoro/qcorotask.h>

#include "core/providers.h"
#include "model/enums.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace fenwa {

class SegmentedButtons;
class SwitchControl;
class TapControl;

// Links of the about block, from the deployment settings ("changelog_url", "support_email");
// an empty one leaves its action out.
struct SettingsLinks {
    QString changelogUrl;
    QString supportEmail;
    static SettingsLinks fromDeployment();
};
inline const Provider<SettingsLinks> settingsLinksProvider("settingsLinks", [](Ref&) { return SettingsLinks::fromDeployment(); });

// Opens a page over the whole window, as the feedback screen is shown; the default covers the
// page's window with it.
using FullPageOpener = std::function<void(QWidget* over, QWidget* page)>;
extern const Provider<FullPageOpener> fullPageOpenerProvider;

// The "Report" action: the feedback page in the app when the remote configuration names one (an
// absolute https URL) and the in-app web view exists; else that page in the browser, else a mail
// to the support address; without either, a floating message says that none is configured.
void openFeedback(ProviderContainer& container, QWidget* page);
// The mail link "Report" falls back to.
QString feedbackMailLink(const QString& supportEmail);

// Switches launch at login; a failure of the service flips the switch back.
void setLaunchAtStartup(ProviderContainer& container, bool enabled);

// Output folder, theme, palette, launch at login, automatic update checks and the about block.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(ProviderContainer& container, QWidget* parent = nullptr);
    // Human name of a palette for assistive technology ("Dark Waters").
    static QString paletteLabel(AppPalette palette);

private:
    QWidget* folderBox();
    QWidget* themeModes();
    QWidget* paletteGrid();
    void refreshFolder();
    void refreshTheme();
    void refreshVersion();
    void restyleIcons();
    ProviderContainer& container_;
    QWidget* folderRow_;
    QLabel* folderPath_;
    QPushButton* change_;
    QProgressBar* folderLoading_;
    SegmentedButtons* themeMode_;
    std::vector<TapControl*> tiles_;  // filled while the page is built
    SwitchControl* launch_;
    SwitchControl* autoCheck_;
    QLabel* version_;
    QPushButton* changelog_ = nullptr;
    QPushButton* report_ = nullptr;
    QLabel* title_;
    QLabel* privacy_;
};

}  // namespace fenwa
