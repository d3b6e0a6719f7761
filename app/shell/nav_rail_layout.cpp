/*
 * Builds a fixed-width vertical rail whose tabs write the chosen section to the container and
 * whose highlight is driven back from it. A tap calls setSection, and the watch on appNavProvider
 * then marks the matching tab, so a change made elsewhere moves the highlight too. Colours come
 * from one restyle step, run at construction and again on each theme change.
 */
#include "shell/nav_rail_layout.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "model/navigation_state.h"
#include "shell/app_shell.h"
#include "shell/nav_destination.h"
#include "shell/shell_pages.h"
#include "shell/theme_mode_button.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

namespace {

// The order here is the order on screen and the index order of destinations_; a further entry also
// needs the upper bound 4 of the clamp below raised.
const std::vector<AppNav> kRailDestinations = {AppNav::pipeline, AppNav::decompress, AppNav::history, AppNav::settings,
                                               AppNav::help};

}  // namespace

NavRailLayout::NavRailLayout(ProviderContainer& c) {
    setObjectName(QStringLiteral("navRail"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(72);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(4);
    auto* logo = new AppLogo(32, 8);
    logo->setToolTip(QStringLiteral("Fenwa"));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    for (AppNav s : kRailDestinations) {
        auto* d = new StackedDestination(s, [&c, s] { setSection(c, s); }, 20, 56, 0.12, true);
        d->setFixedSize(72, 60);
        destinations_.push_back(d);
        column->addWidget(d);
    }
    column->addStretch();
    // createShellPage gives nullptr when no indicator is registered, and the rail then leaves the
    // slot out.
    if (QWidget* indicator = createShellPage(ShellPage::updateIndicator, c)) column->addWidget(indicator, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(new ThemeModeButton(c), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* account = new QPushButton;
    account->setProperty("kind", QStringLiteral("icon"));
    account->setFixedSize(36, 36);
    account->setToolTip(QStringLiteral("Account"));
    account->setAccessibleName(QStringLiteral("Account"));
    account->setCursor(Qt::PointingHandCursor);
    connect(account, &QPushButton::clicked, this, [&c] { setSection(c, AppNav::settings); });
    column->addWidget(account, 0, Qt::AlignHCenter);
    auto restyle = [this, account] {
        const AppTheme& t = currentTheme();
        setStyleSheet(QStringLiteral("QWidget#navRail { background: %1; }").arg(cssColor(t.scheme.surfaceContainerLow)));
        account->setIcon(makeIcon(icons::regular(0xF2BD), 18, t.mutedText()));
    };
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, restyle);
    watch(this, c, appNavProvider, [this](const AppNav& s) {
        // A section missing from the list gives index 0, so the first tab lights up;
        // AppNav::history gives 2.
        const int selected = std::clamp(selectedIndexIn(kRailDestinations, s), 0, 4);
        for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) destinations_[i]->setSelected(i == selected);
    });
}

}  // namespace fenwa
