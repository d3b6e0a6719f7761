#pragma once

// The full sidebar of wide windows: the brand, the sections in two groups, the usage figures and,
// collapsed, the theme button. It collapses and expands with a 200 ms animation.

#include <QVariantAnimation>

#include <functional>
#include <vector>

#include "core/providers.h"
#include "model/enums.h"
#include "widgets/tap_control.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace fenwa {

class AppLogo;
class NavDestination;
class UsageSummary;

class SidebarLayout : public TapControl {
    Q_OBJECT
public:
    SidebarLayout(ProviderContainer& c, bool expanded, std::function<void()> toggle);
    void setExpanded(bool expanded);
    bool summaryShown() const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void addItem(QVBoxLayout* column, AppNav s);
    void refreshParts();
    void restyle();

    ProviderContainer& container_;
    bool expanded_;
    std::function<void()> toggle_;
    TapControl* header_;
    AppLogo* logo_;
    QLabel* brand_;
    QFrame* divider_;
    UsageSummary* summary_;
    QWidget* summaryBox_;
    QWidget* themeBox_;
    std::vector<NavDestination*> items_;
    QVariantAnimation anim_;
};

}  // namespace fenwa
