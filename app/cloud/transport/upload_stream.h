#pragma once

#include "cloud/transport/upload_progress.h"
#include "core/signal_wait.h"

#include <QObject>

#include <QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace fenwa {

namespace detail {

// Coroutines waiting for something to change: each checks its condition, then waits with
//     SignalWait woken = list.wait();
//     co_await woken;
// and resumes from the event loop after the next wakeAll().
class WakeList : public QObject {
    Q_OBJECT
public:
    SignalWait wait() { return SignalWait(this, &WakeList::woken); }
    void wakeAll() { emit woken(); }

signals:
    void woken();
};

// The buffer between an upload task and its reader.
class UploadChannel : public WakeList {
public:
    void push(UploadProgress p);
    void fail(std::exception_ptr error);
    void close();
    bool ready() const { return !events.empty() || error || closed; }
    // The next event, nothing at the end, or the error (thrown once).
    std::optional<UploadProgress> take();

    std::deque<UploadProgress> events;
    std::exception_ptr error;
    bool closed = false;
};
}  // namespace detail

// The stream of one upload: zero or more progress events, then either the end (success) or exactly
// one error. The upload runs whether or not anybody reads; events are buffered until read.
// Read it with
//     while (auto p = co_await stream.next()) { ... }   // the error is thrown by next()
// or
//     co_await stream.drain([](const UploadProgress& p) { ... });
// Copies share one stream; read it from one place only. Everything runs on the main thread.
class UploadStream {
public:
    explicit UploadStream(std::shared_ptr<detail::UploadChannel> channel) : m_channel(std::move(channel)) {}

    // The next event; std::nullopt once the stream has ended. Throws the upload's error once.
    QCoro::Task<std::optional<UploadProgress>> next();
    // Reads to the end, calling onProgress for every event; throws the upload's error.
    QCoro::Task<void> drain(std::function<void(const UploadProgress&)> onProgress = {});

private:
    std::shared_ptr<detail::UploadChannel> m_channel;
};

}  // namespace fenwa
