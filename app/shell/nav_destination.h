#pragma once

// The destinations of the navigation layouts (sidebar, rail, bottom bar and its drawer): one tab
// per section, each layout painting its own.

#include <functional>
#include <vector>

#include "core/providers.h"
#include "model/enums.h"
#include "widgets/tap_control.h"

namespace fenwa {

void setSection(ProviderContainer& c, AppNav section);

// The position of section in list; 0 when the list does not hold it.
int selectedIndexIn(const std::vector<AppNav>& list, AppNav section);

// A tab for one section, named after it; a tap runs tap.
class NavDestination : public TapControl {
public:
    NavDestination(AppNav section, std::function<void()> tap);
    AppNav section() const { return section_; }

private:
    AppNav section_;
};

// A destination of the rail or the bar: icon over label, with the selection indicator behind the icon.
class StackedDestination : public NavDestination {
public:
    StackedDestination(AppNav section, std::function<void()> tap, int iconSize, int indicatorWidth,
                       double indicatorAlpha, bool boldSelected);

private:
    void paintDestination(QPainter& p, const QRectF& r);
    int iconSize_;
    int indicatorW_;
    double alpha_;
    bool bold_;
};

}  // namespace fenwa
