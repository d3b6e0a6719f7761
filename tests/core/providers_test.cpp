/*
 * Checks a container that builds values on first use, keeps them and tells dependents about
 * changes. The providers at file scope only describe how to build a value; the state lives in each
 * ProviderContainer, so tests can use the same provider without seeing each other's values. The
 * build counter and the failure switch are the exceptions, being shared by the whole file, and the
 * tests that rely on them set them first. Asynchronous tests need the event loop, which
 * waitUntil() keeps running. The last test covers run tokens that expire when a newer run begins.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include "core/providers.h"
#include "test_support.h"

using namespace fenwa;

namespace {

int g_built = 0;

class CounterNotifier : public Notifier<int> {
protected:
    int build() override {
        ++g_built;
        return 0;
    }

public:
    void set(int v) { setState(v); }
};
const NotifierProvider<CounterNotifier> counterProvider("counter");

class TenNotifier : public CounterNotifier {
protected:
    int build() override { return 10; }
};

// watch() returns the current value and also ties this provider to the counter, so a change there
// recomputes it.
const Provider<int> doubledProvider("doubled", [](Ref& ref) { return ref.watch(counterProvider) * 2; });
const Provider<QString> serviceProvider("service", [](Ref&) { return QStringLiteral("real"); });

// Loads after a delay; a setter during the load wins.
class SlowNotifier : public AsyncNotifier<QString> {
public:
    // Read only after the delay, so it must keep its value until the load has ended.
    static inline bool fail = false;
    void set(QString v) { setData(std::move(v)); }

protected:
    QCoro::Task<QString> buildAsync() override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (fail) throw Exception(QStringLiteral("disk on fire"));
        co_return QStringLiteral("loaded");
    }
};
const NotifierProvider<SlowNotifier> slowProvider("slow");

}  // namespace

TEST(Providers, CreatedLazilyOncePerContainer) {
    g_built = 0;
    ProviderContainer c;
    // Creating the container builds nothing; the first read does.
    EXPECT_EQ(g_built, 0);
    EXPECT_EQ(c.read(counterProvider), 0);
    c.notifier(counterProvider).set(3);
    EXPECT_EQ(c.read(counterProvider), 3);
    // Changing the state and reading again do not call build() a second time.
    EXPECT_EQ(g_built, 1);
    ProviderContainer other;
    EXPECT_EQ(other.read(counterProvider), 0);
    EXPECT_EQ(g_built, 2);
}

TEST(Providers, OverridesReplaceFactories) {
    ProviderContainer c({overrideWith(counterProvider, [] { return std::make_unique<TenNotifier>(); }),
                         overrideWithValue(serviceProvider, QStringLiteral("fake"))});
    EXPECT_EQ(c.read(counterProvider), 10);
    EXPECT_EQ(c.read(serviceProvider), QStringLiteral("fake"));
    // The dependent provider sees the replacement too: 10 * 2 = 20.
    EXPECT_EQ(c.read(doubledProvider), 20);
}

TEST(Providers, ListenGetsPreviousAndNextInOrder) {
    ProviderContainer c;
    std::vector<QString> seen;
    auto a = c.listen(counterProvider, [&](const int& prev, const int& next) { seen.push_back(QString("a %1>%2").arg(prev).arg(next)); });
    auto b = c.listen(counterProvider, [&](const int& prev, const int& next) { seen.push_back(QString("b %1>%2").arg(prev).arg(next)); });
    c.notifier(counterProvider).set(1);
    c.notifier(counterProvider).set(2);
    b.cancel();
    c.notifier(counterProvider).set(5);
    // Listeners run in the order they were added. After b is cancelled, the step from 2 to 5
    // reaches a alone.
    EXPECT_EQ(seen, (std::vector<QString>{"a 0>1", "b 0>1", "a 1>2", "b 1>2", "a 2>5"}));
}

TEST(Providers, WatchingProviderRecomputes) {
    ProviderContainer c;
    EXPECT_EQ(c.read(doubledProvider), 0);
    std::vector<int> seen;
    auto s = c.listen(doubledProvider, [&](const int&, const int& next) { seen.push_back(next); });
    c.notifier(counterProvider).set(4);
    c.notifier(counterProvider).set(5);
    EXPECT_EQ(c.read(doubledProvider), 10);
    // Only changes are reported, 4 * 2 and 5 * 2; the 0 present when listening began is not.
    EXPECT_EQ(seen, (std::vector<int>{8, 10}));
}

TEST(Providers, WidgetWatchEndsWithWidget) {
    ProviderContainer c;
    int calls = 0;
    auto* label = new QLabel;
    watch(label, c, counterProvider, [&](const int& v) {
        ++calls;
        label->setText(QString::number(v));
    });
    // watch() calls back at once with the current value, so the label needs no separate first
    // fill.
    EXPECT_EQ(calls, 1);
    c.notifier(counterProvider).set(7);
    EXPECT_EQ(label->text(), "7");
    delete label;
    c.notifier(counterProvider).set(8);
    // One call at the start and one for 7. A third, for 8, would write to the deleted label.
    EXPECT_EQ(calls, 2);
}

TEST(Providers, AsyncLoadingThenDataOrError) {
    SlowNotifier::fail = false;
    {
        ProviderContainer c;
        // The first read starts the load and returns immediately in the loading state.
        EXPECT_TRUE(c.read(slowProvider).isLoading());
        ASSERT_TRUE(test::waitUntil([&] { return !c.read(slowProvider).isLoading(); }));
        EXPECT_EQ(c.read(slowProvider).value(), "loaded");
    }
    SlowNotifier::fail = true;
    {
        ProviderContainer c;
        ASSERT_TRUE(test::waitUntil([&] { return !c.read(slowProvider).isLoading(); }));
        EXPECT_TRUE(c.read(slowProvider).hasError());
        // The error text comes without the "Exception: " prefix that toString() puts in front.
        EXPECT_EQ(c.read(slowProvider).errorText(), "disk on fire");
        EXPECT_EQ(c.read(slowProvider).valueOr("none"), "none");
    }
    SlowNotifier::fail = false;
}

TEST(Providers, SetterWinsOverLateLoad) {
    ProviderContainer c;
    // Getting the notifier starts its 50 ms load, and the value is set while that load is still
    // waiting.
    c.notifier(slowProvider).set("mine");
    bool waited = false;
    // The lambda is kept in a variable because the coroutine reaches its captures through the
    // lambda object after each wait; it must outlive the task.
    auto body = [&]() -> QCoro::Task<void> {
        co_await c.notifier(slowProvider).ready();
        waited = true;
    };
    auto t = body();
    ASSERT_TRUE(test::waitUntil([&] { return waited; }));
    EXPECT_EQ(c.read(slowProvider).value(), "mine");
}

TEST(Providers, ContainerDestroysInstancesSafelyWhileLoading) {
    { ProviderContainer c; (void)c.read(slowProvider); }
    // The load's 50 ms timer, started first, fires before this one: the load finds its notifier gone.
    QTimer after;
    after.setSingleShot(true);
    after.start(50);
    ASSERT_TRUE(test::waitUntil([&] { return !after.isActive(); }));
    SUCCEED();
}

TEST(RunCounter, OnlyNewestTokenIsCurrent) {
    QObject owner;
    RunCounter runs;
    const RunGuard a = runs.begin(&owner);
    EXPECT_TRUE(a);
    const RunGuard b = runs.begin(&owner);
    // Beginning b makes a stale at once, so late results of the first run can be told apart and
    // dropped.
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    // Ends the current run without starting another, leaving no valid token.
    runs.invalidate();
    EXPECT_FALSE(b);
}
