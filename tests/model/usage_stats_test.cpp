#include <gtest/gtest.h>

#include <QDir>

#include "core/app_log.h"
#include "core/time.h"
#include "model/activity_log_notifier.h"
#include "model/usage_stats.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

ActivityRecord rec(const char* op, double inMb, double outMb, double ratio) {
    ActivityRecord r;
    r.operation = QString::fromLatin1(op);
    r.timestamp = nowMicros();
    r.inputSizeMb = inMb;
    r.outputSizeMb = outMb;
    r.ratio = ratio;
    return r;
}

class UsageStatsTest : public AppDirTest {
protected:
    QString statsPath() { return appFile(QStringLiteral("fenwa_stats.json")); }
};

}  // namespace

TEST_F(UsageStatsTest, FoldingTable) {
    UsageStats s;
    s = s.apply(rec("compress", 100, 20, 5));
    EXPECT_EQ(s.compressRuns, 1);
    EXPECT_DOUBLE_EQ(s.totalSavedMb, 80);
    EXPECT_DOUBLE_EQ(s.bestRatio, 5);
    // A run that grew the data saves nothing, still adds its ratio, and does not lower the best.
    s = s.apply(rec("compress", 10, 12, 0.83));
    EXPECT_DOUBLE_EQ(s.totalSavedMb, 80);
    EXPECT_DOUBLE_EQ(s.sumRatios, 5.83);
    EXPECT_DOUBLE_EQ(s.bestRatio, 5);
    EXPECT_DOUBLE_EQ(s.totalOriginalMb, 110);
    EXPECT_DOUBLE_EQ(s.totalCompressedMb, 32);
    const UsageStats before = s;
    s = s.apply(rec("batch", 500, 0, 0));
    UsageStats expected = before;
    expected.batchRuns = 1;
    EXPECT_EQ(s, expected);  // batchRuns only
    s = s.apply(rec("decompress", 7, 70, 0));
    expected.totalProcessedMb += 7;
    EXPECT_EQ(s, expected);  // processed only
    s = s.apply(rec("convert", 3, 1, 0)).apply(rec("cloud", 4, 4, 0));
    EXPECT_EQ(s.convertRuns, 1);
    EXPECT_EQ(s.cloudRuns, 1);
    EXPECT_DOUBLE_EQ(s.totalConvertedMb, 3);
    EXPECT_DOUBLE_EQ(s.totalUploadedMb, 4);
    EXPECT_DOUBLE_EQ(s.totalProcessedMb, 110 + 7 + 3 + 4);
}

TEST_F(UsageStatsTest, FileIsCompactJsonAsPythonWritesIt) {
    UsageStats s;
    s.schemaVersion = 1;  // always written as 3
    s.compressRuns = 2;
    s.totalOriginalMb = 1.5;
    s.bestRatio = 12.25;
    s.sumRatios = 0.1 + 0.2;
    writeUsageStatsFile(statsPath(), s);
    const QByteArray py = python(QStringLiteral(R"PY(
import json, sys
d = {"schemaVersion": 3, "compressRuns": 2, "convertRuns": 0, "cloudRuns": 0, "batchRuns": 0, "totalOriginalMb": 1.5,
     "totalCompressedMb": 0.0, "totalSavedMb": 0.0, "sumRatios": 0.1 + 0.2, "bestRatio": 12.25, "totalProcessedMb": 0.0,
     "totalUploadedMb": 0.0, "totalConvertedMb": 0.0}
sys.stdout.write(json.dumps(d, separators=(",", ":")))
)PY"));
    EXPECT_EQ(readAll(statsPath()), py);
    UsageStats back = readUsageStatsFile(statsPath());
    s.schemaVersion = 3;
    EXPECT_EQ(back, s);
}

TEST_F(UsageStatsTest, FromJsonTable) {
    struct Case {
        const char* text;
        int schema;
        qint64 compressRuns;
        double saved;
    } cases[] = {
        {R"({"schemaVersion":3,"compressRuns":4.7,"totalSavedMb":2})", 3, 4, 2.0},
        {R"({"schemaVersion":3,"compressRuns":null,"totalSavedMb":null})", 3, 0, 0.0},
        {R"({"compressRuns":4})", 1, 4, 0.0},
        {R"({"schemaVersion":3,"compressRuns":"4"})", 3, 0, 0.0},  // wrong type: empty default
        {R"({"schemaVersion":3,"totalSavedMb":true})", 3, 0, 0.0},
        {R"([1,2])", 3, 0, 0.0},
        {R"({"schemaVersion":3,)", 3, 0, 0.0},
    };
    for (const auto& c : cases) {
        writeAll(statsPath(), c.text);
        const auto s = readUsageStatsFile(statsPath());
        EXPECT_EQ(s.schemaVersion, c.schema) << c.text;
        EXPECT_EQ(s.compressRuns, c.compressRuns) << c.text;
        EXPECT_DOUBLE_EQ(s.totalSavedMb, c.saved) << c.text;
    }
}

TEST_F(UsageStatsTest, OlderSchemaIsRebuiltFromTheLogAndSaved) {
    ActivityLogFile log;
    log.append(rec("compress", 10, 5, 2));
    log.append(rec("batch", 10, 5, 2));
    for (const char* old : {R"({"schemaVersion":2,"compressRuns":99})", R"({"compressRuns":99})"}) {
        writeAll(statsPath(), old);
        ProviderContainer c;
        runTask(c.notifier(usageStatsProvider).ready());
        const auto s = c.read(usageStatsProvider).value();
        EXPECT_EQ(s.compressRuns, 1) << old;
        EXPECT_EQ(s.batchRuns, 1) << old;
        EXPECT_EQ(readUsageStatsFile(statsPath()), s);
        EXPECT_TRUE(readAll(statsPath()).startsWith("{\"schemaVersion\":3,"));
    }
}

TEST_F(UsageStatsTest, FreshInstallWritesTheEmptyDefault) {
    ProviderContainer c;
    runTask(c.notifier(usageStatsProvider).ready());
    EXPECT_EQ(c.read(usageStatsProvider).value(), UsageStats{});
    EXPECT_EQ(readUsageStatsFile(statsPath()), UsageStats{});
    EXPECT_TRUE(QFile::exists(statsPath()));
}

// A file that cannot be read loses nothing: it is kept aside and, like a missing one, the totals
// come back from the activity log.
TEST_F(UsageStatsTest, UnreadableFileIsKeptAsideAndRebuiltFromTheLog) {
    const QByteArray damaged[] = {
        "{\"schemaVersion\":3,\"compressRuns\":12",            // cut short
        "{\"schemaVersion\":3,\"compressRuns\":\"12\"}",       // a count of the wrong type
        "[3,12]",                                              // not an object
    };
    for (const QByteArray& text : damaged) {
        QDir(appDir()).removeRecursively();
        QDir().mkpath(appDir());
        ActivityLogFile log;
        log.append(rec("compress", 10, 5, 2));
        log.append(rec("convert", 4, 1, 0));
        writeAll(statsPath(), text);
        QStringList lines;
        setAppLogHook([&](const QString& line) { lines << line; });
        ProviderContainer c;
        auto& stats = c.notifier(usageStatsProvider);
        runTask(stats.record(rec("compress", 1, 1, 1)));  // before the load: it waits for it
        setAppLogHook({});
        const UsageStats s = c.read(usageStatsProvider).value();
        EXPECT_EQ(s.compressRuns, 2) << text.constData();
        EXPECT_EQ(s.convertRuns, 1) << text.constData();
        EXPECT_DOUBLE_EQ(s.totalOriginalMb, 11) << text.constData();
        EXPECT_EQ(readUsageStatsFile(statsPath()), s);
        const auto aside = QDir(appDir()).entryList({QStringLiteral("fenwa_stats.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1) << text.constData();
        EXPECT_EQ(readAll(QDir(appDir()).filePath(aside[0])), text);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[UsageStats] ") + statsPath() + QStringLiteral(" could not be read (")));
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("kept as ") + QDir(appDir()).filePath(aside[0]))) << lines[0].toStdString();
    }
}

TEST_F(UsageStatsTest, FailedSaveFailsRecordAndKeepsThePublishedValue) {
    ProviderContainer c;
    auto& stats = c.notifier(usageStatsProvider);
    runTask(stats.record(rec("compress", 1, 1, 1)));
    QFile::remove(statsPath());
    QDir().mkpath(statsPath() + QStringLiteral("/blocked"));  // a folder where the file goes
    EXPECT_ANY_THROW(runTask(stats.record(rec("compress", 1, 1, 1))));
    EXPECT_EQ(c.read(usageStatsProvider).value().compressRuns, 1);
}

TEST_F(UsageStatsTest, RecordsStartedTogetherAllCount) {
    ProviderContainer c;
    auto& stats = c.notifier(usageStatsProvider);
    runTask(stats.ready());
    // Each save runs on the store worker; a record begun while another is saving folds over its totals.
    QCoro::Task<void> first = stats.record(rec("compress", 4, 1, 4));
    QCoro::Task<void> second = stats.record(rec("convert", 2, 2, 1));
    QCoro::Task<void> third = stats.record(rec("compress", 6, 2, 3));
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    for (const UsageStats& s : {c.read(usageStatsProvider).value(), readUsageStatsFile(statsPath())}) {
        EXPECT_EQ(s.compressRuns, 2);
        EXPECT_EQ(s.convertRuns, 1);
        EXPECT_DOUBLE_EQ(s.totalSavedMb, 7.0);
        EXPECT_DOUBLE_EQ(s.bestRatio, 4.0);
    }
}
