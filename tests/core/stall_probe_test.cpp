#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "core/stall_probe.h"

namespace {

struct Line {
    double t;
    double gap;
};

std::vector<Line> readGaps(const QString& path, QString* header) {
    QFile f(path);
    std::vector<Line> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.split(' ');
        if (parts.size() != 2) continue;
        if (parts[0] == "start") {
            *header = QString::fromLatin1(raw);
            continue;
        }
        out.push_back({parts[0].toDouble(), parts[1].toDouble()});
    }
    return out;
}

// The probe is once per process: one test covers its lines.
TEST(StallProbe, reportsABlockedEventLoopAndBeatsOnceASecond) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stall.log"));
    qputenv("FENWA_STALL_PROBE", path.toLocal8Bit());
    fenwa::installStallProbe();
    qunsetenv("FENWA_STALL_PROBE");

    QString header;
    // Idle: nothing but the heartbeat, all gaps short.
    QTRY_VERIFY_WITH_TIMEOUT(!readGaps(path, &header).empty(), 5000);
    EXPECT_TRUE(header.startsWith(QLatin1String("start ")));
    for (const Line& l : readGaps(path, &header)) EXPECT_LT(l.gap, 30.0) << "idle gap " << l.gap;

    QThread::msleep(150);  // the main thread is blocked: the next tick reports the gap
    QTRY_VERIFY_WITH_TIMEOUT(readGaps(path, &header).back().gap >= 150.0, 5000);
    const std::vector<Line> lines = readGaps(path, &header);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].t, lines[i - 1].t);
    EXPECT_LT(lines.back().gap, 1000.0);
}

}  // namespace
