#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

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
    auto reported = [&]() -> std::optional<Line> {
        for (const Line& l : readGaps(path, &header))
            if (l.t >= blocked + 150 && l.gap >= 150) return l;
        return std::nullopt;
    };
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
}

}  // namespace
