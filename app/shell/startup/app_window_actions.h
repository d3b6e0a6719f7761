#pragma once

#include <qcoro/qcorotask.h>

namespace fenwa {

class WindowManager;

// Restores the window when minimised, then shows and focuses it.
QCoro::Task<void> showMainWindow(WindowManager& window);

// Waits briefly for pending writes, destroys the window and ends the process with exit code 0.
QCoro::Task<void> quitApp(WindowManager& window);

// Ends the work that the end of the event loop cuts short. The runs are cancelled: their coroutines
// never resume, so their own clean-up never runs: this process's working folders and staged
// outputs are removed here, and when a job still runs on a worker
// (a native compression cannot be stopped halfway) the process ends at once with 0 instead of
// joining it at exit, which would outlast the quit by as long as the job takes. Start-up runs it
// when the event loop ends, after the pending writes.
void endWorkCutShort();

// Blocks, running the event loop, until the pending writes have finished or timeoutMs passed.
// Start-up runs it when the event loop ends, so every way out waits for them.
void waitForPendingWrites(int timeoutMs);

// How long quitting waits for pending credential, preference and log writes.
inline constexpr int kQuitWriteGraceMs = 2000;

}  // namespace fenwa
