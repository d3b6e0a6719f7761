#include "shell/startup/window_tray_listener.h"

#include <qcoro/qcorofuture.h>

#include "engine/channel_protocol.h"
#include "core/platform/platform_clients.h"
#include "core/platform/system_tray.h"
#include "core/platform/window_manager.h"
#include "shell/startup/app_window_actions.h"
#include "shell/startup/quit_confirm_dialog.h"
#include "shell/startup/quit_warning.h"
#include "shell/startup/tray_setup.h"

namespace fenwa {

namespace wm = protocol::window_manager;

WindowTrayListener::WindowTrayListener(ProviderContainer& container, QWidget* shell, QuitGuardSources sources,
                                       QObject* parent)
    : QObject(parent), window_(windowManager(container)), tray_(systemTray(container)), shell_(shell),
      sources_(std::move(sources)) {
    confirm_ = [this](const QString& message, std::function<void(bool)> answer) {
        askQuitConfirmation(shell_, message, std::move(answer));
    };
    connect(&window_, &WindowManager::windowEvent, this, [this](const QString& event) {
        if (event == wm::kEventClose) confirmQuit();
        else if (event == wm::kEventMinimize) hideToTray();
        else if (event == wm::kEventFocus) clearKeyboardStateOnFocus();
    });
    window_.setPreventClose(true);

    connect(&tray_, &SystemTray::mouseDown, this, [this] { showMainWindow(window_); });
    connect(&tray_, &SystemTray::rightMouseDown, this, [this] { tray_.popUpContextMenu(); });
    connect(&tray_, &SystemTray::menuItemClicked, this, [this](const QString& key) {
        if (key == QLatin1String(kShowWindowKey)) showMainWindow(window_);
        else if (key == QLatin1String(kQuitAppKey)) quitApp(window_);
    });
}

void WindowTrayListener::confirmQuit() {
    const std::optional<QString> operation = sources_.runningOperationLabel();
    const int watching = sources_.activeWatchFolders();
    const bool shellShown = shell_ && shell_->isVisible();
    if ((!operation && watching == 0) || !shellShown) {
        quitApp(window_);
        return;
    }
    if (asking_) return;  // one dialog at a time
    asking_ = true;
    QPointer<WindowTrayListener> self(this);
    WindowManager* window = &window_;
    confirm_(quitWarningText(operation, watching), [self, window](bool quit) {
        if (self) self->asking_ = false;
        if (quit) quitApp(*window);
    });
}

// Without a working tray the window stays minimised instead: hidden, it could not be reached.
void WindowTrayListener::hideToTray() {
    if (!trayIsSetUp()) return;
    QPointer<WindowTrayListener> self(this);
    tray_.isAvailable().then(this, [self](bool available) {
        if (self && available) self->window_.hide();
    });
}

// Qt keeps no held-key state of its own; a keyboard grab left over from a popup is the one
// thing that would keep keys from reaching the window after it regains focus.
void WindowTrayListener::clearKeyboardStateOnFocus() {
    if (QWidget* grabber = QWidget::keyboardGrabber()) grabber->releaseKeyboard();
}

}  // namespace fenwa
