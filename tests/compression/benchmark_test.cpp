/*
 * Runs the benchmark of one file through the OpenZL bridge and the gzip, zstd and lz4 command-line
 * tools, first on the engine alone and then through the notifier that publishes its state. Which
 * tools can be found is steered through PATH, and the failure cases put fake shell scripts there,
 * so a test holds an Env that restores the process-wide variables at its end. The notifier tests
 * empty PATH, which leaves the bridge's row alone, and check the state, the active-operation
 * marker and the effect of an overlapping run or a reset.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "model/active_operation.h"
#include "compression/benchmark_engine.h"
#include "compression/benchmark_state.h"
#include "core/app_log.h"
#include "await.h"
#include "compression/benchmark_figures.h"
#include "test_support.h"

using namespace fenwa;

namespace {

QString bridgePath() { return test::buildDir() + "/libfenwa_bridge.so"; }

// The cities repeat every 40 rows and the temperatures every 35, which keeps the text very
// compressible: row 41 is "41,city1,6.5". The ratio check of 1.5 relies on that.
QByteArray sampleCsv() {
    QByteArray b = "id,city,temp\n";
    for (int i = 0; i < 20000; ++i) b += QByteArray::number(i) + ",city" + QByteArray::number(i % 40) + "," + QByteArray::number(i % 35) + ".5\n";
    return b;
}

// A private temporary folder and PATH for the duration of a test.
struct Env {
    QTemporaryDir tmp;
    QByteArray oldPath = qgetenv("PATH");
    QByteArray oldTmp = qgetenv("TMPDIR");
    // Member initialisers run before this body, so oldTmp already holds the earlier value when
    // TMPDIR is replaced.
    Env() { qputenv("TMPDIR", tmp.path().toUtf8()); }
    ~Env() {
        qputenv("PATH", oldPath);
        // qgetenv gives an empty value for an unset variable too, so an empty TMPDIR comes back as
        // unset.
        if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", oldTmp);
    }
    QStringList residue() const { return QDir(tmp.path()).entryList({"fenwa_bench_*"}, QDir::AllEntries | QDir::Hidden); }
    // Returns the folder and not the script's path, because the folder is what a caller puts into
    // PATH. The same name written again replaces the earlier script.
    QString fakeTool(const QString& name, const QByteArray& body) {
        QDir(tmp.path()).mkpath("bin");
        const QString path = tmp.path() + "/bin/" + name;
        test::writeAll(path, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return tmp.path() + "/bin";
    }
};

QStringList names(const BenchmarkResults& r) {
    QStringList out;
    for (const auto& e : r.entries) out << e.name;
    return out;
}

}  // namespace

TEST(BenchmarkEngine, RealToolsGiveValidOutputsAndLeaveNothing) {
    Env env;
    const QString input = env.tmp.path() + "/data.csv";
    test::writeAll(input, sampleCsv());
    BenchmarkEngine engine(bridgePath());
    QStringList checked;
    // The tool's name doubles as the program to run: each command-line tool tests its own output
    // with -t while the file still exists. The bridge's row has no such program and is passed
    // over.
    engine.setOutputInspector([&](const QString& tool, const QString& path) {
        if (tool == "Fenwa (OpenZL)") return;
        const QString tester = tool;
        const auto r = test::runProcess(tester, {"-t", "-q", path});
        EXPECT_EQ(r.exitCode, 0) << tool.toStdString() << r.err.toStdString();
        checked << tool;
    });
    const auto results = test::runTask(engine.run(input));
    EXPECT_EQ(names(results), (QStringList{"Fenwa (OpenZL)", "gzip", "zstd", "lz4"}));
    EXPECT_EQ(checked, (QStringList{"gzip", "zstd", "lz4"}));
    for (const auto& e : results.entries) {
        EXPECT_GT(e.ratio, 1.5) << e.name.toStdString();
        EXPECT_GE(e.throughputMbps, 0.0);
    }
    EXPECT_TRUE(env.residue().isEmpty()) << env.residue().join(',').toStdString();
}

TEST(BenchmarkEngine, FailingSleepingAndMissingTools) {
    Env env;
    const QString input = env.tmp.path() + "/data.csv";
    test::writeAll(input, sampleCsv());
    // This script drains its input before it fails, and its failure shows up only as a missing
    // row, not as a log line. The scripts name /bin/cat and /bin/sleep in full because PATH will
    // hold nothing but their own folder.
    env.fakeTool("gzip", "/bin/cat > /dev/null; echo 'gzip broke' >&2; exit 1");
    env.fakeTool("zstd", "echo 'zstd: cannot write' >&2; exit 1");
    // With exec the sleep takes the shell's place, so stopping the started process stops the sleep
    // itself. Its 30 seconds lie far beyond the limit of 1500 ms set below.
    const QString bin = env.fakeTool("lz4", "exec /bin/sleep 30");
    qputenv("PATH", bin.toUtf8());
    QStringList logged;
    setAppLogHook([&](const QString& line) { logged << line; });
    BenchmarkEngine engine(bridgePath());
    engine.setToolTimeoutMs(1500);
    const auto results = test::runTask(engine.run(input));
    setAppLogHook({});
    EXPECT_EQ(names(results), QStringList{"Fenwa (OpenZL)"});
    // The line break after the zstd sentence comes from the tool's own error output, which is
    // logged as it was written. The timeout sentence has none.
    EXPECT_EQ(logged.join('|').toStdString(),
              "[BenchmarkEngine] Benchmark zstd failed: zstd: cannot write\n|[BenchmarkEngine] Benchmark lz4 failed: lz4 timed out");
    EXPECT_TRUE(env.residue().isEmpty());

    // A gzip that never reads its input is stopped at the limit, without a log line of its own.
    env.fakeTool("gzip", "exec /bin/sleep 30");
    logged.clear();
    setAppLogHook([&](const QString& line) { logged << line; });
    const auto stuck = test::runTask(engine.run(input));
    setAppLogHook({});
    EXPECT_EQ(names(stuck), QStringList{"Fenwa (OpenZL)"});
    // The two lines are those of zstd and lz4, which fail as before.
    EXPECT_EQ(logged.size(), 2);
    EXPECT_TRUE(env.residue().isEmpty());

    // A tool that is not found costs its row but is not worth a log line, unlike one that fails.
    qputenv("PATH", "");
    QStringList none;
    setAppLogHook([&](const QString& line) { none << line; });
    const auto onlyOpenZl = test::runTask(engine.run(input));
    setAppLogHook({});
    EXPECT_EQ(names(onlyOpenZl), QStringList{"Fenwa (OpenZL)"});
    EXPECT_TRUE(none.isEmpty());

    // PATH is still empty, so a bridge that cannot be loaded leaves no rows at all, and that is an
    // empty result and not an error. An input that cannot be read does raise one.
    BenchmarkEngine broken("/no/such/libfenwa_bridge.so");
    EXPECT_TRUE(test::runTask(broken.run(input)).entries.empty());
    EXPECT_THROW(test::runTask(broken.run(env.tmp.path() + "/missing.csv")), std::exception);
}

TEST(BenchmarkEngine, EmptyInputHasZeroRatios) {
    Env env;
    const QString input = env.tmp.path() + "/empty.json";
    test::writeAll(input, {});
    BenchmarkEngine engine(bridgePath());
    const auto results = test::runTask(engine.run(input));
    for (const auto& e : results.entries)
        if (e.name != "Fenwa (OpenZL)") {
            // The ratio is input size over output size, so zero input bytes give 0 however large
            // the tool's own header is.
            EXPECT_EQ(e.ratio, 0.0) << e.name.toStdString();
        }
    // Derived figures stay finite.
    for (BenchView v : allValues<BenchView>())
        for (double x : benchmarkValues(results.entries, v)) EXPECT_TRUE(std::isfinite(x));
}

TEST(BenchmarkNotifier, RunHoldsMarkerAndRefusesOverlap) {
    Env env;
    const QString input = env.tmp.path() + "/data.csv";
    test::writeAll(input, sampleCsv());
    qputenv("PATH", "");
    ProviderContainer c({overrideWith(benchmarkProvider, [] { return std::make_unique<BenchmarkNotifier>([] { return bridgePath(); }); })});
    auto& n = c.notifier(benchmarkProvider);
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        auto first = n.run(input);
        // The state and the marker are set before run() first suspends, so both are visible as
        // soon as the call returns.
        EXPECT_EQ(n.state().status, BenchmarkRunState::running);
        EXPECT_EQ(c.read(activeOperationProvider), (ActiveOperation{AppOp::benchmark, "Benchmark"}));
        auto second = n.run(input);  // ignored while running
        co_await second;
        co_await first;
        done = true;
    };
    auto t = body();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 60000));
    EXPECT_EQ(n.state().status, BenchmarkRunState::done);
    EXPECT_EQ(names(*n.state().results), QStringList{"Fenwa (OpenZL)"});
    EXPECT_FALSE(c.read(activeOperationProvider).has_value());

    // Another operation holds the marker: nothing happens.
    const auto token = c.notifier(activeOperationProvider).begin(AppOp::batch, "Batch pipeline");
    // The first run left the state at done. Going back to the default lets the comparison below
    // show that the refused run published nothing.
    n.reset();
    auto refused = n.run(input);
    EXPECT_EQ(n.state(), BenchmarkState{});
    c.notifier(activeOperationProvider).clear(token);

    // A bridge that cannot be found ends in the error shape and clears the marker.
    ProviderContainer c2({overrideWith(benchmarkProvider, [] {
        return std::make_unique<BenchmarkNotifier>([]() -> QString { throw Exception("no bridge here"); });
    })});
    bool done2 = false;
    auto body2 = [&]() -> QCoro::Task<void> {
        auto running = c2.notifier(benchmarkProvider).run(input);
        co_await running;
        done2 = true;
    };
    auto t2 = body2();
    ASSERT_TRUE(test::waitUntil([&] { return done2; }));
    EXPECT_EQ(c2.read(benchmarkProvider).status, BenchmarkRunState::error);
    // The sentence is the notifier's prefix followed by the error's own text, which begins with
    // its type.
    EXPECT_EQ(c2.read(benchmarkProvider).error, QString("Benchmark failed: Exception: no bridge here"));
    EXPECT_FALSE(c2.read(activeOperationProvider).has_value());
}

TEST(BenchmarkNotifier, AResetDropsTheRunningBenchmarksRowsAndItsMarkerEndsWithTheEngine) {
    Env env;
    const QString input = env.tmp.path() + "/data.csv";
    test::writeAll(input, sampleCsv());
    qputenv("PATH", "");
    ProviderContainer c({overrideWith(benchmarkProvider, [] { return std::make_unique<BenchmarkNotifier>([] { return bridgePath(); }); })});
    auto& n = c.notifier(benchmarkProvider);
    std::vector<BenchmarkState> seen;
    QObject::connect(&n, &NotifierBase::changed, [&] { seen.push_back(n.state()); });
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        auto running = n.run(input);
        n.reset();  // the page was cleared while the engine runs
        // The reset clears the page but not the marker, because the engine is still at work and
        // another operation must not start beside it.
        EXPECT_EQ(c.read(activeOperationProvider), (ActiveOperation{AppOp::benchmark, "Benchmark"}));
        co_await running;
        done = true;
    };
    auto t = body();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 60000));
    EXPECT_EQ(n.state(), BenchmarkState{});
    // Rows published late would add a state behind the reset's, so the last one recorded has to be
    // the default.
    EXPECT_EQ(seen.back(), BenchmarkState{});  // nothing arrived after the reset
    EXPECT_FALSE(c.read(activeOperationProvider).has_value());
    EXPECT_TRUE(env.residue().isEmpty());
}
