#pragma once

// Runs blocking work (file reads, hashing, native jobs) on a thread pool and resumes the awaiting
// coroutine on the main thread with its result; an exception thrown by the work is rethrown there
// unchanged.
//
//   auto read = runOnWorker([path] { return readHead(path); });   // inside a coroutine: name it
//   const QByteArray head = co_await read;
//
// runOnWorker(work) queues on workerPool(); runOnWorker(pool, work) on a pool of its own (a
// serialPool keeps call order);
// startOnWorker gives the future itself, for work that is shared between awaiters or tracked
// until quit.
//
// Inside a coroutine, never build the closure in the co_await operand itself: g++ 12 destroys
// such a temporary closure twice (providers.h). A plain function may `return runOnWorker(...)`.
// The work receives plain values only and must not touch Qt objects of the main thread.

#include <QFuture>
#include <QFutureInterface>
#include <QThreadPool>
#include <QRunnable>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "core/thread_handoff.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace fenwa {

// The pool of the application's blocking work (as many threads as cores). Not Qt's global pool:
// Qt's raster engine hands parts of large fills to that one and holds the GUI thread until they are
// done, so a long job queued there would hold up painting.
QThreadPool& workerPool();

// The one-thread pool of that name, made on first use and kept for the process: its jobs run one
// after another in the order they were queued (a store's reads and writes). The same name gives
// the same pool.
QThreadPool& serialPool(const char* name);

namespace detail {

// The address every copy of a future shares, which names its hand-offs (thread_handoff.h).
template <class T>
const void* sharedStateOf(const QFuture<T>& future) {
    return &QFutureInterfaceBase::get(future).resultStoreBase();
}

// A finished future's result: a copy, or taken out when it cannot be copied.
template <class T>
T resultOf(QFuture<T>& future) {
    if constexpr (std::is_copy_constructible_v<T>)
        return future.result();
    else
        return future.takeResult();
}

// The work as the pool keeps and runs it. The pool's queue and the future's state are guarded by
// Qt's own locks, which ThreadSanitizer does not see (Qt is built without it), so the job names
// both hand-offs itself (thread_handoff.h): the queuing, after which the worker sees everything
// written before, and the end, after which awaitWorker sees everything the work wrote and threw.
// The last holder of the future's state frees the result: the job, on its thread, once awaitWorker
// has read it, is named too.
template <class T, class F>
class WorkerJob final : public QRunnable {
public:
    explicit WorkerJob(F work) : work_(std::move(work)) { state_.reportStarted(); }
    ~WorkerJob() override {
        if (!state_.isFinished()) state_.cancelAndFinish();  // never run: the awaiter is not left waiting
        if constexpr (kHandOffsNamed) takeOver(sharedStateOf(state_.future()));
    }
    QFuture<T> future() { return state_.future(); }

    void run() override {
        takeOver(this);
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>)
                work_();
            else
                state_.reportAndMoveResult(work_());
        } catch (...) {
            error = std::current_exception();
        }
        if constexpr (kHandOffsNamed) handOver(sharedStateOf(state_.future()));
        // The base's report: no result was stored, so none is cleared after the hand-over.
        if (error) static_cast<QFutureInterfaceBase&>(state_).reportException(error);
        state_.reportFinished();
    }

private:
    F work_;
    QFutureInterface<T> state_;
};

}  // namespace detail

template <class F>
QFuture<std::invoke_result_t<F>> startOnWorker(QThreadPool& pool, F work) {
    auto* job = new detail::WorkerJob<std::invoke_result_t<F>, F>(std::move(work));
    QFuture<std::invoke_result_t<F>> future = job->future();
    handOver(job);
    pool.start(job);  // the pool deletes it after run()
    return future;
}

template <class F>
QFuture<std::invoke_result_t<F>> startOnWorker(F work) {
    return startOnWorker(workerPool(), std::move(work));
}

// Awaits a future of startOnWorker: its result, or what the work threw. A move-only result is
// taken out of the future, which leaves it unfinished for anyone else holding it.
template <class T>
QCoro::Task<T> awaitWorker(QFuture<T> future) {
    QFuture<void> done(future);
    try {
        co_await done;  // rethrows what the work threw
    } catch (...) {
        if constexpr (kHandOffsNamed) takeOver(detail::sharedStateOf(future));
        throw;
    }
    if constexpr (kHandOffsNamed) takeOver(detail::sharedStateOf(future));
    if constexpr (!std::is_void_v<T>) {
        T value = detail::resultOf(future);
        if constexpr (kHandOffsNamed) handOver(detail::sharedStateOf(future));  // read: the job may free it
        co_return value;
    }
}

template <class F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(QThreadPool& pool, F work) {
    return awaitWorker(startOnWorker(pool, std::move(work)));
}

template <class F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(F work) {
    return runOnWorker(workerPool(), std::move(work));
}

}  // namespace fenwa
