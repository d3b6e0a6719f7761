#pragma once

// Runs blocking work (file reads, hashing, native jobs) on a thread pool and resumes the awaiting
// coroutine on the main thread with its result; an exception thrown by the work is rethrown there
// unchanged.
//
//   auto read = runOnWorker([path] { return readHead(path); });   // inside a coroutine: name it
//   const QByteArray head = co_await read;
//
// runOnWorker(pool, work) queues on a pool of its own (a one-thread pool keeps call order);
// startOnWorker gives the future itself, for work that is shared between awaiters or tracked
// until quit.
//
// Inside a coroutine, never build the closure in the co_await operand itself: g++ 12 destroys
// such a temporary closure twice (providers.h). A plain function may `return runOnWorker(...)`.
// The work receives plain values only and must not touch Qt objects of the main thread.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <type_traits>
#include <utility>

namespace fenwa {

template <class F>
QFuture<std::invoke_result_t<F>> startOnWorker(QThreadPool& pool, F work) {
    using T = std::invoke_result_t<F>;
    return QtConcurrent::run(&pool, [work = std::move(work)](QPromise<T>& promise) mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

template <class F>
QFuture<std::invoke_result_t<F>> startOnWorker(F work) {
    return startOnWorker(*QThreadPool::globalInstance(), std::move(work));
}

// Awaits a future of startOnWorker: its result, or what the work threw. A move-only result is
// taken out of the future, which leaves it unfinished for anyone else holding it.
template <class T>
QCoro::Task<T> awaitWorker(QFuture<T> future) {
    QFuture<void> done(future);
    co_await done;  // rethrows what the work threw
    if constexpr (std::is_copy_constructible_v<T>)
        co_return future.result();
    else if constexpr (!std::is_void_v<T>)
        co_return future.takeResult();
}

template <class F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(QThreadPool& pool, F work) {
    return awaitWorker(startOnWorker(pool, std::move(work)));
}

template <class F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(F work) {
    return runOnWorker(*QThreadPool::globalInstance(), std::move(work));
}

}  // namespace fenwa
