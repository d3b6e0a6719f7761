#pragma once

// A call queued from any thread to the thread of a QObject, as
// QMetaObject::invokeMethod(receiver, fn, Qt::QueuedConnection) does, that ThreadSanitizer follows:
// Qt's event queue and the reference count of the queued call are out of its sight
// (thread_handoff.h), so the functor names the hand-offs itself.

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

#include "core/thread_handoff.h"

namespace fenwa {

namespace detail {

// Each construction in its place (the last is the copy Qt keeps) hands over what the sending
// thread wrote so far, and the call takes it over. The sender's last reference to the queued call
// may go after the call ran, so the destruction, on either thread, takes over what the call did.
template <class F>
class QueuedCall {
public:
    explicit QueuedCall(F fn) : fn_(std::move(fn)) { handOver(this); }
    QueuedCall(const QueuedCall& other) : fn_(other.fn_) { handOver(this); }
    QueuedCall(QueuedCall&& other) noexcept(std::is_nothrow_move_constructible_v<F>) : fn_(std::move(other.fn_)) {
        handOver(this);
    }
    QueuedCall& operator=(const QueuedCall&) = delete;
    QueuedCall& operator=(QueuedCall&&) = delete;
    ~QueuedCall() { takeOver(this); }

    void operator()() {
        takeOver(this);
        fn_();
        handOver(this);
    }

private:
    F fn_;
};

}  // namespace detail

// fn runs on the receiver's thread, after everything the caller wrote before; it is dropped when
// the receiver is destroyed first.
template <class F>
void queueOnThreadOf(QObject* receiver, F fn) {
    QMetaObject::invokeMethod(receiver, detail::QueuedCall<F>(std::move(fn)), Qt::QueuedConnection);
}

}  // namespace fenwa
