// Waiting for signals in coroutines: one resume per wait, nothing after the waiting frame or the
// sender is gone. The faults these catch are use-after-free; run them under AddressSanitizer too.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

#include "await.h"
#include "core/providers.h"
#include "core/signal_wait.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// Delivers every queued call, including those posted while delivering.
void deliverQueued() { QCoreApplication::sendPostedEvents(); }

QCoro::Task<void> waitRenamed(QObject* sender, int* resumed) {
    SignalWait renamed(sender, &QObject::objectNameChanged);
    co_await renamed;
    ++*resumed;
}

// A coroutine whose frame its owner destroys, finished or suspended.
struct OwnedFrame {
    struct promise_type {
        OwnedFrame get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    OwnedFrame(std::coroutine_handle<promise_type> h) : handle(h) {}
    OwnedFrame(const OwnedFrame&) = delete;
    ~OwnedFrame() { handle.destroy(); }
    std::coroutine_handle<promise_type> handle;
};

OwnedFrame waitRenamedInFrame(QObject* sender, int* resumed,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    SignalWait renamed(sender, &QObject::objectNameChanged, timeout);
    co_await renamed;
    ++*resumed;
}

// Loads once released; publish() sets a new value at once.
class GatedNotifier : public AsyncNotifier<int> {
public:
    OnceGate release;
    void publish(int v) { setData(v); }

protected:
    QCoro::Task<int> buildAsync() override {
        co_await release.wait();
        co_return 1;
    }
};
const NotifierProvider<GatedNotifier> gatedProvider("gated");

// Waits for the first load, then publishes without suspending.
QCoro::Task<void> publishWhenReady(GatedNotifier& n, int value, int* resumed) {
    auto loading = n.ready();
    if (!co_await loading) co_return;
    n.publish(value);
    ++*resumed;
}

QCoro::Task<void> readyOutcome(GatedNotifier& n, std::optional<bool>* outcome) {
    auto loading = n.ready();
    *outcome = co_await loading;
}

OwnedFrame waitEndingWithSender(QObject* sender, std::optional<bool>* outcome) {
    SignalWait renamed(SignalWait::endsWithSender, sender, &QObject::objectNameChanged);
    *outcome = co_await renamed;
}

}  // namespace

TEST(SignalWait, TwoEmissionsInOneTurnResumeOnce) {
    QObject sender;
    int resumed = 0;
    QCoro::Task<void> waiting = waitRenamed(&sender, &resumed);
    sender.setObjectName(QStringLiteral("a"));
    sender.setObjectName(QStringLiteral("b"));
    deliverQueued();
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(waiting.isReady());
}

TEST(SignalWait, FrameDestroyedBeforeOrAfterTheEmissionIsNeverResumed) {
    for (const bool emitFirst : {false, true}) {
        SCOPED_TRACE(emitFirst ? "emission queued, then frame destroyed" : "frame destroyed, then emission");
        QObject sender;
        int resumed = 0;
        {
            OwnedFrame frame = waitRenamedInFrame(&sender, &resumed);
            if (emitFirst) sender.setObjectName(QStringLiteral("queued"));
        }
        sender.setObjectName(QStringLiteral("after"));
        deliverQueued();
        EXPECT_EQ(resumed, 0);
    }
    // A wait that ends with its sender resumes from the event loop, with false even when the
    // signal came just before the sender went.
    for (const bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "signal queued before the sender goes" : "no signal");
        auto sender = std::make_unique<QObject>();
        std::optional<bool> outcome;
        OwnedFrame frame = waitEndingWithSender(sender.get(), &outcome);
        if (signalled) sender->setObjectName(QStringLiteral("queued before the sender goes"));
        sender.reset();
        EXPECT_FALSE(outcome.has_value());
        deliverQueued();
        EXPECT_EQ(outcome, std::optional(false));
        EXPECT_TRUE(frame.handle.done());
    }
}

TEST(SignalWait, SenderDestroyedDuringTheWaitNeverResumes) {
    for (const bool withTimeout : {false, true}) {
        SCOPED_TRACE(withTimeout ? "with a timeout" : "without a timeout");
        auto sender = std::make_unique<QObject>();
        int resumed = 0;
        OwnedFrame frame = waitRenamedInFrame(
            sender.get(), &resumed, withTimeout ? std::optional(std::chrono::milliseconds(1)) : std::nullopt);
        sender->setObjectName(QStringLiteral("queued before the sender goes"));
        sender.reset();
        // A later timer: the wait's own 1 ms timer has fired by the time this one does.
        bool later = false;
        QTimer::singleShot(20, [&] { later = true; });
        ASSERT_TRUE(test::waitUntil([&] { return later; }));
        deliverQueued();
        EXPECT_EQ(resumed, 0);
    }
}

TEST(SignalWait, ResultSaysWhetherTheSignalCameOrTheTimeRanOut) {
    QObject sender;
    std::optional<bool> emitted;
    auto wait = [&](std::chrono::milliseconds timeout) -> QCoro::Task<void> {
        SignalWait renamed(&sender, &QObject::objectNameChanged, timeout);
        emitted = co_await renamed;
    };
    QCoro::Task<void> timedOut = wait(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return emitted.has_value(); }));
    EXPECT_FALSE(*emitted);

    emitted.reset();
    QCoro::Task<void> signalled = wait(std::chrono::hours(1));
    sender.setObjectName(QStringLiteral("now"));
    ASSERT_TRUE(test::waitUntil([&] { return emitted.has_value(); }));
    EXPECT_TRUE(*emitted);

    // A sender already gone: no wait at all.
    QObject* gone = nullptr;
    auto waitGone = [&]() -> QCoro::Task<void> {
        SignalWait none(gone, &QObject::objectNameChanged);
        emitted = co_await none;
    };
    emitted.reset();
    QCoro::Task<void> immediate = waitGone();
    ASSERT_TRUE(emitted.has_value());
    EXPECT_FALSE(*emitted);
}

// Two coroutines wait for the first load; the first publishes again without suspending, which
// emits the change signal a second time in the same turn while the second still waits.
TEST(SignalWait, TwoReadyWaitersWhereTheFirstPublishesAgain) {
    ProviderContainer c;
    GatedNotifier& n = c.notifier(gatedProvider);
    int resumed = 0;
    QCoro::Task<void> first = publishWhenReady(n, 2, &resumed);
    QCoro::Task<void> second = publishWhenReady(n, 3, &resumed);
    n.release.open();
    ASSERT_TRUE(test::waitUntil([&] { return resumed == 2; }));
    deliverQueued();
    EXPECT_EQ(resumed, 2);
    EXPECT_EQ(c.read(gatedProvider).value(), 3);
}

// The waiting caller ends (its own guard tells it the owner went), so no frame is left suspended.
TEST(SignalWait, ReadyResolvesFalseWhenTheNotifierIsDestroyed) {
    std::optional<bool> outcome;
    std::optional<QCoro::Task<void>> waiting;
    {
        ProviderContainer c;
        waiting = readyOutcome(c.notifier(gatedProvider), &outcome);
        deliverQueued();
        EXPECT_FALSE(outcome.has_value());
    }
    deliverQueued();
    EXPECT_EQ(outcome, std::optional(false));
    EXPECT_TRUE(waiting->isReady());
}

TEST(OnceGate, OpensOnceForEveryWaiterAndAtOnceAfterwards) {
    OnceGate gate;
    int resumed = 0;
    auto wait = [&]() -> QCoro::Task<void> {
        co_await gate.wait();
        ++resumed;
    };
    QCoro::Task<void> a = wait();
    QCoro::Task<void> b = wait();
    gate.open();
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return resumed == 2; }));
    QCoro::Task<void> late = wait();
    EXPECT_EQ(resumed, 3);

    // A gate destroyed closed resolves its waiters with false, from the event loop.
    auto closed = std::make_unique<OnceGate>();
    std::optional<bool> opened;
    auto waitClosed = [&](OnceGate* g) -> QCoro::Task<void> {
        QCoro::Task<bool> waiting = g->wait();
        opened = co_await waiting;
    };
    QCoro::Task<void> ended = waitClosed(closed.get());
    closed.reset();
    EXPECT_FALSE(opened.has_value());
    deliverQueued();
    EXPECT_EQ(opened, std::optional(false));
}

TEST(TurnChain, TurnsRunInCallOrderAndEachLastsUntilItsTurnGoes) {
    TurnChain chain;
    std::vector<QString> log;
    OnceGate releaseFirst;
    auto take = [&](QString name, OnceGate* holdUntil) -> QCoro::Task<void> {
        QCoro::Task<TurnChain::Turn> queued = chain.take();
        const TurnChain::Turn turn = co_await queued;
        log.push_back(name + QStringLiteral(" in"));
        if (holdUntil) {
            QCoro::Task<bool> held = holdUntil->wait();
            co_await held;
        }
        log.push_back(name + QStringLiteral(" out"));
    };
    QCoro::Task<void> a = take(QStringLiteral("a"), &releaseFirst);  // a free chain: in at once
    QCoro::Task<void> b = take(QStringLiteral("b"), nullptr);
    QCoro::Task<void> c = take(QStringLiteral("c"), nullptr);
    deliverQueued();
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("a in")}));
    releaseFirst.open();
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("a in"), QStringLiteral("a out"), QStringLiteral("b in"),
                                         QStringLiteral("b out"), QStringLiteral("c in"), QStringLiteral("c out")}));
    // Once every turn is over, the next one starts at the call.
    QCoro::Task<void> d = take(QStringLiteral("d"), nullptr);
    EXPECT_EQ(log.back(), QStringLiteral("d out"));
}
