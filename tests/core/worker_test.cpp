#include <gtest/gtest.h>

#include <QThread>

#include "core/errors.h"
#include "core/worker.h"

using namespace fenwa;

namespace {

QCoro::Task<QString> failing() { return runOnWorker([]() -> QString { throw Exception(QStringLiteral("disk gone")); }); }

QCoro::Task<QString> caught(QCoro::Task<QString> task) {
    try {
        co_return co_await task;
    } catch (const std::exception& e) {
        co_return QStringLiteral("caught ") + errorText(e);
    }
}

}  // namespace

TEST(Worker, ResultsAndErrorsComeBackToTheMainThread) {
    QThread* main = QThread::currentThread();
    QThread* ranOn = nullptr;
    const QString value = QCoro::waitFor(runOnWorker([&ranOn] {
        ranOn = QThread::currentThread();
        return QStringLiteral("done");
    }));
    EXPECT_EQ(value, QStringLiteral("done"));
    EXPECT_NE(ranOn, main);
    EXPECT_EQ(QCoro::waitFor(caught(failing())), QStringLiteral("caught Exception: disk gone"));

    int calls = 0;
    QCoro::waitFor(runOnWorker([&calls] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

namespace {
QCoro::Task<QString> inlineClosure(QString text) {
    // The closure is built outside the co_await operand (g++ 12, see the header).
    auto first = runOnWorker([text] { return text + QStringLiteral("-1"); });
    const QString a = co_await first;
    auto second = runOnWorker([a, text] { return a + text; });
    co_return co_await second;
}
}  // namespace

TEST(Worker, CalledFromACoroutine) {
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(QCoro::waitFor(inlineClosure(QStringLiteral("a fairly long text that lives on the heap"))),
                  QStringLiteral("a fairly long text that lives on the heap-1a fairly long text that lives on the heap"));
}
