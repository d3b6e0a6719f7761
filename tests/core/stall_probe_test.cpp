#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/stall_probe.h"

namespace {

struct Line {
    double t;
    double gap;
    double waited;  // ready to run while the machine ran other work
    double ran;     // on a CPU
};

std::vector<Line> readGaps(const QString& path, QString* header) {
    QFile f(path);
    std::vector<Line> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.split(' ');
        if (parts.size() == 2 && parts[0] == "start") *header = QString::fromLatin1(raw);
        if (parts.size() == 4)
            out.push_back({parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble()});
    }
    return out;
}

// The first reported gap of at least `ms` that ended `ms` or more after `from`.
std::optional<Line> gapOf(const QString& path, double from, double ms) {
    QString header;
    for (const Line& l : readGaps(path, &header))
        if (l.t >= from + ms && l.gap >= ms) return l;
    return std::nullopt;
}

double monotonicMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The probe is once per process: one test covers its lines.
TEST(StallProbe, startsOnTheMonotonicClockAndReportsABlockedEventLoop) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stall.log"));
    qputenv("FENWA_STALL_PROBE", path.toLocal8Bit());
    const double installed = monotonicMs();
    fenwa::installStallProbe();
    qunsetenv("FENWA_STALL_PROBE");

    // The start line carries the time on the monotonic clock.
    QString header;
    QTRY_VERIFY_WITH_TIMEOUT(!readGaps(path, &header).empty(), 5000);
    EXPECT_TRUE(header.startsWith(QLatin1String("start ")));
    const double started = header.mid(6).toDouble();
    EXPECT_GE(started, installed - 0.1);  // written to a tenth of a millisecond
    EXPECT_LE(started, monotonicMs() + 0.1);

    // A blocked main thread: the tick after it reports a gap at least as long, and the sleep is
    // not time spent waiting for a CPU.
    const double blocked = monotonicMs();
    QThread::msleep(150);
    auto reported = [&] { return gapOf(path, blocked, 150); };
    QTRY_VERIFY_WITH_TIMEOUT(reported().has_value(), 5000);
    EXPECT_GE(reported()->gap - reported()->waited, 149.9);
    EXPECT_LT(reported()->ran, 100.0);  // asleep, not running

    const std::vector<Line> lines = readGaps(path, &header);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].t, lines[i - 1].t);
    for (const Line& l : lines) {
        EXPECT_GE(l.waited, 0.0);
        EXPECT_LE(l.waited, l.gap);
        EXPECT_GE(l.ran, 0.0);
        EXPECT_LE(l.ran, l.gap);
    }

    // The main thread waits for one of Qt's pool threads, as a large fill does, while that thread is
    // ready but kept off its CPU by another: the wait is the machine's, not the event loop's.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    cpu_set_t others = allowed;  // the main thread stays off that CPU
    CPU_CLR(cpu, &others);
    if (CPU_COUNT(&others) == 0) GTEST_SKIP() << "one CPU: the main thread would wait for it too";
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof others, &others), 0);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int poolThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore helperPinned;
    pool->start([&] {  // the pool's one thread, on that CPU
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        helperPinned.release();
    });
    helperPinned.acquire();
    std::atomic<int> taken = -1;  // 0 once the CPU is held, or why it could not be
    std::thread busy([&] {        // a real-time thread holds that CPU for 150 ms
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        sched_param fifo{};
        fifo.sched_priority = 1;
        const int refused = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
        taken = refused;
        for (const double until = monotonicMs() + 150; !refused && monotonicMs() < until;) {
        }
    });
    while (taken < 0) QThread::yieldCurrentThread();
    if (taken > 0) {
        busy.join();
        pool->setMaxThreadCount(poolThreads);
        pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
        GTEST_SKIP() << "no real-time scheduling here to keep a thread off its CPU";
    }
    const double starved = monotonicMs();
    QSemaphore filled;
    pool->start([&] { filled.release(); });
    filled.acquire();
    busy.join();
    auto helperWait = [&] { return gapOf(path, starved, 140); };
    QTRY_VERIFY_WITH_TIMEOUT(helperWait().has_value(), 5000);
    EXPECT_LT(helperWait()->gap - helperWait()->waited, 50.0);
    QSemaphore restored;
    pool->start([&] {
        pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
        restored.release();
    });
    restored.acquire();
    pool->setMaxThreadCount(poolThreads);
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
}

}  // namespace
