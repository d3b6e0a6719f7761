#include "shell/startup/tray_setup.h"

#include <QDir>

#include <qcoro/qcorofuture.h>

#include "core/platform/platform_clients.h"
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

QCoro::Task<void> setupTray(const QString& assetsPath) {
    trayReady = false;
    SystemTray& tray = systemTray();
    co_await tray.setIcon(QDir(assetsPath).filePath(QStringLiteral("icons/linux/icon_32.png")));
    co_await tray.setToolTip(QStringLiteral("Fenwa"));
    co_await tray.setContextMenu(trayMenu());
    trayReady = true;
}

bool trayIsSetUp() { return trayReady; }

}  // namespace fenwa
