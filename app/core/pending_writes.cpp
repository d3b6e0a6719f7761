/*
 * Keeps a process-wide list of unfinished futures and lets a caller wait for it to empty within a
 * time limit. Finished entries are dropped whenever a write is tracked or counted. The wait polls
 * that count from a timer, so it needs a running event loop.
 */
#include "core/pending_writes.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace fenwa {

namespace {
QList<QFuture<void>>& tracked() {
    static QList<QFuture<void>> writes;
    return writes;
}

void dropFinished() {
    tracked().removeIf([](const QFuture<void>& f) { return f.isFinished(); });
}
}  // namespace

void PendingWrites::track(const QFuture<void>& write) {
    dropFinished();
    if (!write.isFinished()) tracked().append(write);
}

int PendingWrites::pending() {
    dropFinished();
    return static_cast<int>(tracked().size());
}

QFuture<void> PendingWrites::settled(int timeoutMs) {
    // QPromise can only be moved; sharing it lets the timer's slot finish it after this call has
    // returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    if (pending() == 0) {
        promise->finish();
        return result;
    }
    auto* timer = new QTimer();
    const QDeadlineTimer deadline(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, promise, deadline] {
        // Writes tracked during the wait count too, so they can prolong it up to the deadline.
        if (pending() > 0 && !deadline.hasExpired()) return;
        timer->stop();
        timer->deleteLater();
        promise->finish();
    });
    timer->start();
    return result;
}

}  // namespace fenwa
