#include "shell/startup/app_window_actions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include "core/pending_writes.h"
#include "core/platform/platform_clients.h"
#include "core/platform/window_manager.h"

namespace fenwa {

QCoro::Task<void> showMainWindow() {
    WindowManager& window = windowManager();
    if (co_await window.isMinimized()) co_await window.restore();
    co_await window.show();
    co_await window.focus();
}

QCoro::Task<void> quitApp() {
    co_await PendingWrites::settled(kQuitWriteGraceMs);
    try {
        co_await windowManager().destroy();
    } catch (...) {
        // The window is gone already: end the process all the same.
    }
    QCoreApplication::exit(0);
}

void waitForPendingWrites(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;  // wakes the loop to look at the clock
    tick.start(10);
    while (PendingWrites::pending() > 0 && !deadline.hasExpired()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace fenwa
