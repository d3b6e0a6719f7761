#pragma once

// A request to stop, set on the main thread and seen by work on a worker at its next block.
//
//   CancelToken token;                                   // kept by the run
//   auto work = runOnWorker([token] { CancelScope scope(token); return convert(); });
//   token.cancel();                                      // a reset: the work throws CancelledException
//
// Code deep inside the work polls CancelScope::check() without being handed the token; on a thread
// without a scope the check does nothing. Copies of a token share one flag.

#include <QString>

#include <atomic>
#include <memory>

#include "core/errors.h"

namespace fenwa {

class CancelledException : public AppException {
public:
    QString toString() const override { return QStringLiteral("Cancelled"); }
};

class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Makes token the one CancelScope::check() polls on this thread while the scope lives.
class CancelScope {
public:
    explicit CancelScope(CancelToken token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

    // Throws CancelledException when this thread's token was cancelled.
    static void check();
    // The same as a question, for code that may not throw (a device read inside Qt).
    static bool cancelled();

private:
    CancelToken token_;
    CancelScope* previous_;
};

}  // namespace fenwa
