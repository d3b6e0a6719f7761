/*
 * Lays out and animates the side bar, which is 200 pixels wide when expanded and 52 when
 * collapsed. setExpanded flips the flag at once and then moves the width; each step resizes the
 * widget, and resizeEvent calls refreshParts, which picks the visible parts from both the flag and
 * the real width. Taps do not change that state here, they only call toggle_. The rows paint
 * themselves, and the watch on appNavProvider marks the current one.
 */
#include "shell/sidebar_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "model/navigation_state.h"
#include "shell/app_shell.h"
#include "shell/nav_destination.h"
#include "shell/theme_mode_button.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/animations.h"

namespace fenwa {

namespace {

// A section's row: icon and label, the label faded at its end when it does not fit.
class SidebarItem : public NavDestination {
public:
    SidebarItem(ProviderContainer& c, AppNav section) : NavDestination(section, [&c, section] { setSection(c, section); }) {
        setFixedHeight(40);
        painter = [this](QPainter& p, const QRectF& r) { paintItem(p, r); };
    }
    // The label shows only while at least 32 pixels are left for it.
    bool labelShown() const { return width() - 8 - 44 >= 32; }

protected:
    // The tooltip names the section only while the label is hidden, and a resize is what can
    // change that.
    void resizeEvent(QResizeEvent*) override { setToolTip(labelShown() ? QString() : sectionLabel(section())); }

private:
    void paintItem(QPainter& p, const QRectF& r) {
        const AppTheme& t = currentTheme();
        const QRectF box = r.adjusted(6, 2, -6, -2);
        const QColor color = isSelected() ? t.colors.highlight : t.mutedText();
        if (isSelected()) {
            p.setPen(QPen(withAlpha(t.scheme.outlineVariant, 0.4), 1));
            p.setBrush(withAlpha(t.colors.highlight, 0.10));
            p.drawRoundedRect(box, 10, 10);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(t.scheme.onSurface, 0.05));
            p.drawRoundedRect(box, 10, 10);
        }
        p.setPen(color);
        p.setFont(iconFont(sectionIcon(section()).solid, 20 * 0.86));
        const bool label = labelShown();
        // With the label hidden, the icon is centred in the whole box instead of in its 28 pixel
        // column.
        const QRectF iconRect = label ? QRectF(box.left() + 8, box.top(), 28, box.height()) : box;
        p.drawText(iconRect, Qt::AlignCenter, iconText(sectionIcon(section())));
        if (label) {
            const QFont f = appFont(textFontFamily(), 13, isSelected() ? 600 : 500);
            p.setFont(f);
            // In a 200 pixel row the box runs from 6 to 194 and the icon from 14 to 42, so the
            // text starts at 50 and has 194 - 42 - 16 = 136 pixels.
            const QRectF textRect(iconRect.right() + 8, box.top(), box.right() - iconRect.right() - 16, box.height());
            // One line, faded at the end when too long.
            const QString text = sectionLabel(section());
            const double needed = QFontMetricsF(f).horizontalAdvance(text);
            if (needed <= textRect.width()) {
                p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
            } else {
                // The pen carries a gradient over the last 16 pixels, so the text itself fades and
                // whatever background is behind it shows through.
                QLinearGradient fade(textRect.right() - 16, 0, textRect.right(), 0);
                fade.setColorAt(0, color);
                fade.setColorAt(1, withAlpha(color, 0));
                p.setPen(QPen(QBrush(fade), 1));
                p.save();
                p.setClipRect(textRect);
                // The rectangle is widened by the full text width so that the line is laid out
                // whole; the clip then cuts it at the real edge. save and restore keep that clip
                // from affecting later painting.
                p.drawText(textRect.adjusted(0, 0, needed, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
                p.restore();
            }
        }
    }
};

}  // namespace

SidebarLayout::SidebarLayout(ProviderContainer& c, bool expanded, std::function<void()> toggle)
    : container_(c), expanded_(expanded), toggle_(std::move(toggle)) {
    setObjectName(QStringLiteral("sidebar"));
    setAttribute(Qt::WA_StyledBackground);
    // A fixed width resizes the widget immediately, so refreshParts at the end of the constructor
    // already sees the right width.
    setFixedWidth(expanded ? 200 : 52);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new TapControl;
    header_->setFixedHeight(52);
    header_->setObjectName(QStringLiteral("sidebarHeader"));
    header_->setAttribute(Qt::WA_StyledBackground);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(10);
    logo_ = new AppLogo(32, 9);
    brand_ = brandLabel(22, currentTheme().colors.highlight);
    brand_->setMinimumWidth(0);
    headerRow->addWidget(logo_);
    headerRow->addWidget(brand_, 1);
    header_->setAccessibleName(expanded ? QStringLiteral("Collapse sidebar") : QStringLiteral("Expand sidebar"));
    header_->onTap = [this] {
        // While the bar is expanding and still at most 80 wide, a tap on the header is ignored.
        // Collapsed, it always toggles, even if the closing animation is still running.
        if (expanded_ && width() > 80) toggle_();
        else if (!expanded_) toggle_();
    };
    column->addWidget(header_);
    column->addSpacing(8);
    for (AppNav s : {AppNav::pipeline, AppNav::decompress}) addItem(column, s);
    auto* space = new TapControl;
    // The expanding spacer takes up all spare height, which pushes the second group of rows to the
    // bottom.
    space->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    space->onTap = [this] { toggle_(); };  // expanded: collapses; collapsed: expands
    column->addWidget(space, 1);
    divider_ = new QFrame;
    divider_->setProperty("hairline", true);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);
    column->addSpacing(6);
    for (AppNav s : {AppNav::history, AppNav::settings, AppNav::help}) addItem(column, s);
    column->addSpacing(6);
    summary_ = new UsageSummary(c, 10);
    auto* summaryBox = new QWidget;
    auto* summaryLayout = new QVBoxLayout(summaryBox);
    summaryLayout->setContentsMargins(14, 4, 10, 12);
    summaryLayout->addWidget(summary_);
    summaryBox_ = summaryBox;
    column->addWidget(summaryBox_);
    themeBox_ = new QWidget;
    themeBox_->setFixedSize(52, 52);
    auto* themeLayout = new QVBoxLayout(themeBox_);
    themeLayout->setContentsMargins(8, 8, 8, 8);
    themeLayout->addWidget(new ThemeModeButton(c), 0, Qt::AlignCenter);
    column->addWidget(themeBox_, 0, Qt::AlignHCenter);
    // The bar's own tap only ever expands, unlike the spacer's, which toggles in both states.
    onTap = [this] {
        if (!expanded_) toggle_();
    };

    anim_.setDuration(200);
    anim_.setEasingCurve(easeInOutCurve());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedWidth(v.toInt()); });
    watch(this, c, appNavProvider, [this](const AppNav& s) {
        for (NavDestination* item : items_) item->setSelected(item->section() == s);
    });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] { restyle(); });
    restyle();
    refreshParts();
}

void SidebarLayout::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    header_->setAccessibleName(expanded ? QStringLiteral("Collapse sidebar") : QStringLiteral("Expand sidebar"));
    const int target = expanded ? 200 : 52;
    anim_.stop();
    if (reducedMotion()) {
        setFixedWidth(target);
    } else {
        // Starting from the present width lets a change of mind halfway turn back smoothly, for
        // example from 120 to 52 instead of jumping to 200 first.
        anim_.setStartValue(width());
        anim_.setEndValue(target);
        anim_.start();
    }
    // The flag has changed even if the width has not moved yet. On collapse, the brand and summary
    // vanish at once and the theme button appears; on expansion, the button goes at once and the
    // others wait until the width passes 80.
    refreshParts();
}

// isVisibleTo ignores whether the side bar itself is on screen, so the answer also holds before
// the window is shown.
bool SidebarLayout::summaryShown() const { return summaryBox_->isVisibleTo(this); }

void SidebarLayout::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    refreshParts();
}

void SidebarLayout::addItem(QVBoxLayout* column, AppNav s) {
    auto* item = new SidebarItem(container_, s);
    items_.push_back(item);
    column->addWidget(item);
}

void SidebarLayout::refreshParts() {
    const bool wide = width() > 80;
    brand_->setVisible(expanded_ && wide);
    // An empty alignment lets the logo fill its cell beside the brand; with the brand hidden, it
    // is centred in the narrow header.
    header_->layout()->setAlignment(logo_, expanded_ && wide ? Qt::Alignment() : Qt::AlignHCenter);
    summaryBox_->setVisible(expanded_ && wide);
    themeBox_->setVisible(!expanded_);
    header_->setCursor(Qt::PointingHandCursor);
}

void SidebarLayout::restyle() {
    const AppTheme& t = currentTheme();
    // The rules select by object name, so they do not spill over to child widgets.
    setStyleSheet(QStringLiteral("QWidget#sidebar { background: %1; }"
                                 " QWidget#sidebarHeader { background: transparent; border-bottom: 1px solid %2; }")
                      .arg(cssColor(t.scheme.surfaceContainerLow), cssColor(t.scheme.outlineVariant)));
    styleText(brand_, textFontFamily(), 22, 800, t.colors.highlight, -0.5);
}

}  // namespace fenwa
