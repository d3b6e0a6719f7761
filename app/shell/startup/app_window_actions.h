#pragma once

#include <qcoro/qcorotask.h>

namespace fenwa {

class WindowManager;

// Restores the window when minimised, then shows and focuses it.
QCoro::Task<void> showMainWindow(WindowManager& window);

// Waits briefly for pending writes, destroys the window and ends the process with exit code 0.
QCoro::Task<void> quitApp(WindowManager& window);

// Blocks, running the event loop, until the pending writes have finished or timeoutMs passed.
// Start-up runs it when the event loop ends, so every way out waits for them.
void waitForPendingWrites(int timeoutMs);

// How long quitting waits for pending credential, preference and log writes.
inline constexpr int kQuitWriteGraceMs = 2000;

}  // namespace fenwa
