/*
 * Puts the application's icon, tooltip and menu on the system tray one after another, and
 * remembers in trayReady whether all of it went through. WindowTrayListener asks trayIsSetUp
 * before it hides the window, and it acts on the keys that trayMenu gives the entries.
 */
#include "shell/startup/tray_setup.h"

#include <QDir>

#include <qcoro/qcorofuture.h>

#include "core/platform/system_tray.h"
#include "shell/startup/window_tray_listener.h"

namespace fenwa {

namespace {
bool trayReady = false;

QList<TrayMenuItem> trayMenu() {
    QList<TrayMenuItem> items;
    items.append(TrayMenuItem::entry(QString::fromLatin1(WindowTrayListener::kShowWindowKey), QStringLiteral("Open Fenwa")));
    items.append(TrayMenuItem::separatorLine());
    items.append(TrayMenuItem::entry(QString::fromLatin1(WindowTrayListener::kQuitAppKey), QStringLiteral("Quit Fenwa")));
    return items;
}
}  // namespace

QCoro::Task<void> setupTray(SystemTray& tray, const QString& assetsPath) {
    // Cleared first, so a step that throws leaves trayIsSetUp false, even after an earlier
    // success.
    trayReady = false;
    // Each call is named before it is awaited (g++ 12 and the reference parameter).
    const QString icon = QDir(assetsPath).filePath(QStringLiteral("icons/linux/icon_32.png"));
    QFuture<void> settingIcon = tray.setIcon(icon);
    co_await settingIcon;
    QFuture<void> settingToolTip = tray.setToolTip(QStringLiteral("Fenwa"));
    co_await settingToolTip;
    QFuture<void> settingMenu = tray.setContextMenu(trayMenu());
    co_await settingMenu;
    trayReady = true;
}

bool trayIsSetUp() { return trayReady; }

}  // namespace fenwa
