#pragma once

// Waiting for a signal inside a coroutine:
//
//   SignalWait changed(notifier, &NotifierBase::changed);
//   co_await changed;                                   // the next emission
//
//   SignalWait finished(reply, &QNetworkReply::finished, std::chrono::seconds(5));
//   const bool emitted = co_await finished;             // false when the time ran out
//
// The coroutine resumes from the event loop, once, after the first emission that follows the
// making of the wait (or the timeout). The connection and the timer belong to a receiver object owned by the
// wait, so they end before the coroutine resumes and a call still queued dies with the wait when
// the awaiting frame is destroyed first. A sender destroyed during the wait never resumes it: the
// code after the co_await may use the sender without a guard. A wait made with `endsWithSender`
// is resumed instead, from the event loop, with false: for waits on an owner whose callers check
// their own guard, so that no frame is left suspended for good. A sender that is already gone makes
// the co_await return false at once. One co_await per object, on a named object (g++ 12 copies
// awaiters and destroys operand temporaries twice).
// Main thread (the thread of the awaiting coroutine) only.

#include <QObject>
#include <QPointer>

class QTimer;

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace fenwa {

class SignalWait {
public:
    struct EndsWithSender {};
    static constexpr EndsWithSender endsWithSender{};

    template <class Sender, class Signal>
    SignalWait(EndsWithSender, Sender* sender, Signal signal) : SignalWait(sender, signal) {
        resumesWhenGone_ = true;
        if (receiver_)
            QObject::connect(sender, &QObject::destroyed, receiver_.get(), [this] { finish(false); }, Qt::QueuedConnection);
    }
    template <class Sender, class Signal>
    SignalWait(Sender* sender, Signal signal, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
        : sender_(sender) {
        if (!sender) {
            done_ = true;
            return;
        }
        receiver_ = std::make_unique<QObject>();
        connection_ = QObject::connect(sender, signal, receiver_.get(), [this] { finish(true); },
                                       Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        if (timeout) startTimer(*timeout);
    }
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    ~SignalWait();

    struct Awaiter {
        SignalWait* wait;
        bool await_ready() const noexcept { return wait->done_; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { wait->waiting_ = waiting; }
        // True when the signal came, false when the time ran out or the sender is gone.
        bool await_resume() const noexcept { return wait->emitted_; }
    };
    // Only a named wait can be awaited.
    Awaiter operator co_await() & noexcept { return {this}; }

private:
    void startTimer(std::chrono::milliseconds timeout);
    void finish(bool emitted);

    QPointer<const QObject> sender_;
    std::unique_ptr<QObject> receiver_;  // context of the connection and the timer
    QMetaObject::Connection connection_;
    QTimer* timer_ = nullptr;  // child of receiver_
    std::coroutine_handle<> waiting_;
    bool done_ = false;
    bool emitted_ = false;
    bool resumesWhenGone_ = false;
};

// Closed until open() is called once; wait() resolves with true when it opens (at once when it is
// open), or with false, from the event loop, when the gate is destroyed closed.
class OnceGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return open_; }
    void open();
    QCoro::Task<bool> wait();

signals:
    void opened();

private:
    bool open_ = false;
};

// Coroutines that take turns in the order they asked: take() joins the end of the chain at the
// call and resumes once every earlier turn is over; a turn lasts until its Turn is destroyed.
//   TurnChain::Turn turn = co_await chain.take();   (named task first, as everywhere)
class TurnChain {
public:
    class Turn {
    public:
        explicit Turn(std::shared_ptr<OnceGate> mine) : mine_(std::move(mine)) {}
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (mine_) mine_->open();
        }

    private:
        std::shared_ptr<OnceGate> mine_;
    };

    TurnChain();
    QCoro::Task<Turn> take();

private:
    std::shared_ptr<OnceGate> tail_;  // opens when the last turn asked for is over
};

}  // namespace fenwa
