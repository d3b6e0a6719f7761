#include "cloud/transport/upload_stream.h"


namespace fenwa {

namespace detail {

void UploadChannel::push(UploadProgress p) {
    if (closed || error) return;
    events.push_back(p);
    wakeAll();
}

void UploadChannel::fail(std::exception_ptr e) {
    if (closed || error) return;
    error = std::move(e);
    wakeAll();
}

void UploadChannel::close() {
    if (closed) return;
    closed = true;
    wakeAll();
}

std::optional<UploadProgress> UploadChannel::take() {
    if (!events.empty()) {
        const UploadProgress p = events.front();
        events.pop_front();
        return p;
    }
    if (error) {
        closed = true;
        std::rethrow_exception(std::exchange(error, nullptr));
    }
    return std::nullopt;
}

}  // namespace detail

QCoro::Task<std::optional<UploadProgress>> UploadStream::next() {
    std::shared_ptr<detail::UploadChannel> ch = m_channel;
    while (!ch->ready()) {
        SignalWait woken = ch->wait();
        co_await woken;
    }
    co_return ch->take();
}

QCoro::Task<void> UploadStream::drain(std::function<void(const UploadProgress&)> onProgress) {
    UploadStream reader(m_channel);
    for (;;) {
        std::optional<UploadProgress> p = co_await reader.next();
        if (!p) break;
        if (onProgress) onProgress(*p);
    }
}

}  // namespace fenwa
