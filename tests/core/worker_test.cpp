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
