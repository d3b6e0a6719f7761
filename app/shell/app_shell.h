#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

#include "core/providers.h"
#include "model/enums.h"
#include "model/navigation_state.h"
#include "theme/icons.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace fenwa {

FenwaLayoutMode layoutModeForWidth(double width);

// The shell's keyboard shortcuts.
enum class ShellShortcut { pipeline, history, help, batch, decompress, settings, escape };
// The binding of a key press: Ctrl bindings need Ctrl alone (keypad state ignored); Escape none.
std::optional<ShellShortcut> shellShortcutFor(int key, Qt::KeyboardModifiers modifiers);

QString sectionLabel(AppNav section);
IconGlyph sectionIcon(AppNav section);

// The product name as the layouts' headers show it.
QLabel* brandLabel(double size, const QColor& color);

// The application icon, square with rounded corners.
class AppLogo : public QWidget {
public:
    AppLogo(int size, double radius, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int size_;
    double radius_;
    QPixmap cache_;
};

// Three lines of all-time usage figures; absent until the statistics have loaded.
class UsageSummary : public QWidget {
    Q_OBJECT
public:
    UsageSummary(ProviderContainer& container, double fontSize, QWidget* parent = nullptr);
    QStringList lines() const;

private:
    void rebuild();
    ProviderContainer& container_;
    double fontSize_;
    QVBoxLayout* column_;
};

// The content area: the current section's page, cross-faded (200 ms) on a change of section.
// While it fades, the old page's picture covers the new page: the new page is made in the next
// turn of the event loop and shown in the one after, so that no turn holds the loop long.
class SectionSwitcher : public QWidget {
    Q_OBJECT
public:
    explicit SectionSwitcher(ProviderContainer& container, QWidget* parent = nullptr);
    QWidget* currentPage() const { return page_; }
    AppNav section() const { return section_; }
    bool fading() const { return fade_.state() == QAbstractAnimation::Running; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void showSection(AppNav section);
    QWidget* makePage(AppNav section);
    void place(QWidget* page);
    ProviderContainer& container_;
    AppNav section_ = AppNav::pipeline;
    QWidget* page_ = nullptr;
    QPointer<QWidget> coming_;  // made, not yet shown
    int changes_ = 0;
    QPointer<QWidget> leaving_;
    QVariantAnimation fade_;
};

// Chooses the layout by the window's width and hosts the one SectionSwitcher.
class ShellLayout : public QWidget {
    Q_OBJECT
public:
    explicit ShellLayout(ProviderContainer& container, QWidget* parent = nullptr);
    FenwaLayoutMode mode() const { return mode_; }
    bool sidebarExpanded() const { return sidebarExpanded_; }
    void toggleSidebar();
    SectionSwitcher* switcher() const { return switcher_; }
    QWidget* currentLayout() const { return layout_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void build(FenwaLayoutMode mode);
    ProviderContainer& container_;
    FenwaLayoutMode mode_ = FenwaLayoutMode::fullSidebar;
    bool built_ = false;
    bool sidebarExpanded_ = true;
    SectionSwitcher* switcher_;
    QWidget* layout_ = nullptr;
};

// The navigation frame around the five sections, with the global shortcuts.
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(ProviderContainer& container, QWidget* parent = nullptr);
    ~AppShell() override;
    ShellLayout* shellLayout() const { return layout_; }
    void perform(ShellShortcut shortcut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;
    // Tab and Shift+Tab, and a focused control that hides or turns off, go the reading order.
    bool focusNextPrevChild(bool next) override;

private:
    ProviderContainer& container_;
    ShellLayout* layout_;
    bool focused_ = false;
};

}  // namespace fenwa
