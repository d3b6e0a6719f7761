#include "shell/startup/app_window_actions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <unistd.h>

#include <cstdio>

#include "core/owned_files.h"
#include "core/pending_writes.h"
#include "core/platform/window_manager.h"
#include "core/worker.h"

namespace fenwa {

// Each call is named before it is awaited: with g++ 12, `co_await` on a temporary inside a condition
// loses the reference parameter across the suspension.
QCoro::Task<void> showMainWindow(WindowManager& window) {
    QFuture<bool> minimized = window.isMinimized();
    if (co_await minimized) {
        QFuture<void> restoring = window.restore();
        co_await restoring;
    }
    QFuture<void> showing = window.show();
    co_await showing;
    QFuture<void> focusing = window.focus();
    co_await focusing;
}

QCoro::Task<void> quitApp(WindowManager& window) {
    co_await PendingWrites::settled(kQuitWriteGraceMs);
    try {
        QFuture<void> destroying = window.destroy();
        co_await destroying;
    } catch (...) {
        // The window is gone already: end the process all the same.
    }
    QCoreApplication::exit(0);
}

void endWorkCutShort() {
    try {
        removeOwnLeftovers();
    } catch (const std::exception&) {
        // What cannot be removed now the next start removes.
    }
    if (workerPool().activeThreadCount() == 0) return;
    std::fflush(nullptr);
    ::_exit(0);
}

void waitForPendingWrites(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;  // wakes the loop to look at the clock
    tick.start(10);
    while (PendingWrites::pending() > 0 && !deadline.hasExpired()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace fenwa
