#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "await.h"
#include "core/errors.h"
#include "core/queued_call.h"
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
    const QString value = test::runTask(runOnWorker([&ranOn] {
        ranOn = QThread::currentThread();
        return QStringLiteral("done");
    }));
    EXPECT_EQ(value, QStringLiteral("done"));
    EXPECT_NE(ranOn, main);
    EXPECT_EQ(test::runTask(caught(failing())), QStringLiteral("caught Exception: disk gone"));

    int calls = 0;
    test::runTask(runOnWorker([&calls] { ++calls; }));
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
        EXPECT_EQ(test::runTask(inlineClosure(QStringLiteral("a fairly long text that lives on the heap"))),
                  QStringLiteral("a fairly long text that lives on the heap-1a fairly long text that lives on the heap"));
}

namespace {
QCoro::Task<QString> formatErrorOf(QCoro::Task<int> task) {
    try {
        co_await task;
    } catch (const FormatException& e) {
        co_return e.toString();
    }
    co_return QStringLiteral("no FormatException");
}
}  // namespace

TEST(Worker, SerialPoolKeepsCallOrderAndFuturesRethrowTheWorksOwnError) {
    QThreadPool& serial = serialPool("worker test");
    EXPECT_EQ(&serialPool("worker test"), &serial);
    EXPECT_NE(&serialPool("worker test, another"), &serial);
    EXPECT_EQ(serial.maxThreadCount(), 1);
    QStringList order;  // written only by the pool's one thread
    std::vector<QFuture<void>> queued;
    for (int i = 0; i < 20; ++i) queued.push_back(startOnWorker(serial, [&order, i] { order << QString::number(i); }));
    auto last = runOnWorker(serial, [&order] { return order.join(QLatin1Char(',')); });
    EXPECT_EQ(test::runTask(std::move(last)),
              QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19"));

    // Awaiting leaves the future finished for others holding it (quitting waits on such copies).
    QFuture<QString> shared = startOnWorker(serial, [] { return QStringLiteral("kept"); });
    EXPECT_EQ(test::runTask(awaitWorker(shared)), QStringLiteral("kept"));
    EXPECT_TRUE(shared.isFinished());
    EXPECT_EQ(shared.result(), QStringLiteral("kept"));

    // A shared future rethrows the original type to every awaiter, not a wrapper.
    QFuture<int> failed = startOnWorker([]() -> int { throw FormatException(QStringLiteral("bad header")); });
    for (int awaiter = 0; awaiter < 2; ++awaiter)
        EXPECT_EQ(test::runTask(formatErrorOf(awaitWorker(failed))), QStringLiteral("FormatException: bad header"));
}

TEST(Worker, MoveOnlyResults) {
    auto make = runOnWorker([] { return std::make_unique<QString>(QStringLiteral("moved")); });
    const std::unique_ptr<QString> value = test::runTask(std::move(make));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, QStringLiteral("moved"));
}

// Jobs queued faster than the pool's one thread takes them pass through its queue without a wait,
// and what they throw or leave behind comes back through the future's state: both sides see what
// the other wrote before the hand-off (ThreadSanitizer reports here when the hand-offs are hidden).
TEST(Worker, EachSideSeesWhatTheOtherWroteBeforeAHandOff) {
    QThreadPool serial;
    serial.setMaxThreadCount(1);
    std::vector<QFuture<qsizetype>> sizes;
    auto seen = std::make_shared<std::vector<QString>>();  // written by the pool's thread only
    qsizetype expected = 0;
    for (int i = 0; i < 400; ++i) {
        const QString text(40 + i % 7, QChar(u'a' + i % 26));
        expected += text.size();
        sizes.push_back(startOnWorker(serial, [text] { return text.size(); }));
        startOnWorker(serial, [seen, text] { seen->push_back(text); });
    }
    qsizetype total = 0;
    for (const auto& size : sizes) total += test::runTask(awaitWorker(size));
    EXPECT_EQ(total, expected);

    test::runTask(runOnWorker(serial, [seen] { seen->push_back(QStringLiteral("last")); }));
    ASSERT_EQ(seen->size(), 401u);
    EXPECT_EQ(seen->front(), QString(40, QLatin1Char('a')));
    EXPECT_EQ(seen->back(), QStringLiteral("last"));

    for (int i = 0; i < 50; ++i) {
        const QString reason = QStringLiteral("the disk went away while writing part ") + QString::number(i);
        auto failing = runOnWorker(serial, [reason]() -> QString { throw Exception(reason); });
        EXPECT_EQ(test::runTask(caught(std::move(failing))), QStringLiteral("caught Exception: ") + reason);
    }
}

// Calls queued from another thread carry what it wrote before them; the sender's own reference to
// a call may be the last one, dropped after the call ran here.
TEST(QueuedCall, TheReceiverSeesWhatTheSenderWroteBefore) {
    QObject receiver;
    constexpr int kCalls = 2000;
    qsizetype total = 0;
    int calls = 0;
    std::thread sender([&receiver, &total, &calls] {
        for (int i = 0; i < kCalls; ++i) {
            auto text = std::make_shared<QString>(30 + i % 5, QLatin1Char('q'));
            queueOnThreadOf(&receiver, [text, &total, &calls] {
                total += text->size();
                ++calls;
            });
        }
    });
    EXPECT_TRUE(test::waitUntil([&calls] { return calls == kCalls; }, 60000));
    sender.join();
    EXPECT_EQ(total, qsizetype(kCalls / 5) * (30 + 31 + 32 + 33 + 34));
}

TEST(Worker, BlockingWorkLeavesQtsGlobalPoolFree) {
    // Qt's raster engine paints parts of large fills on its global pool and waits for them on the
    // GUI thread: that pool must have a thread even when every worker is busy.
    QSemaphore release;
    std::vector<QFuture<void>> busy;
    const int workers = std::max(1, QThread::idealThreadCount());
    for (int i = 0; i < workers; ++i) busy.push_back(startOnWorker([&release] { release.acquire(); }));
    QSemaphore ran;
    EXPECT_TRUE(QThreadPool::globalInstance()->tryStart([&ran] { ran.release(); }));
    EXPECT_TRUE(ran.tryAcquire(1, 10000));
    release.release(workers);
    for (QFuture<void>& f : busy) f.waitForFinished();
}

// Work still queued when the application object goes ends first: a store's last write must not
// run on while the process tears down the statics it uses. The test runs itself as a child that
// queues slow writes and returns at once.
TEST(Worker, PoolsFinishTheirWorkBeforeTheApplicationGoes) {
    const QByteArray marker = qgetenv("FENWA_WORKER_EXIT_MARKER");
    if (!marker.isEmpty()) {
        // The serial pool's write outlasts the other pool's, so neither join covers the other.
        const std::pair<QThreadPool*, int> pools[] = {{&serialPool("exit test"), 600}, {&workerPool(), 200}};
        for (const auto& [pool, ms] : pools) {
            const std::string path = (QString::fromUtf8(marker) + "." + pool->objectName()).toStdString();
            startOnWorker(*pool, [path, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                std::ofstream(path) << "done";
            });
        }
        return;
    }
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FENWA_WORKER_EXIT_MARKER"), dir.filePath(QStringLiteral("marker")));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Worker.PoolsFinishTheirWorkBeforeTheApplicationGoes")});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    for (const QString& pool : {QStringLiteral("exit test"), QStringLiteral("fenwa workers")}) {
        QFile written(dir.filePath(QStringLiteral("marker.") + pool));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << pool.toStdString();
        EXPECT_EQ(written.readAll(), "done");
    }
}
