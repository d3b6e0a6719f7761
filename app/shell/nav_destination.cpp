/*
 * Paints navigation entries and maps sections to list positions. Writing a section goes through
 * the shared navigation notifier, while each destination keeps its own section and runs the tap
 * callback its creator supplied. The stacked kind reads theme and selection afresh on every paint.
 */
#include "shell/nav_destination.h"

#include <QPainter>

#include <algorithm>

#include "model/navigation_state.h"
#include "shell/app_shell.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

void setSection(ProviderContainer& c, AppNav section) { c.notifier(appNavProvider).set(section); }

// A section absent from the list, or an empty list, also gives 0, so check for emptiness before
// indexing with the result.
int selectedIndexIn(const std::vector<AppNav>& list, AppNav section) {
    auto it = std::find(list.begin(), list.end(), section);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

NavDestination::NavDestination(AppNav section, std::function<void()> tap) : section_(section) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(sectionLabel(section));
    setRole(QAccessible::PageTab);
    onTap = std::move(tap);
}

StackedDestination::StackedDestination(AppNav section, std::function<void()> tap, int iconSize, int indicatorWidth,
                                       double indicatorAlpha, bool boldSelected)
    : NavDestination(section, std::move(tap)), iconSize_(iconSize), indicatorW_(indicatorWidth), alpha_(indicatorAlpha),
      bold_(boldSelected) {
    // The callback captures this, so it must not be called after the destination is gone.
    painter = [this](QPainter& p, const QRectF& r) { paintDestination(p, r); };
}

void StackedDestination::paintDestination(QPainter& p, const QRectF& r) {
    const AppTheme& t = currentTheme();
    const QColor color = isSelected() ? t.scheme.primary : t.mutedText();
    const double labelH = 16;
    const double pillH = 32;
    // Centres pill, 4 px gap and label as one 52 px block: a height of 64 gives top 6, pill 6–38,
    // label 42–58.
    const double top = (r.height() - pillH - 4 - labelH) / 2;
    const QRectF pill((r.width() - indicatorW_) / 2, top, indicatorW_, pillH);
    if (isSelected()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(t.scheme.primary, alpha_));
        p.drawRoundedRect(pill, 16, 16);
    }
    p.setPen(color);
    p.setFont(iconFont(sectionIcon(section()).solid, iconSize_ * 0.86));
    p.drawText(pill, Qt::AlignCenter, iconText(sectionIcon(section())));
    // With bold_, weight goes from 400 to 700 on selection; without it, it stays 600.
    p.setFont(appFont(textFontFamily(), 11, isSelected() && bold_ ? 700 : (bold_ ? 400 : 600)));
    p.drawText(QRectF(0, pill.bottom() + 4, r.width(), labelH), Qt::AlignCenter,
               QFontMetricsF(p.font()).elidedText(sectionLabel(section()), Qt::ElideRight, r.width()));
}

}  // namespace fenwa
