#pragma once

// File access shared by the small stores: one serial worker for their reads and writes, whole-file
// writes through a temporary file, and moving a damaged file aside before it is replaced.

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

#include "core/errors.h"
#include "core/worker.h"

namespace fenwa {

// One worker thread: tasks run one after another, in the order they were queued.
QThreadPool& storeIoPool();

// Waits up to timeoutMs for queued store reads and writes; true when none is left.
bool waitForStoreWrites(int timeoutMs);

namespace detail {
// Quitting waits a short while for store work (PendingWrites).
void trackUntilQuit(const QFuture<void>& work);
}  // namespace detail

// Runs fn on the store worker and resumes on the caller's thread (the main thread) with its result
// or its exception. Quitting waits briefly for it (PendingWrites).
//
// g++ 12 destroys a lambda or a temporary with a destructor that appears inside a co_await
// expression twice, so callers name the job and the awaitable first:
//     auto job = [path] { return read(path); };
//     auto reading = onStoreWorker(std::move(job));
//     auto value = co_await reading;
template <class F>
auto onStoreWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    auto work = startOnWorker(storeIoPool(), std::move(fn));
    detail::trackUntilQuit(QFuture<void>(work));
    return awaitWorker(std::move(work));
}

// The whole file, or none when it does not exist. Throws Exception when it exists but cannot be read.
std::optional<QByteArray> readFileIfExists(const QString& path);

// A stored file found unreadable at load and set aside (core/atomic_file.h, moveAsideUnreadable).
struct UnreadableStore {
    QString path;    // the store's file
    QString keptAs;  // where it is now; empty when it could not be moved and stays at `path`
    QString reason;  // why it could not be read
    bool operator==(const UnreadableStore&) const = default;
};

// What a store's load found: the value read (the default when the file is missing or unreadable)
// and, for a file that could not be read, where it was kept.
template <class T>
struct StoreRead {
    T value{};
    std::optional<UnreadableStore> unreadable;
};

// Sets an unreadable stored file aside; never throws (a failed move leaves keptAs empty).
UnreadableStore keepUnreadable(const QString& path, const QString& reason);

// Reads a store's file through parse (which throws on anything it does not accept). A missing
// file gives the default; a file that cannot be read or parsed is set aside (keepUnreadable) and
// gives the default. Blocking: run it on the store worker.
template <class T, class Parse>
StoreRead<T> readStore(const QString& path, Parse parse) {
    std::optional<QByteArray> data;
    try {
        data = readFileIfExists(path);
        if (!data) return {};
        return {parse(*data), std::nullopt};
    } catch (const std::exception& e) {
        return {T{}, keepUnreadable(path, stripExceptionPrefix(errorText(e)))};
    }
}

// "<path> could not be read (<reason>); kept as <keptAs>", for the log.
QString unreadableStoreLogText(const UnreadableStore& store);
// What a screen that lists the store's records says: "The stored list of <what> could not be read
// and was kept as <keptAs>." (or that it could not be set aside).
QString unreadableStoreSentence(const QString& what, const UnreadableStore& store);

// Writes data as the whole file through a temporary file and a rename, creating the folder first.
// When `readable` is given, an existing file that cannot be read or that it rejects is moved aside
// before being replaced. Throws Exception on failure; the previous file then stays as it was.
void writeFileWhole(const QString& path, const QByteArray& data,
                    const std::function<bool(const QByteArray&)>& readable = {});

// Creates a folder with its parents; throws Exception when that fails.
void ensureFolder(const QString& dir);

}  // namespace fenwa
