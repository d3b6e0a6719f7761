/*
 * Builds the narrow-window shell frame as one column: a top bar, the section switcher handed in by
 * the caller, and a row of destinations. Taps in the bar or the drawer write the chosen section to
 * the container, and a watch on that same state marks the matching bar entry, so the bar follows
 * changes made elsewhere too. The drawer is built anew at each opening as a child laid over the
 * column, and is deleted on closing. Its pointer doubles as the open flag.
 */
#include "shell/bottom_nav_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "model/navigation_state.h"
#include "shell/app_shell.h"
#include "shell/nav_destination.h"
#include "shell/shell_pages.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

namespace {

// The order here is the order on screen and also the index space of the selection: the widgets are
// made in this order and later matched against an index into this list.
const std::vector<AppNav> kBarDestinations = {AppNav::pipeline, AppNav::decompress, AppNav::history, AppNav::settings};
const std::vector<AppNav> kDrawerDestinations = {AppNav::decompress, AppNav::history, AppNav::help};

}  // namespace

BottomNavLayout::BottomNavLayout(ProviderContainer& c, SectionSwitcher* switcher, QWidget* parent)
    : QWidget(parent), container_(c) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget;
    top->setProperty("topBar", true);
    top->setAttribute(Qt::WA_StyledBackground);
    top->setFixedHeight(56);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(16, 0, 8, 0);
    topRow->setSpacing(10);
    topRow->addWidget(new AppLogo(28, 7));
    brand_ = brandLabel(20, currentTheme().colors.accent);
    topRow->addWidget(brand_);
    topRow->addStretch();
    more_ = new QPushButton;
    more_->setProperty("kind", QStringLiteral("icon"));
    more_->setFixedSize(40, 40);
    more_->setToolTip(QStringLiteral("More"));
    more_->setAccessibleName(QStringLiteral("More"));
    more_->setCursor(Qt::PointingHandCursor);
    connect(more_, &QPushButton::clicked, this, [this] { openDrawer(); });
    topRow->addWidget(more_);
    column->addWidget(top);
    // Adding the switcher to this column makes it a child of this widget. It alone has a stretch
    // factor, so it takes all the height the two fixed bars (56 and 64) leave.
    column->addWidget(switcher, 1);
    bar_ = new QWidget;
    bar_->setObjectName(QStringLiteral("navBar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setFixedHeight(64);
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    for (int i = 0; i < static_cast<int>(kBarDestinations.size()); ++i) {
        const AppNav s = kBarDestinations[i];
        auto* d = new StackedDestination(s, [&c, s] { setSection(c, s); }, 22, 64, 0.15, false);
        destinations_.push_back(d);
        barRow->addWidget(d, 1);
    }
    column->addWidget(bar_);
    // Run once now and again on each theme change, because the icon and the style sheet have their
    // colours baked in when they are made.
    auto restyle = [this] {
        const AppTheme& t = currentTheme();
        styleText(brand_, textFontFamily(), 20, 800, t.colors.accent, -0.5);
        more_->setIcon(makeIcon(icons::solid(0xF0C9), 18, t.scheme.onSurface));
        bar_->setStyleSheet(QStringLiteral("QWidget#navBar { background: %1; border-top: 1px solid %2; }")
                                .arg(cssColor(t.navigationBarBackground()), cssColor(t.scheme.outlineVariant)));
    };
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, restyle);
    watch(this, c, appNavProvider, [this](const AppNav& s) {
        const int selected = selectedIndexIn(kBarDestinations, s);
        for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) destinations_[i]->setSelected(i == selected);
    });
}

void BottomNavLayout::closeDrawer() {
    // Deletion waits for the event loop because closing is called from handlers owned by the scrim
    // or its children. Clearing the pointer at once lets the drawer be opened again before the old
    // one is gone.
    if (drawer_) drawer_->deleteLater();
    drawer_ = nullptr;
}

void BottomNavLayout::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The scrim is in no layout, so it must be resized by hand to keep covering the window.
    if (drawer_) drawer_->setGeometry(rect());
}

void BottomNavLayout::openDrawer() {
    if (drawer_) return;
    const AppTheme& t = currentTheme();
    auto* scrim = new TapControl;
    scrim->setParent(this);
    scrim->painter = [](QPainter& p, const QRectF& r) { p.fillRect(r, QColor(0, 0, 0, 110)); };
    scrim->onTap = [this] { closeDrawer(); };
    auto* panel = new QWidget(scrim);
    panel->setObjectName(QStringLiteral("drawer"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("QWidget#drawer { background: %1; border-top-right-radius: 16px;"
                                        " border-bottom-right-radius: 16px; }")
                             .arg(cssColor(t.scheme.surfaceContainerLow)));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 24, 16, 16);
    column->setSpacing(4);
    auto* title = brandLabel(22, t.colors.accent);
    column->addWidget(title);
    column->addSpacing(16);
    const AppNav current = container_.read(appNavProvider);
    for (AppNav s : kDrawerDestinations) {
        auto* entry = new NavDestination(s, [this, s] {
            // Closing only schedules the deletion, so this handler and its captures are still
            // alive for the next call.
            closeDrawer();
            setSection(container_, s);
        });
        entry->setFixedHeight(48);
        const bool selected = s == current;
        entry->setSelected(selected);
        entry->painter = [s, selected](QPainter& p, const QRectF& r) {
            const AppTheme& th = currentTheme();
            const QColor color = selected ? th.colors.highlight : th.scheme.onSurface;
            if (selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(th.colors.highlight, 0.08));
                p.drawRoundedRect(r, 8, 8);
            }
            p.setPen(color);
            p.setFont(iconFont(sectionIcon(s).solid, 22 * 0.86));
            p.drawText(QRectF(8, 0, 32, r.height()), Qt::AlignCenter, iconText(sectionIcon(s)));
            p.setFont(appFont(textFontFamily(), 15, selected ? 700 : 400));
            p.drawText(QRectF(52, 0, r.width() - 56, r.height()), Qt::AlignLeft | Qt::AlignVCenter, sectionLabel(s));
        };
        column->addWidget(entry);
    }
    column->addStretch();
    if (QWidget* chip = createShellPage(ShellPage::updateChip, container_)) column->addWidget(chip);
    column->addSpacing(8);
    column->addWidget(new UsageSummary(container_, 11));
    scrim->setGeometry(rect());
    // Leaves at least 56 pixels of scrim to tap: a 320 wide window gives a panel of 264, and from
    // 336 up it stays at 280.
    panel->setGeometry(0, 0, std::min(280, width() - 56), height());
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), scrim, [this] { closeDrawer(); });
    // Escape works only while focus is on the scrim or inside it, which is why focus is moved into
    // the panel below.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    scrim->show();
    scrim->raise();
    if (auto* first = panel->findChild<TapControl*>()) first->setFocus(Qt::PopupFocusReason);
    drawer_ = scrim;
}

}  // namespace fenwa
