/*
 * Checks small core helpers: error texts, number formatting, time stamps, the application folder,
 * unit conversion, the log hook and package details. The tests share no results, but the
 * formatting and log tests change process-wide state, namely the locales, the Qt message handler
 * and the log hook. They reset it at their end so that it does not leak into tests that run later
 * in the same process.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <clocale>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/package_info.h"
#include "core/paths.h"
#include "core/time.h"
#include "core/units.h"

#include "app_data_home.h"

using namespace fenwa;

TEST(Errors, StripExceptionPrefixRemovesOneLeadingPrefixOnly) {
    // Only the exact text "Exception: " at the very start counts. A longer class name, leading
    // spaces or a missing space after the colon leaves the input as it is.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Exception: disk full", "disk full"},
        {"Exception: Exception: twice", "Exception: twice"},
        {"CompressionException: bad", "CompressionException: bad"},
        {"  Exception: spaced", "  Exception: spaced"},
        {"Exception:no space", "Exception:no space"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(stripExceptionPrefix(in), out) << in.toStdString();
}

TEST(Errors, TextForms) {
    EXPECT_EQ(Exception("The file is gone").toString(), "Exception: The file is gone");
    EXPECT_STREQ(Exception("é").what(), "Exception: é");
    // A standard exception gives its bare what() text, while Exception keeps its prefix, even when
    // handed over as an exception_ptr.
    EXPECT_EQ(errorText(std::runtime_error("plain")), "plain");
    EXPECT_EQ(errorText(std::make_exception_ptr(Exception("x"))), "Exception: x");
}

TEST(Format, FixedIsLocaleFree) {
    // German writes 572,2 with a decimal comma. Qt and the C library keep separate locales, so
    // both are switched to catch a leak from either.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates this locale";
    EXPECT_EQ(fixed(572.2049, 1), "572.2");
    EXPECT_EQ(fixed(1234567.891, 2), "1234567.89");
    EXPECT_EQ(fixed(10240.0, 0), "10240");
    EXPECT_EQ(fixed(0.0, 2), "0.00");
    // A tie rounds away from zero here; rounding half to even would give 2.
    EXPECT_EQ(fixed(2.5, 0), "3");
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

TEST(Time, IsoMicrosRoundTrip) {
    const qint64 t = 1767225600123456;  // 2026-01-01T00:00:00.123456Z
    const QString text = isoLocalMicros(t);
    // Ten characters of date, the T, eight of time, the point and six digits make 26, which leaves
    // no room for a zone suffix. The text is local time, so only the fraction is the same on every
    // machine.
    EXPECT_EQ(text.size(), 26);
    EXPECT_TRUE(text.endsWith(".123456")) << text.toStdString();
    EXPECT_EQ(parseIsoMicros(text), t);
    EXPECT_EQ(parseIsoMicros("2026-01-01T00:00:00.123456Z"), t);
    // One o'clock at +01:00 is midnight UTC, and .123 means 123000 microseconds, 456 fewer than in
    // t.
    EXPECT_EQ(parseIsoMicros("2026-01-01T01:00:00.123+01:00"), t - 456);
    EXPECT_FALSE(parseIsoMicros("yesterday").has_value());
    EXPECT_FALSE(parseIsoMicros("2026-13-01").has_value());
    const qint64 a = nowMicros();
    // The bound lies in November 2023 when counted in microseconds; a clock returning milliseconds
    // would fall far below it.
    EXPECT_GT(a, 1700000000000000);
}

TEST(Paths, AppSupportDirUnderXdgDataHome) {
    const fenwa::test::AppDataHome home;
    EXPECT_EQ(appSupportDir(), home.path() + "/fenwa");
    EXPECT_TRUE(QDir(home.path() + "/fenwa").exists());
}

TEST(Units, MebibytesAndThroughput) {
    EXPECT_EQ(toMb(3 * kMiB / 2), 1.5);
    EXPECT_EQ(toGb(5 * kGiB), 5.0);
    EXPECT_EQ(throughputMbps(3 * kMiB, 1.5), 2.0);
    // 1500000 microseconds are the same 1.5 seconds, so both overloads must give 3 / 1.5 = 2.
    EXPECT_EQ(throughputMbps(3 * kMiB, std::chrono::microseconds(1500000)), 2.0);
    // No measured time (or a clock that went backwards) is no speed, never infinity.
    for (double seconds : {0.0, -1.0}) EXPECT_EQ(throughputMbps(kMiB, seconds), 0.0);
    EXPECT_EQ(throughputMbps(kMiB, std::chrono::microseconds(0)), 0.0);
}

namespace {
// The Qt message handler is a plain function pointer, so its lambda cannot capture and needs a
// list at namespace scope.
QStringList g_printed;
}

TEST(AppLog, BracketedTagReachesHook) {
    // Before a hook is installed a line goes nowhere; the debug hook prints it.
    g_printed.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { g_printed << m; });
    setAppLogHook({});
    appLog("Early", "dropped");
    installDebugLogHook();
    appLog("Late", "printed");
    setAppLogHook({});
    qInstallMessageHandler(before);
    EXPECT_EQ(g_printed, QStringList{"[Late] printed"});

    QStringList lines;
    setAppLogHook([&](const QString& line) { lines << line; });
    appLog("Tray", "Setup failed: no tray");
    // The hook refers to the local list, so it must be cleared before the list goes out of scope.
    setAppLogHook({});
    EXPECT_EQ(lines, QStringList{"[Tray] Setup failed: no tray"});
}

TEST(PackageInfo, ReadOnceAndShared) {
    const PackageInfo& first = cachedPackageInfo();
    // Equal addresses show that both calls return one shared object, not equal copies.
    EXPECT_EQ(&first, &cachedPackageInfo());
    EXPECT_EQ(first.appName, QCoreApplication::applicationName());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(first.version).hasMatch()) << first.version.toStdString();
    EXPECT_FALSE(first.buildNumber.isEmpty());
}
