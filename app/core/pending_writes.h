#pragma once

#include <QFuture>

namespace fenwa {

// Writes that must not be cut short by quitting (credentials, preferences, log lines): writers
// track their futures here, and quitting waits for them a short while. Main thread only.
class PendingWrites {
public:
    static void track(const QFuture<void>& write);
    // Number of tracked writes not finished yet.
    static int pending();
    // Finishes when every tracked write has finished, or when timeoutMs have passed.
    static QFuture<void> settled(int timeoutMs);
};

}  // namespace fenwa
