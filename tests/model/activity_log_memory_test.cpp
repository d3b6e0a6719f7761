// Start-up over a long activity log: the history and the statistics read it and the first record
// of the run trims it, and the memory that takes stays what 10,000 rows take.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/time.h"
#include "model/activity_log_notifier.h"
#include "model/usage_stats.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':')) return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts counting the peak afresh from what the process holds now.
bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

ActivityRecord row(qint64 i) {
    ActivityRecord r;
    r.operation = i % 3 ? QStringLiteral("compress") : QStringLiteral("convert");
    r.timestamp = *parseIsoMicros(QStringLiteral("2020-01-01T00:00:00Z")) + i * 1000000;
    r.inputPath = QStringLiteral("/home/me/data/batch %1/input_%1.csv").arg(i);
    r.inputFormat = QStringLiteral("csv");
    r.inputSizeMb = 12.5;
    r.outputFile = r.inputPath + QStringLiteral(".zl");
    r.outputFormat = QStringLiteral("zl");
    r.outputSizeMb = 3.25;
    r.ratio = 3.85;
    r.durationS = 0.5;
    if (i % 5 == 0) r.pipelineSteps = QStringList{QStringLiteral("convert"), QStringLiteral("compress")};
    return r;
}

void writeLog(const QString& path, qint64 rows) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray out = (activityCsvHeader() + QLatin1Char('\n')).toUtf8();
    for (qint64 i = 0; i < rows; ++i) {
        out += activityCsvLine(row(i)).toUtf8();
        out += '\n';
        if (out.size() > (8 << 20)) {
            ASSERT_EQ(file.write(out), out.size());
            out.clear();
        }
    }
    ASSERT_EQ(file.write(out), out.size());
}

struct StartupFigures {
    qint64 peakGrowthKiB = 0;
    size_t shown = 0;
    qint64 linesAfter = 0;
};

// What start-up does with the log: the statistics (no file yet, so rebuilt from it), the history's
// first page and one record added.
StartupFigures startOver(const QString& logPath) {
    StartupFigures f;
    const qint64 before = statusKiB("VmRSS");
    EXPECT_TRUE(resetPeak());
    {
        ProviderContainer c;
        runTask(c.notifier(usageStatsProvider).ready());
        auto& history = c.notifier(activityLogProvider);
        runTask(history.ready());
        ActivityRecord added = row(10'000'000);
        added.timestamp = nowMicros();
        runTask(history.add(added));
        f.shown = c.read(activityLogProvider).value().size();
    }
    f.peakGrowthKiB = statusKiB("VmHWM") - before;
    f.linesAfter = countFileLines(logPath);
    return f;
}

}  // namespace

TEST(ActivityLogMemory, AStartOverAThousandTimesLongerLogTakesWhatTenThousandRowsTake) {
    if (underSanitizer()) GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
    AppDataHome home;
    const QString log = home.appFile(QStringLiteral("fenwa_activity.csv"));
    const QString stats = home.appFile(QStringLiteral("fenwa_stats.json"));

    writeLog(log, 10'000);
    const StartupFigures small = startOver(log);
    QFile::remove(stats);
    writeLog(log, 700'000);
    const StartupFigures large = startOver(log);

    std::printf("start-up peak growth: 10,000 rows %lld KiB, 700,000 rows %lld KiB\n", small.peakGrowthKiB,
                large.peakGrowthKiB);
    EXPECT_EQ(small.shown, 101u);
    EXPECT_EQ(large.shown, 101u);
    // The first record of the run trimmed the file to the newest 10,000 and added itself.
    EXPECT_EQ(large.linesAfter, 1 + 10'001);
    // Reading every row into memory took about 700 MB here.
    EXPECT_LT(large.peakGrowthKiB, small.peakGrowthKiB + 64 * 1024);
}
