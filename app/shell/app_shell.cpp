#include "shell/app_shell.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "model/settings_notifiers.h"
#include "model/usage_stats.h"
#include "shell/bottom_nav_layout.h"
#include "shell/nav_destination.h"
#include "shell/nav_rail_layout.h"
#include "shell/section_pages.h"
#include "shell/shell_pages.h"
#include "shell/shell_providers.h"
#include "shell/sidebar_layout.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/animations.h"
#include "widgets/formatters.h"
#include "widgets/screen_parts.h"
#include "widgets/tab_order.h"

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

// --- shared parts ------------------------------------------------------------------------------

QLabel* brandLabel(double size, const QColor& color) {
    auto* label = new QLabel(QStringLiteral("Fenwa"));
    styleText(label, textFontFamily(), size, 800, color, -0.5);
    return label;
}

AppLogo::AppLogo(int size, double radius, QWidget* parent) : QWidget(parent), size_(size), radius_(radius) {
    setFixedSize(size, size);
}

namespace {

// Read as PNG by the built-in reader: a reader left to detect the format first loads every image
// plug-in to ask whether it reads the file, which costs more than the decoding.
QImage readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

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
    QImage image = readPng(assetPath(file));
    if (image.isNull()) image = readPng(assetPath(QStringLiteral("icons/fenwa_app_icon_1024.png")));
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
    clearLayout(column_);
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
