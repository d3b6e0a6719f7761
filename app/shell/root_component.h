#pragma once

#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

#include "core/providers.h"
#include "model/mcp_config.h"

class QStackedLayout;

namespace fenwa {

class AppShell;
class TermsScreen;

// Builds the application's root component (theme, start gate, terms, shell) in the container.
// The host installs the returned widget into the engine view.
QWidget* createRootComponent(ProviderContainer& container);

// The page shown while the terms check has no answer yet: a centred 24 x 24 ring on the surface.
class StartupGatePlaceholder : public QWidget {
public:
    explicit StartupGatePlaceholder(QWidget* parent = nullptr);
};

// Decides once per start whether the current terms have been accepted, then shows the terms screen
// or the shell.
class StartupGate : public QWidget {
    Q_OBJECT
public:
    explicit StartupGate(ProviderContainer& container, QWidget* parent = nullptr);
    std::optional<bool> accepted() const { return accepted_; }
    QWidget* shown() const { return shown_; }

signals:
    // "Accept & Continue" stored the version: the root replaces the gate with a bare shell.
    void termsAccepted();

private:
    QCoro::Task<void> check();
    void showPage(QWidget* page);
    ProviderContainer& container_;
    McpConfigWriter mcp_;
    std::optional<bool> accepted_;
    QWidget* shown_ = nullptr;
    QStackedLayout* stack_;
    std::optional<QCoro::Task<void>> checking_;
    Subscription settingsListener_;
};

// The root: applies the light or dark theme of the chosen palette (cross-fading 200 ms on a change)
// and shows the gate, or the shell once the terms were accepted in this run.
class RootApp : public QWidget {
    Q_OBJECT
public:
    explicit RootApp(ProviderContainer& container, QWidget* parent = nullptr);
    QWidget* home() const { return home_; }
    bool effectiveDark() const;
    bool crossFading() const { return fade_.state() == QAbstractAnimation::Running; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void applyTheme();
    void setHome(QWidget* home);
    ProviderContainer& container_;
    QWidget* home_ = nullptr;
    QPointer<QLabel> snapshot_;
    QVariantAnimation fade_;
    bool themed_ = false;
};

}  // namespace fenwa
