#include "shell/app_shell.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

#include "shell/shell_pages.h"
#include "model/settings_notifiers.h"
#include "model/usage_stats.h"
#include "shell/section_pages.h"
#include "shell/shell_providers.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "shell/theme_mode_button.h"
#include "widgets/animations.h"
#include "widgets/formatters.h"
#include "widgets/tab_order.h"
#include "widgets/tap_control.h"

namespace fenwa {

FenwaLayoutMode layoutModeForWidth(double width) {
    if (width < 600) return FenwaLayoutMode::bottomNav;
    if (width >= 900) return FenwaLayoutMode::fullSidebar;
    return FenwaLayoutMode::navRail;
}

std::optional<ShellShortcut> shellShortcutFor(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers m = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (m == Qt::NoModifier && key == Qt::Key_Escape) return ShellShortcut::escape;
    if (m != Qt::ControlModifier) return std::nullopt;
    switch (key) {
        case Qt::Key_1: return ShellShortcut::pipeline;
        case Qt::Key_2: return ShellShortcut::history;
        case Qt::Key_3: return ShellShortcut::help;
        case Qt::Key_5: return ShellShortcut::batch;
        case Qt::Key_6: return ShellShortcut::decompress;
        case Qt::Key_Comma: return ShellShortcut::settings;
        default: return std::nullopt;
    }
}

QString sectionLabel(AppNav section) {
    switch (section) {
        case AppNav::pipeline: return QStringLiteral("Compress");
        case AppNav::decompress: return QStringLiteral("Decompress");
        case AppNav::history: return QStringLiteral("History");
        case AppNav::settings: return QStringLiteral("Settings");
        case AppNav::help: return QStringLiteral("About Fenwa");
    }
    return QString();
}

IconGlyph sectionIcon(AppNav section) {
    switch (section) {
        case AppNav::pipeline: return icons::regular(0xF1C6);
        case AppNav::decompress: return icons::solid(0xF56D);
        case AppNav::history: return icons::solid(0xF1DA);
        case AppNav::settings: return icons::solid(0xF013);
        case AppNav::help: return icons::regular(0xF059);
    }
    return {};
}

namespace {

const std::vector<AppNav> kBarDestinations = {AppNav::pipeline, AppNav::decompress, AppNav::history, AppNav::settings};
const std::vector<AppNav> kRailDestinations = {AppNav::pipeline, AppNav::decompress, AppNav::history, AppNav::settings,
                                               AppNav::help};
const std::vector<AppNav> kDrawerDestinations = {AppNav::decompress, AppNav::history, AppNav::help};

int selectedIndexIn(const std::vector<AppNav>& list, AppNav section) {
    auto it = std::find(list.begin(), list.end(), section);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

void setSection(ProviderContainer& c, AppNav section) { c.notifier(appNavProvider).set(section); }

QLabel* brandLabel(double size, const QColor& color) {
    auto* label = new QLabel(QStringLiteral("Fenwa"));
    styleText(label, textFontFamily(), size, 800, color, -0.5);
    return label;
}

// --- sidebar ---------------------------------------------------------------------------------

class SidebarItem : public TapControl {
public:
    SidebarItem(ProviderContainer& c, AppNav section) : section_(section) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        setAccessibleName(sectionLabel(section));
        setRole(QAccessible::PageTab);
        onTap = [&c, section] { setSection(c, section); };
        painter = [this](QPainter& p, const QRectF& r) { paintItem(p, r); };
    }
    // The label shows only while at least 32 pixels are left for it.
    bool labelShown() const { return width() - 8 - 44 >= 32; }

protected:
    void resizeEvent(QResizeEvent*) override { setToolTip(labelShown() ? QString() : sectionLabel(section_)); }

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
        p.setFont(iconFont(sectionIcon(section_).solid, 20 * 0.86));
        const bool label = labelShown();
        const QRectF iconRect = label ? QRectF(box.left() + 8, box.top(), 28, box.height()) : box;
        p.drawText(iconRect, Qt::AlignCenter, iconText(sectionIcon(section_)));
        if (label) {
            const QFont f = appFont(textFontFamily(), 13, isSelected() ? 600 : 500);
            p.setFont(f);
            const QRectF textRect(iconRect.right() + 8, box.top(), box.right() - iconRect.right() - 16, box.height());
            // One line, faded at the end when too long.
            const QString text = sectionLabel(section_);
            const double needed = QFontMetricsF(f).horizontalAdvance(text);
            if (needed <= textRect.width()) {
                p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
            } else {
                QLinearGradient fade(textRect.right() - 16, 0, textRect.right(), 0);
                fade.setColorAt(0, color);
                fade.setColorAt(1, withAlpha(color, 0));
                p.setPen(QPen(QBrush(fade), 1));
                p.save();
                p.setClipRect(textRect);
                p.drawText(textRect.adjusted(0, 0, needed, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
                p.restore();
            }
        }
    }
    AppNav section_;
};

}  // namespace

class SidebarLayout : public TapControl {
    Q_OBJECT
public:
    SidebarLayout(ProviderContainer& c, bool expanded, std::function<void()> toggle)
        : container_(c), expanded_(expanded), toggle_(std::move(toggle)) {
        setObjectName(QStringLiteral("sidebar"));
        setAttribute(Qt::WA_StyledBackground);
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
            if (expanded_ && width() > 80) toggle_();
            else if (!expanded_) toggle_();
        };
        column->addWidget(header_);
        column->addSpacing(8);
        for (AppNav s : {AppNav::pipeline, AppNav::decompress}) addItem(column, s);
        auto* space = new TapControl;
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
        onTap = [this] {
            if (!expanded_) toggle_();
        };

        anim_.setDuration(200);
        anim_.setEasingCurve(easeInOutCurve());
        connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedWidth(v.toInt()); });
        watch(this, c, appNavProvider, [this](const AppNav& s) {
            for (auto& [section, item] : items_) item->setSelected(section == s);
        });
        connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] { restyle(); });
        restyle();
        refreshParts();
    }

    void setExpanded(bool expanded) {
        if (expanded_ == expanded) return;
        expanded_ = expanded;
        header_->setAccessibleName(expanded ? QStringLiteral("Collapse sidebar") : QStringLiteral("Expand sidebar"));
        const int target = expanded ? 200 : 52;
        anim_.stop();
        if (reducedMotion()) {
            setFixedWidth(target);
        } else {
            anim_.setStartValue(width());
            anim_.setEndValue(target);
            anim_.start();
        }
        refreshParts();
    }
    bool summaryShown() const { return summaryBox_->isVisibleTo(this); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        refreshParts();
    }

private:
    void addItem(QVBoxLayout* column, AppNav s) {
        auto* item = new SidebarItem(container_, s);
        items_.emplace_back(s, item);
        column->addWidget(item);
    }
    void refreshParts() {
        const bool wide = width() > 80;
        brand_->setVisible(expanded_ && wide);
        header_->layout()->setAlignment(logo_, expanded_ && wide ? Qt::Alignment() : Qt::AlignHCenter);
        summaryBox_->setVisible(expanded_ && wide);
        themeBox_->setVisible(!expanded_);
        header_->setCursor(Qt::PointingHandCursor);
    }
    void restyle() {
        const AppTheme& t = currentTheme();
        setStyleSheet(QStringLiteral("QWidget#sidebar { background: %1; }"
                                     " QWidget#sidebarHeader { background: transparent; border-bottom: 1px solid %2; }")
                          .arg(cssColor(t.scheme.surfaceContainerLow), cssColor(t.scheme.outlineVariant)));
        styleText(brand_, textFontFamily(), 22, 800, t.colors.highlight, -0.5);
    }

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
    std::vector<std::pair<AppNav, SidebarItem*>> items_;
    QVariantAnimation anim_;
};

// --- navigation rail ---------------------------------------------------------------------------

namespace {

// A destination of the rail or the bar: icon over label, with the selection indicator behind the icon.
class Destination : public TapControl {
public:
    Destination(AppNav section, int iconSize, int indicatorWidth, double indicatorAlpha, bool boldSelected)
        : section_(section), iconSize_(iconSize), indicatorW_(indicatorWidth), alpha_(indicatorAlpha), bold_(boldSelected) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(sectionLabel(section));
        setRole(QAccessible::PageTab);
        painter = [this](QPainter& p, const QRectF& r) { paintDestination(p, r); };
    }
    AppNav section() const { return section_; }

private:
    void paintDestination(QPainter& p, const QRectF& r) {
        const AppTheme& t = currentTheme();
        const QColor color = isSelected() ? t.scheme.primary : t.mutedText();
        const double labelH = 16;
        const double pillH = 32;
        const double top = (r.height() - pillH - 4 - labelH) / 2;
        const QRectF pill((r.width() - indicatorW_) / 2, top, indicatorW_, pillH);
        if (isSelected()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(t.scheme.primary, alpha_));
            p.drawRoundedRect(pill, 16, 16);
        }
        p.setPen(color);
        p.setFont(iconFont(sectionIcon(section_).solid, iconSize_ * 0.86));
        p.drawText(pill, Qt::AlignCenter, iconText(sectionIcon(section_)));
        p.setFont(appFont(textFontFamily(), 11, isSelected() && bold_ ? 700 : (bold_ ? 400 : 600)));
        p.drawText(QRectF(0, pill.bottom() + 4, r.width(), labelH), Qt::AlignCenter,
                   QFontMetricsF(p.font()).elidedText(sectionLabel(section_), Qt::ElideRight, r.width()));
    }
    AppNav section_;
    int iconSize_;
    int indicatorW_;
    double alpha_;
    bool bold_;
};

}  // namespace

class NavRailLayout : public QWidget {
public:
    explicit NavRailLayout(ProviderContainer& c) {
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
            auto* d = new Destination(s, 20, 56, 0.12, true);
            d->setFixedSize(72, 60);
            d->onTap = [&c, s] { setSection(c, s); };
            destinations_.push_back(d);
            column->addWidget(d);
        }
        column->addStretch();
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
            const int selected = std::clamp(selectedIndexIn(kRailDestinations, s), 0, 4);
            for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) destinations_[i]->setSelected(i == selected);
        });
    }

private:
    std::vector<Destination*> destinations_;
};

// --- bottom navigation -------------------------------------------------------------------------

class BottomNavLayout : public QWidget {
public:
    BottomNavLayout(ProviderContainer& c, SectionSwitcher* switcher, QWidget* parent) : QWidget(parent), container_(c) {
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
        column->addWidget(switcher, 1);
        bar_ = new QWidget;
        bar_->setObjectName(QStringLiteral("navBar"));
        bar_->setAttribute(Qt::WA_StyledBackground);
        bar_->setFixedHeight(64);
        auto* barRow = new QHBoxLayout(bar_);
        barRow->setContentsMargins(0, 0, 0, 0);
        barRow->setSpacing(0);
        for (int i = 0; i < static_cast<int>(kBarDestinations.size()); ++i) {
            auto* d = new Destination(kBarDestinations[i], 22, 64, 0.15, false);
            const AppNav s = kBarDestinations[i];
            d->onTap = [&c, s] { setSection(c, s); };
            destinations_.push_back(d);
            barRow->addWidget(d, 1);
        }
        column->addWidget(bar_);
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
    QWidget* drawer() const { return drawer_; }
    void openDrawer();
    void closeDrawer() {
        if (drawer_) drawer_->deleteLater();
        drawer_ = nullptr;
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (drawer_) drawer_->setGeometry(rect());
    }

private:
    ProviderContainer& container_;
    QLabel* brand_;
    QPushButton* more_;
    QWidget* bar_;
    std::vector<Destination*> destinations_;
    QPointer<QWidget> drawer_;
};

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
        auto* entry = new TapControl;
        entry->setFixedHeight(48);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setAccessibleName(sectionLabel(s));
        entry->setRole(QAccessible::PageTab);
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
        entry->onTap = [this, s] {
            closeDrawer();
            setSection(container_, s);
        };
        column->addWidget(entry);
    }
    column->addStretch();
    if (QWidget* chip = createShellPage(ShellPage::updateChip, container_)) column->addWidget(chip);
    column->addSpacing(8);
    column->addWidget(new UsageSummary(container_, 11));
    scrim->setGeometry(rect());
    panel->setGeometry(0, 0, std::min(280, width() - 56), height());
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), scrim, [this] { closeDrawer(); });
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    scrim->show();
    scrim->raise();
    if (auto* first = panel->findChild<TapControl*>()) first->setFocus(Qt::PopupFocusReason);
    drawer_ = scrim;
}

// --- shared parts ------------------------------------------------------------------------------

AppLogo::AppLogo(int size, double radius, QWidget* parent) : QWidget(parent), size_(size), radius_(radius) {
    setFixedSize(size, size);
}

namespace {

// The application icon decoded at px square. The icon also comes ready at the window icon's sizes
// (icons/linux): the smallest of them that is at least px is scaled down instead of the 1024 px
// picture, whose decoding alone takes longer than painting the rest of the first screen.
QImage appIconAt(int px) {
    QString file = QStringLiteral("icons/fenwa_app_icon_1024.png");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        if (size >= px) {
            file = QStringLiteral("icons/linux/icon_%1.png").arg(size);
            break;
        }
    }
    QImage image(assetPath(file));
    if (image.isNull()) image.load(assetPath(QStringLiteral("icons/fenwa_app_icon_1024.png")));
    return image.width() == px ? image : image.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

void AppLogo::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const int px = static_cast<int>(std::ceil(size_ * dpr));
    if (cache_.isNull() || cache_.width() != px) {
        cache_ = QPixmap::fromImage(appIconAt(px));
        cache_.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size_, size_), radius_, radius_);
    p.setClipPath(clip);
    p.drawPixmap(QRectF(0, 0, size_, size_), cache_, QRectF(0, 0, cache_.width(), cache_.height()));
}

UsageSummary::UsageSummary(ProviderContainer& container, double fontSize, QWidget* parent)
    : QWidget(parent), container_(container), fontSize_(fontSize), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    watch(this, container, usageStatsProvider, [this](const auto&) { rebuild(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &UsageSummary::rebuild);
}

QStringList UsageSummary::lines() const {
    const auto& stats = container_.read(usageStatsProvider);
    if (!stats.hasValue()) return {};
    const auto& s = stats.value();
    return {formatStatMb(s.totalSavedMb) + QStringLiteral(" saved"),
            QString::number(s.convertRuns) + QStringLiteral(" files converted"),
            formatStatMb(s.totalUploadedMb) + QStringLiteral(" uploaded")};
}

void UsageSummary::rebuild() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& stats = container_.read(usageStatsProvider);
    setVisible(stats.hasValue());
    if (!stats.hasValue()) return;
    const auto& s = stats.value();
    const AppTheme& t = currentTheme();
    struct Line {
        IconGlyph icon;
        QColor color;
        QString figure;
        QString rest;
    };
    const Line lines[] = {
        {icons::solid(0xF0C7), t.colors.highlight, formatStatMb(s.totalSavedMb), QStringLiteral(" saved")},
        {icons::solid(0xF362), t.colors.convert, QString::number(s.convertRuns), QStringLiteral(" files converted")},
        {icons::solid(0xF0EE), t.colors.secondary, formatStatMb(s.totalUploadedMb), QStringLiteral(" uploaded")},
    };
    for (const Line& line : lines) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(iconPixmap(line.icon, 11, line.color, devicePixelRatioF()));
        auto* text = new QLabel;
        text->setTextFormat(Qt::RichText);
        text->setText(QStringLiteral("<span style=\"line-height: 160%; font-weight: 600; color: %1;\">%2</span>"
                                     "<span style=\"color: %3;\">%4</span>")
                          .arg(t.scheme.onSurface.name(), line.figure.toHtmlEscaped(), t.mutedText().name(), line.rest));
        styleText(text, textFontFamily(), fontSize_, 400, t.mutedText());
        text->setMinimumWidth(0);
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(icon);
        h->addWidget(text, 1);
        column_->addWidget(row);
    }
}

// --- content area --------------------------------------------------------------------------------

namespace {

// The leaving page's last picture, drawn at a given opacity over the new page. Painting the
// pixmap straight with an opacity costs one blend a frame, where an opacity effect would first
// render the widget into a pixmap of its own.
class FadingPicture : public QWidget {
public:
    FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(e->rect(), picture_, QRectF(e->rect().topLeft() * picture_.devicePixelRatio(),
                                                 e->rect().size() * picture_.devicePixelRatio()));
    }

private:
    QPixmap picture_;
    double opacity_ = 1.0;
};

}  // namespace

SectionSwitcher::SectionSwitcher(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    fade_.setDuration(200);
    fade_.setStartValue(1.0);
    fade_.setEndValue(0.0);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (leaving_) static_cast<FadingPicture*>(leaving_.data())->setOpacity(v.toDouble());
    });
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (leaving_) leaving_->deleteLater();
    });
    // The first page is made at the first resize, in place and at its size: made now, it would
    // be restyled each time the navigation around it takes the switcher in.
    section_ = container.read(appNavProvider);
    watch(this, container, appNavProvider, [this](const AppNav& s) {
        if (s != section_) showSection(s);
    });
}

void SectionSwitcher::resizeEvent(QResizeEvent*) {
    if (changes_ == 0) showSection(section_);
    if (page_) page_->setGeometry(rect());
    if (leaving_) leaving_->setGeometry(rect());
}

QWidget* SectionSwitcher::makePage(AppNav section) {
    switch (section) {
        case AppNav::pipeline: return new PipelineSection(container_, this);
        case AppNav::history: return createShellPage(ShellPage::history, container_, this);
        case AppNav::settings: return new SettingsSection(container_, this);
        case AppNav::decompress: return createShellPage(ShellPage::decompress, container_, this);
        case AppNav::help: return new HelpSection(container_, this);
    }
    return nullptr;
}

void SectionSwitcher::place(QWidget* page) {
    page_ = page;
    page_->setGeometry(rect());
    page_->show();
}

void SectionSwitcher::showSection(AppNav section) {
    section_ = section;
    const int change = ++changes_;
    // A page may be changing the section from one of its own handlers: release it afterwards.
    auto release = [](QWidget* page) {
        page->hide();
        page->deleteLater();
    };
    if (coming_) release(coming_.data());
    const bool fade = !reducedMotion() && isVisible() && (page_ || leaving_);
    if (!fade) {
        if (leaving_) delete leaving_.data();
        fade_.stop();
        if (page_) release(page_);
        place(makePage(section));
        return;
    }
    // The old page's last picture covers the new one until it is up, then fades out over it.
    // Changed again before the new page came: the picture already shown stays.
    fade_.stop();
    if (page_) {
        if (leaving_) delete leaving_.data();
        auto* snapshot = new FadingPicture(page_->grab(), this);
        snapshot->setGeometry(rect());
        snapshot->show();
        snapshot->raise();
        leaving_ = snapshot;
        release(page_);
        page_ = nullptr;
    }
    inLaterTurn(this, [this, change] {
        if (change != changes_) return;
        coming_ = makePage(section_);
        inLaterTurn(this, [this, change] {
            if (change != changes_ || !coming_) return;
            place(coming_.data());
            coming_ = nullptr;
            if (leaving_) leaving_->raise();
            fade_.start();
        });
    });
}

// --- layout choice -----------------------------------------------------------------------------

ShellLayout::ShellLayout(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), switcher_(new SectionSwitcher(container, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The navigation is built at the first resize, which comes with the real width before the
    // first show or picture: built now, at a new widget's default width, it would be built twice.
}

void ShellLayout::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    build(layoutModeForWidth(width()));
}

void ShellLayout::toggleSidebar() {
    sidebarExpanded_ = !sidebarExpanded_;
    if (mode_ == FenwaLayoutMode::fullSidebar && layout_)
        if (auto* sidebar = layout_->findChild<SidebarLayout*>()) sidebar->setExpanded(sidebarExpanded_);
}

void ShellLayout::build(FenwaLayoutMode mode) {
    if (built_ && mode == mode_) return;
    built_ = true;
    mode_ = mode;
    // The new frame is made in place, so the switcher and its page move only once into it.
    QWidget* next = nullptr;
    if (mode == FenwaLayoutMode::bottomNav) {
        next = new BottomNavLayout(container_, switcher_, this);
    } else {
        next = new QWidget(this);
        auto* row = new QHBoxLayout(next);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (mode == FenwaLayoutMode::navRail) {
            row->addWidget(new NavRailLayout(container_));
            auto* strip = new QWidget;
            strip->setFixedWidth(4);
            strip->setObjectName(QStringLiteral("railStrip"));
            strip->setAttribute(Qt::WA_StyledBackground);
            auto restyle = [strip] {
                strip->setStyleSheet(QStringLiteral("QWidget#railStrip { background: %1; }")
                                         .arg(cssColor(currentTheme().scheme.surfaceContainerLow)));
            };
            restyle();
            connect(&ThemeHub::instance(), &ThemeHub::changed, strip, restyle);
            row->addWidget(strip);
        } else {
            row->addWidget(new SidebarLayout(container_, sidebarExpanded_, [this] { toggleSidebar(); }));
            auto* line = new QFrame;
            line->setProperty("hairline", true);
            line->setFixedWidth(1);
            row->addWidget(line);
        }
        row->addWidget(switcher_, 1);
    }
    delete layout_;
    layout_ = next;
    this->layout()->addWidget(layout_);
    switcher_->show();
}

// --- shell ---------------------------------------------------------------------------------------

AppShell::AppShell(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), layout_(new ShellLayout(container)) {
    // Holds focus at first for the shortcuts; not a stop of the Tab chain. Assistive technology
    // meets it first, so it says what it is.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Fenwa"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(layout_);
    qApp->installEventFilter(this);
    container_.read(shellCompanionsProvider)(this);
}

AppShell::~AppShell() { qApp->removeEventFilter(this); }

void AppShell::showEvent(QShowEvent*) {
    if (focused_) return;
    focused_ = true;
    setFocus(Qt::OtherFocusReason);
}

bool AppShell::focusNextPrevChild(bool next) {
    // Qt moves the focus on from a control that hides or turns off as if Tab were pressed, round
    // to the top of the window from the last one; it stays beside it instead.
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && isAncestorOf(focused) && (!focused->isVisible() || !focused->isEnabled()) &&
        moveFocusFrom(this, focused))
        return true;
    orderTabChain(this);
    return QWidget::focusNextPrevChild(next);
}

void AppShell::perform(ShellShortcut shortcut) {
    switch (shortcut) {
        case ShellShortcut::pipeline: setSection(container_, AppNav::pipeline); break;
        case ShellShortcut::history: setSection(container_, AppNav::history); break;
        case ShellShortcut::help: openHelpSection(container_); break;
        case ShellShortcut::batch:
            setSection(container_, AppNav::pipeline);
            container_.notifier(pipelineTabProvider).set(1);
            break;
        case ShellShortcut::decompress: setSection(container_, AppNav::decompress); break;
        case ShellShortcut::settings: setSection(container_, AppNav::settings); break;
        case ShellShortcut::escape:
            if (const CancellableRun& run = container_.read(cancellableRunProvider); run.running()) run.cancel();
            break;
    }
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isVisible()) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || (target != this && !isAncestorOf(target))) return false;
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto shortcut = shellShortcutFor(key->key(), key->modifiers());
    if (!shortcut) return false;
    if (*shortcut == ShellShortcut::escape) {
        if (!container_.read(cancellableRunProvider).running()) return false;  // Escape stays with the focused control
    }
    perform(*shortcut);
    return true;
}

}  // namespace fenwa

#include "app_shell.moc"
