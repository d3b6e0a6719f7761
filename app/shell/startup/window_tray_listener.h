#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace fenwa {

class ProviderContainer;
class SystemTray;
class WindowManager;

// What a close request needs to know, read at the moment of the request.
struct QuitGuardSources {
    // Label of the running operation, or nullopt.
    std::function<std::optional<QString>()> runningOperationLabel = [] { return std::optional<QString>(); };
    // Number of watch folders that are watching or processing.
    std::function<int()> activeWatchFolders = [] { return 0; };
};

// The shell's listener of the window and the tray, for as long as it exists: closing asks for
// confirmation while work runs, minimising hides to the tray (only when a tray works), a left
// click on the tray shows the window, a right click opens the tray menu, the menu's entries
// show the window or quit. Created by the shell; closing stays prevented after it is gone.
class WindowTrayListener : public QObject {
    Q_OBJECT
public:
    using Confirm = std::function<void(const QString& message, std::function<void(bool)> answer)>;

    // `shell` is the shell's widget: the dialog's parent, and no dialog once it is hidden or gone.
    // The window manager and the tray come from the container.
    WindowTrayListener(ProviderContainer& container, QWidget* shell, QuitGuardSources sources, QObject* parent = nullptr);
    // Tests replace the dialog.
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    // The tray menu's keys.
    static constexpr const char* kShowWindowKey = "show_window";
    static constexpr const char* kQuitAppKey = "quit_app";

private:
    void confirmQuit();
    void hideToTray();
    void clearKeyboardStateOnFocus();

    WindowManager& window_;
    SystemTray& tray_;
    QPointer<QWidget> shell_;
    QuitGuardSources sources_;
    Confirm confirm_;
    bool asking_ = false;
};

}  // namespace fenwa
