#pragma once

// File access shared by the small stores: one serial worker for their reads and writes, whole-file
// writes through a temporary file, and moving a damaged file aside before it is replaced.

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

class QThreadPool;

namespace fenwa {

// One worker thread: tasks run one after another, in the order they were queued.
QThreadPool& storeIoPool();

// Waits up to timeoutMs for queued store reads and writes; true when none is left.
bool waitForStoreWrites(int timeoutMs);

namespace detail {
template <class T>
using StoreIoResult = std::variant<std::exception_ptr, std::conditional_t<std::is_void_v<T>, std::monostate, T>>;
QFuture<void> startOnStorePool(std::function<void()> job);
// Quitting waits a short while for store work (PendingWrites).
void trackUntilQuit(const QFuture<void>& work);
}  // namespace detail

// Runs fn on the store worker and resumes on the caller's thread (the main thread) with its result
// or its exception. Quitting waits briefly for it (PendingWrites).
//
// g++ 12 destroys a lambda or brace-initialised temporary that appears inside a co_await
// expression twice, so callers name the job first:
//     auto job = [path] { return read(path); };
//     auto value = co_await onStoreWorker(std::move(job));
template <class F>
auto onStoreWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto result = std::make_shared<detail::StoreIoResult<T>>();
    std::function<void()> job = [fn = std::move(fn), result]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                fn();
                *result = std::monostate{};
            } else {
                *result = fn();
            }
        } catch (...) {
            *result = std::current_exception();
        }
    };
    QFuture<void> done = detail::startOnStorePool(std::move(job));
    detail::trackUntilQuit(done);
    co_await done;
    if (auto* e = std::get_if<std::exception_ptr>(result.get()); e && *e) std::rethrow_exception(*e);
    if constexpr (!std::is_void_v<T>) co_return std::move(std::get<1>(*result));
}

// The whole file, or none when it does not exist. Throws Exception when it exists but cannot be read.
std::optional<QByteArray> readFileIfExists(const QString& path);

// Renames a stored file to "<name>.unreadable-<yyyyMMdd_HHmmss>" beside it and returns the new path.
// Throws Exception when the rename fails.
QString moveAside(const QString& path);

// Writes data as the whole file through a temporary file and a rename, creating the folder first.
// When `readable` is given, an existing file that cannot be read or that it rejects is moved aside
// before being replaced. Throws Exception on failure; the previous file then stays as it was.
void writeFileWhole(const QString& path, const QByteArray& data,
                    const std::function<bool(const QByteArray&)>& readable = {});

// Creates a folder with its parents; throws Exception when that fails.
void ensureFolder(const QString& dir);

}  // namespace fenwa
