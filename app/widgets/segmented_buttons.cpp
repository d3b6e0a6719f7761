/*
 * Builds a strip of checkable buttons in one exclusive group and reports the user's picks by
 * index. A button's position in the segment list is also its id in the group, so selected,
 * setSelected and onSelect speak of the same number. Every change of selection ends in restyle,
 * which also runs when the theme changes, since colours are baked into the style sheet and the
 * icons.
 */
#include "widgets/segmented_buttons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "theme/app_fonts.h"
#include "theme/app_theme.h"

namespace fenwa {

SegmentedButtons::SegmentedButtons(std::vector<Segment> segments, bool compact, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)), group_(new QButtonGroup(this)), compact_(compact) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_->setExclusive(true);
    // The parameter has been moved from by now, so the loop reads the member.
    for (size_t i = 0; i < segments_.size(); ++i) {
        auto* b = new QPushButton(segments_[i].label);
        b->setCheckable(true);
        b->setAutoExclusive(true);  // one choice of several: radio buttons to assistive technology
        b->setCursor(Qt::PointingHandCursor);
        // The style sheet rounds the outer corners by these object names; two segments give a
        // first and a last and no middle.
        b->setObjectName(i == 0 ? QStringLiteral("segFirst") : i + 1 == segments_.size() ? QStringLiteral("segLast")
                                                                                            : QStringLiteral("segMiddle"));
        group_->addButton(b, int(i));
        buttons_.push_back(b);
        row->addWidget(b, compact ? 0 : 1);
    }
    if (compact) row->addStretch();
    // Toggled, not clicked: assistive technology toggles a checkable button without a click.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change of selection toggles two buttons, the old one off and the new one on; only the
        // second counts.
        if (!checked) return;
        restyle();
        if (!applying_ && onSelect) onSelect(id);
    });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &SegmentedButtons::restyle);
    // Gives the strip its first selection and style. With no segments it returns early, and
    // selected() stays at -1.
    setSelected(0);
}

void SegmentedButtons::setSelected(int index) {
    if (index < 0 || index >= int(buttons_.size())) return;
    // Silences onSelect while setChecked fires idToggled synchronously.
    applying_ = true;
    buttons_[size_t(index)]->setChecked(true);
    applying_ = false;
    restyle();
}

int SegmentedButtons::selected() const { return group_->checkedId(); }

void SegmentedButtons::restyle() {
    const AppTheme& t = currentTheme();
    const ColorScheme& s = t.scheme;
    const QString base = QStringLiteral(
        "QPushButton { font-family: \"%1\"; font-size: 13px; font-weight: 500; color: %2; background: transparent;"
        " border: 1px solid %3; border-radius: 0px; min-height: %6px; padding: 0px %7px; min-width: 0px; }"
        "QPushButton#segFirst { border-top-left-radius: 18px; border-bottom-left-radius: 18px; }"
        "QPushButton#segLast { border-top-right-radius: 18px; border-bottom-right-radius: 18px; }"
        "QPushButton#segMiddle, QPushButton#segLast { border-left: none; }"
        "QPushButton:hover { background: %5; }"
        "QPushButton:checked { color: %4; background: %8; }"
        "QPushButton:focus { border: 2px solid %4; }");
    // The first call fills %1 to %5; each later one fills the lowest marker left, so their order
    // is height, padding, checked background.
    setStyleSheet(base.arg(textFontFamily(), cssColor(s.onSurface), cssColor(s.outline), cssColor(s.primary),
                           cssColor(withAlpha(s.onSurface, 0.05)))
                      .arg(compact_ ? 32 : 38)
                      .arg(compact_ ? 14 : 12)
                      .arg(cssColor(withAlpha(s.primary, 0.12))));
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (!segments_[i].icon) continue;
        const bool on = buttons_[i]->isChecked();
        buttons_[i]->setIcon(makeIcon(*segments_[i].icon, 14, on ? s.primary : s.onSurfaceVariant));
        buttons_[i]->setIconSize(QSize(14, 14));
    }
}

}  // namespace fenwa
