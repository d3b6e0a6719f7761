#pragma once
// Runs one blocking job on a background worker and awaits it from the calling thread:
//   auto job = [request] { return compressInWorker(request); };
//   NativeCompressOutcome out = co_await onWorker(std::move(job));
// The job receives plain values only; whatever it throws is rethrown unchanged to the awaiter.
//
// g++ 12 destroys a lambda or aggregate temporary twice when it is built inside a co_await
// expression: build it as a named local first and pass it with std::move, as above.

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace fenwa {

template <class T>
struct WorkerReply {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct WorkerReply<void> {
    std::exception_ptr error;
};

template <class Job, class T = std::invoke_result_t<Job>>
QCoro::Task<T> onWorker(Job job) {
    auto run = [job = std::move(job)]() mutable {
        WorkerReply<T> r;
        try {
            if constexpr (std::is_void_v<T>) {
                job();
            } else {
                r.value.emplace(job());
            }
        } catch (...) {
            r.error = std::current_exception();
        }
        return r;
    };
    QFuture<WorkerReply<T>> future = QtConcurrent::run(std::move(run));
    auto reply = co_await future;
    if (reply.error) std::rethrow_exception(reply.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*reply.value);
}

}  // namespace fenwa
