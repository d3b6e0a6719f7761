#pragma once

// Run tokens for long operations. A notifier keeps a RunCounter; each run begins with a RunGuard
// that lives in the run's coroutine frame:
//
//   RunGuard run = runs_.begin(this, std::move(*lease));   // the newest run; older ones are stale
//   auto reading = readSomething();
//   auto value = co_await reading;
//   if (!run) co_return;                                    // owner gone or run stale: drop the result
//
// The guard is false once its owner is destroyed or a newer begin() or invalidate() made the run
// stale. The operation lease given to begin() is released when the run ends (the guard goes out
// of scope) or when the run becomes stale, whichever comes first. Callbacks that outlive the frame
// capture run.check() instead of the guard.

#include <QObject>
#include <QPointer>

#include <utility>

#include "core/operation_lease.h"

namespace fenwa {

class RunCounter;

// A copyable view of one run: whether its owner exists and the run is still the newest.
class RunCheck {
public:
    RunCheck() = default;
    RunCheck(QObject* owner, const RunCounter* counter, int token) : owner_(owner), counter_(counter), token_(token) {}
    bool live() const;
    explicit operator bool() const { return live(); }
    int token() const { return token_; }

private:
    QPointer<QObject> owner_;
    const RunCounter* counter_ = nullptr;  // a member of the owner; read only while the owner exists
    int token_ = 0;
};

// One run in its coroutine frame; ending a live run releases its lease.
class RunGuard {
public:
    RunGuard(RunGuard&& o) noexcept : check_(std::exchange(o.check_, {})), counter_(std::exchange(o.counter_, nullptr)) {}
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    RunGuard& operator=(RunGuard&&) = delete;
    ~RunGuard();

    bool live() const { return check_.live(); }
    explicit operator bool() const { return live(); }
    const RunCheck& check() const { return check_; }

private:
    friend class RunCounter;
    RunGuard(RunCheck check, RunCounter* endsRunOf) : check_(std::move(check)), counter_(endsRunOf) {}
    RunCheck check_;
    RunCounter* counter_ = nullptr;  // set when this guard ends the run it began
};

class RunCounter {
public:
    // Starts the newest run of `owner` (whose member this counter is); every older run is stale
    // and its lease is released.
    RunGuard begin(QObject* owner, OperationLease lease = {}) {
        ++current_;
        lease_ = std::move(lease);
        return RunGuard(RunCheck(owner, this, current_), this);
    }
    // A guard on the current run (it ends nothing): for work that must stop when the owner is
    // closed with invalidate().
    RunGuard join(QObject* owner) { return RunGuard(RunCheck(owner, this, current_), nullptr); }
    bool isCurrent(int token) const { return token == current_; }
    // Makes every running token stale. The current run's lease is handed back, so that the caller
    // decides when the marker clears (at once when the result is dropped, or after publishing).
    OperationLease invalidate() {
        ++current_;
        return std::move(lease_);
    }

private:
    friend class RunGuard;
    int current_ = 0;
    OperationLease lease_;  // the marker held by the current run
};

inline bool RunCheck::live() const { return owner_ && counter_ && counter_->isCurrent(token_); }

inline RunGuard::~RunGuard() {
    if (counter_ && check_.live()) counter_->lease_.release();
}

}  // namespace fenwa
