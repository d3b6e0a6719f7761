#include "core/signal_wait.h"

#include <QTimer>

#include <utility>

namespace fenwa {

SignalWait::~SignalWait() = default;

void SignalWait::startTimer(std::chrono::milliseconds timeout) {
    timer_ = new QTimer(receiver_.get());
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, receiver_.get(), [this] { finish(false); });
    timer_->start(timeout);
}

void SignalWait::finish(bool emitted) {
    // A call queued before the sender was destroyed still arrives: the sender is gone, so no resume
    // unless the wait ends with its sender.
    if (done_ || (!sender_ && !resumesWhenGone_)) return;
    if (!sender_) emitted = false;
    done_ = true;
    emitted_ = emitted;
    // Nothing of this wait may call again: the coroutine can destroy it as soon as it runs.
    QObject::disconnect(connection_);
    if (timer_) timer_->stop();
    if (const std::coroutine_handle<> waiting = std::exchange(waiting_, {})) waiting.resume();
}

void OnceGate::open() {
    if (open_) return;
    open_ = true;
    emit opened();
}

QCoro::Task<bool> OnceGate::wait() {
    while (!open_) {
        SignalWait opened(SignalWait::endsWithSender, this, &OnceGate::opened);
        if (!co_await opened) co_return false;
    }
    co_return true;
}

TurnChain::TurnChain() : tail_(std::make_shared<OnceGate>()) { tail_->open(); }

QCoro::Task<TurnChain::Turn> TurnChain::take() {
    const std::shared_ptr<OnceGate> previous = std::exchange(tail_, std::make_shared<OnceGate>());
    Turn turn(tail_);
    QCoro::Task<bool> earlier = previous->wait();
    co_await earlier;
    co_return std::move(turn);
}

}  // namespace fenwa
