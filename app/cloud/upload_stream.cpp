/*
 * Carries upload progress from a producer to a coroutine through a shared channel. push, fail and
 * close change the channel and emit changed, which wakes next() to look again. Once the channel
 * has failed or closed, later events are dropped, but those already queued are still delivered.
 */
#include "cloud/upload_stream.h"

#include <QCoroSignal>

namespace fenwa {

namespace detail {

void UploadChannel::push(UploadProgress p) {
    if (closed || error) return;
    events.push_back(p);
    emit changed();
}

void UploadChannel::fail(std::exception_ptr e) {
    if (closed || error) return;
    error = std::move(e);
    emit changed();
}

void UploadChannel::close() {
    if (closed) return;
    closed = true;
    emit changed();
}

}  // namespace detail

QCoro::Task<std::optional<UploadProgress>> UploadStream::next() {
    // This share keeps the channel alive while the coroutine is suspended.
    const std::shared_ptr<detail::UploadChannel> ch = m_channel;
    for (;;) {
        if (!ch->events.empty()) {
            const UploadProgress p = ch->events.front();
            ch->events.pop_front();
            co_return p;
        }
        if (ch->error) {
            // The error comes after the queued events and is thrown once; later calls find the
            // channel closed and return nullopt.
            std::exception_ptr e = std::exchange(ch->error, nullptr);
            ch->closed = true;
            std::rethrow_exception(e);
        }
        if (ch->closed) co_return std::nullopt;
        co_await qCoro(ch.get(), &detail::UploadChannel::changed);
    }
}

QCoro::Task<void> UploadStream::drain(std::function<void(const UploadProgress&)> onProgress) {
    // Copied into the coroutine's frame, since the original stream may be gone after a suspension.
    const UploadStream self = *this;
    UploadStream reader = self;
    while (const auto p = co_await reader.next())
        if (onProgress) onProgress(*p);
}

}  // namespace fenwa
