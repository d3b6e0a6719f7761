#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace fenwa {

class SystemTray;

// Icon "icons/linux/icon_32.png" of the assets folder, tooltip "Fenwa" and the menu
// "Open Fenwa" / separator / "Quit Fenwa". Throws when the tray cannot be set up.
QCoro::Task<void> setupTray(SystemTray& tray, const QString& assetsPath);

// Whether setupTray succeeded in this process (minimising hides to the tray only then).
bool trayIsSetUp();

}  // namespace fenwa
