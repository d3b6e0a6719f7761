#pragma once

// Runs blocking work (file reads, hashing) on the global thread pool and resumes the awaiting
// coroutine on the main thread with its result; an exception thrown by the work is rethrown there.
//
//   auto read = runOnWorker([path] { return readHead(path); });   // inside a coroutine: name it
//   const QByteArray head = co_await read;
//
// Inside a coroutine, never build the closure in the co_await operand itself: g++ 12 destroys
// such a temporary closure twice (providers.h). A plain function may `return runOnWorker(...)`.
// The work receives plain values only and must not touch Qt objects of the main thread.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace fenwa {

namespace detail {

template <class T>
struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct WorkerOutcome<void> {
    std::exception_ptr error;
};

template <class T>
QCoro::Task<T> awaitWorker(QFuture<WorkerOutcome<T>> future) {
    WorkerOutcome<T> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

}  // namespace detail

template <class F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(F work) {
    using T = std::invoke_result_t<F>;
    QFuture<detail::WorkerOutcome<T>> future = QtConcurrent::run([work = std::move(work)]() mutable {
        detail::WorkerOutcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    return detail::awaitWorker<T>(std::move(future));
}

}  // namespace fenwa
