/*
 * Sets up the root widget, which owns the theme and one home page at a time. The home is first a
 * gate that shows a placeholder, awaits the terms answer, and then shows either the shell or the
 * terms screen. Accepting the terms travels as a signal from the screen through the gate to the
 * root, which replaces the whole gate with a new shell. The platform's dark preference must be
 * read before any theme is applied, and the theme before any page is built.
 */
#include "shell/root_component.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLocale>
#include <QStackedLayout>
#include <QStyleHints>
#include <QVBoxLayout>

#include "core/later_turn.h"
#include "shell/app_shell.h"
#include "shell/shell_providers.h"
#include "model/settings_notifiers.h"
#include "shell/terms_screen.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/status_ring.h"

namespace fenwa {
namespace {

// The platform's own palette, captured before the first theme is applied.
bool capturePlatformDark() {
    // The static is filled on the first call and kept, so later palette changes do not alter the
    // answer. Dark means the window is darker than its text: lightness 30 against 230 gives true.
    static const bool dark = [] {
        const QPalette p = QGuiApplication::palette();
        return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
    }();
    return dark;
}

}  // namespace

bool platformPrefersDark() { return capturePlatformDark(); }

QWidget* createRootComponent(ProviderContainer& container) {
    // The result is dropped on purpose: the call fixes the answer before RootApp's constructor
    // applies a theme.
    capturePlatformDark();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // the one supported locale
    registerAppFonts();
    return new RootApp(container);
}

StartupGatePlaceholder::StartupGatePlaceholder(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addWidget(new StatusRing(24, 2), 0, Qt::AlignCenter);
}

StartupGate::StartupGate(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), mcp_(container), stack_(new QStackedLayout(this)) {
    showPage(new StartupGatePlaceholder);
    // After the first frame: keep the MCP configuration file in step.
    inLaterTurn(this, [this] { mcp_.syncMcpConfig(); });
    // The update checker starts once per process, whatever the terms answer is.
    static bool updateCheckerStarted = false;
    if (!updateCheckerStarted) {
        updateCheckerStarted = true;
        container_.read(updateAutoCheckProvider)();
    }
    // The placeholder is already in place, because check() may swap the page as soon as it has its
    // answer.
    checking_ = check();
}

void StartupGate::showPage(QWidget* page) {
    if (shown_) {
        stack_->removeWidget(shown_);
        // Deletion waits for the event loop, so a page can be replaced from within its own signal
        // or event handler.
        shown_->deleteLater();
    }
    shown_ = page;
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
}

QCoro::Task<void> StartupGate::check() {
    // The gate may be destroyed while the answer is awaited; after the co_await no member may be
    // touched until this pointer is tested.
    QPointer<StartupGate> self(this);
    // The qualification is needed: inside the class the plain name finds the termsAccepted signal.
    const bool accepted = co_await fenwa::termsAccepted();
    if (!self) co_return;
    accepted_ = accepted;
    if (accepted) {
        showPage(new AppShell(container_));
        // While the gate shows the shell, every change of the settings keeps the MCP file in step.
        settingsListener_ = mcp_.listenToSettings();
    } else {
        auto* terms = new TermsScreen;
        connect(terms, &TermsScreen::accepted, this, &StartupGate::termsAccepted);
        showPage(terms);
        container_.read(revealWindowProvider)();
    }
}

RootApp::RootApp(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setWindowTitle(QStringLiteral("Fenwa"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Themed before the first page is made: its widgets take the theme as they are built, instead
    // of the whole tree being polished and restyled again right after.
    watch(this, container, themeModeProvider, [this](const ThemeMode&) { applyTheme(); });
    watch(this, container, paletteProvider, [this](const AppPalette&) { applyTheme(); });
    auto* gate = new StartupGate(container);
    connect(gate, &StartupGate::termsAccepted, this, [this] { setHome(new AppShell(container_)); });
    setHome(gate);

    fade_.setDuration(200);
    fade_.setStartValue(1.0);
    fade_.setEndValue(0.0);
    fade_.setEasingCurve(QEasingCurve::Linear);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (snapshot_)
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(snapshot_->graphicsEffect())) e->setOpacity(v.toDouble());
    });
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (snapshot_) snapshot_->deleteLater();
    });
}

bool RootApp::effectiveDark() const {
    switch (container_.read(themeModeProvider)) {
        case ThemeMode::light: return false;
        case ThemeMode::dark: return true;
        default: return container_.read(platformPrefersDarkProvider);
    }
}

void RootApp::applyTheme() {
    const bool dark = effectiveDark();
    const QString palette = enumName(container_.read(paletteProvider));
    const AppTheme& current = currentTheme();
    // Two watches lead here, and a mode change may give the same result, such as going from the
    // platform default to dark on a dark platform; without this return it would start a needless
    // fade.
    if (themed_ && current.dark == dark && current.palette == palette) return;
    // Cross-fade: the old picture fades out over the newly themed widgets.
    if (themed_ && isVisible() && !reducedMotion()) {
        // The old picture goes first, or grab() would paint it into the new one. The grab must
        // also come before the new theme is applied.
        if (snapshot_) delete snapshot_.data();
        auto* shot = new QLabel(this);
        shot->setPixmap(grab());
        shot->setGeometry(rect());
        shot->setAttribute(Qt::WA_TransparentForMouseEvents);
        shot->setGraphicsEffect(new QGraphicsOpacityEffect(shot));
        shot->show();
        shot->raise();
        snapshot_ = shot;
        // start() does nothing on a running animation, so a theme change in mid-fade has to stop
        // it to begin again at full opacity.
        fade_.stop();
        fade_.start();
    }
    themed_ = true;
    ThemeHub::instance().apply(dark ? buildDarkTheme(palette) : buildLightTheme(palette));
    setPalette(currentTheme().qpalette());
}

void RootApp::setHome(QWidget* home) {
    if (home_) {
        layout()->removeWidget(home_);
        home_->deleteLater();
    }
    home_ = home;
    layout()->addWidget(home_);
    home_->show();
    // A newly added child lies above its siblings, so a fading picture has to be brought back to
    // the top.
    if (snapshot_) snapshot_->raise();
}

void RootApp::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The picture is not in the layout, so its geometry is kept in step by hand.
    if (snapshot_) snapshot_->setGeometry(rect());
}

}  // namespace fenwa
