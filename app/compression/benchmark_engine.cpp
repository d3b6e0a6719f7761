/*
 * Compresses one file with OpenZL, gzip, zstd and lz4 in turn and reports a ratio and a throughput
 * for each. run() creates a working folder, awaits runOpenZl and then runExternalTool for each
 * program, which goes through runGzip or runProgram. A method that fails or times out is simply
 * absent from the results, while an unusable input makes run() throw. The coroutines use the
 * engine's members after suspending, so the engine has to outlive the run.
 */
#include "compression/benchmark_engine.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "compression/compression_service.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/owned_files.h"
#include "core/signal_wait.h"
#include "core/units.h"

namespace fenwa {

namespace {

// With stamp 1000 this gives fenwa_bench_gzip_1000.gz for gzip and fenwa_bench_1000.zl for an
// empty tool name. The tool and extension keep the outputs apart even within one millisecond.
QString tempName(const QString& dir, const QString& tool, const QString& ext) {
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    return dir + QStringLiteral("/fenwa_bench_") + (tool.isEmpty() ? QString() : tool + QLatin1Char('_')) + stamp +
           QLatin1Char('.') + ext;
}

// Starting reports a missing program at once; the wait only bounds a stuck fork.
constexpr int kStartTimeoutMs = 10000;

struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Kills a child process still running and waits briefly for it.
std::optional<std::chrono::milliseconds> remaining(const QDeadlineTimer& deadline) {
    if (deadline.isForever()) return std::nullopt;
    // At least 1 ms, so a deadline that has just expired still gives a positive wait.
    return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
}

// True once the process has ended, false when the deadline passed first.
QCoro::Task<bool> exited(QProcess& p, QDeadlineTimer deadline) {
    // The state is checked again after each wake-up, because stateChanged also fires for other
    // transitions and the wait may end by timeout. p belongs to the caller, which has to keep it
    // until this task is done.
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        SignalWait changed(&p, &QProcess::stateChanged, remaining(deadline));
        co_await changed;
    }
    co_return p.state() == QProcess::NotRunning;
}

// True once the process has started, false when it could not be or the start limit passed; waits
// without blocking the thread.
QCoro::Task<bool> started(QProcess& p, const bool& began) {
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (p.state() == QProcess::Starting && !deadline.hasExpired()) {
        SignalWait changed(&p, &QProcess::stateChanged, remaining(deadline));
        co_await changed;
    }
    // The state alone cannot tell: a quick program may have started and ended already, and then
    // looks just like one that never ran.
    co_return began;
}

void stopProcess(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        // Blocks the thread for up to two seconds; the callers use it only after their deadline
        // has passed.
        p.waitForFinished(2000);
    }
}

// Runs gzip as a filter: the file goes in through standard input and the compressed bytes are
// gathered in memory, then written to outputPath only if gzip succeeded.
QCoro::Task<ToolResult> runGzip(QString inputPath, QString outputPath, int timeoutMs) {
    QProcess p;
    QByteArray collected;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [&] { collected += p.readAllStandardOutput(); });
    p.setProcessChannelMode(QProcess::SeparateChannels);
    bool began = false;
    // Connected before start(), so the signal cannot be missed.
    QObject::connect(&p, &QProcess::started, &p, [&began] { began = true; });
    p.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    auto starting = started(p, began);
    if (!co_await starting) throw Exception(QStringLiteral("gzip cannot be started"));
    // Counted from here, so the wait for the program to start does not use up the tool's time.
    QDeadlineTimer deadline(timeoutMs);
    QFile in(inputPath);
    if (in.open(QIODevice::ReadOnly)) {
        // Feed in slices so neither side buffers the whole file.
        while (!in.atEnd() && !deadline.hasExpired()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() || p.write(chunk) < 0) break;
            // Slices are 1 MiB; once more than 4 MiB wait unwritten, reading pauses until gzip
            // takes some, exits or runs out of time.
            while (p.bytesToWrite() > (4 << 20) && p.state() == QProcess::Running && !deadline.hasExpired()) {
                SignalWait written(&p, &QProcess::bytesWritten, remaining(deadline));
                co_await written;
            }
        }
    }
    // gzip finishes only when it sees the end of its input; left open, it would run into the
    // deadline.
    p.closeWriteChannel();
    auto ended = exited(p, deadline);
    const bool finished = co_await ended;
    if (!finished) {
        stopProcess(p);
        co_return ToolResult{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, {}, {}};
    }
    // Picks up output that arrived after the last readyRead signal.
    collected += p.readAllStandardOutput();
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // No file is written here, so even code 0 with empty output gives no entry: the caller finds
    // nothing at the output path.
    if (code != 0 || collected.isEmpty()) co_return ToolResult{code, {}, {}};
    QFile out(outputPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(collected) != collected.size() || !out.flush())
        throw Exception(QStringLiteral("Cannot write ") + outputPath);
    co_return ToolResult{0, {}, {}};
}

QCoro::Task<ToolResult> runProgram(QString tool, QStringList args, int timeoutMs) {
    QProcess p;
    bool began = false;
    QObject::connect(&p, &QProcess::started, &p, [&began] { began = true; });
    p.start(tool, args);
    auto starting = started(p, began);
    if (!co_await starting) throw Exception(tool + QStringLiteral(" cannot be started"));
    // Nothing is sent to these programs, so one that reads its input gets the end of it at once.
    p.closeWriteChannel();
    auto ended = exited(p, QDeadlineTimer(timeoutMs));
    const bool finished = co_await ended;
    if (!finished) {
        stopProcess(p);
        // The message ends up in the log, as runExternalTool logs error text that comes with a
        // nonzero code.
        co_return ToolResult{-1, {}, tool + QStringLiteral(" timed out")};
    }
    ToolResult r;
    // After a crash the exit code means nothing, so -1 stands for failure.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    co_return r;
}

}  // namespace

QCoro::Task<BenchmarkResults> BenchmarkEngine::run(QString inputPath) {
    QFileInfo info(inputPath);
    if (!info.exists() || !info.isFile())
        throw Exception(QStringLiteral("Cannot read the size of ") + inputPath + QStringLiteral(": file not found"));
    const qint64 size = info.size();
    // Owner-stamped, so what a killed benchmark leaves is swept at the next start.
    struct WorkingFolder {
        QString path = createWorkingFolder(QStringLiteral("fenwa_bench_"));
        // Runs when the coroutine's frame goes away, so the folder is removed after an exception
        // too.
        ~WorkingFolder() { QDir(path).removeRecursively(); }  // each output is removed after its tool
    } temp;
    const QString tempDir = temp.path;

    BenchmarkResults results;
    auto openZl = runOpenZl(inputPath, tempDir);
    if (auto entry = co_await openZl) results.entries.push_back(*entry);
    static const QStringList tools = {QStringLiteral("gzip"), QStringLiteral("zstd"), QStringLiteral("lz4")};
    // One after another, so no tool is timed while another is running.
    for (const QString& tool : tools) {
        auto external = runExternalTool(inputPath, size, tool, tempDir);
        if (auto entry = co_await external) results.entries.push_back(*entry);
    }
    co_return results;
}

QCoro::Task<std::optional<BenchmarkEntry>> BenchmarkEngine::runOpenZl(QString inputPath, QString tempDir) {
    const QString out = tempName(tempDir, {}, QStringLiteral("zl"));
    std::optional<BenchmarkEntry> entry;
    try {
        CompressionService service(libraryPath_);
        auto compressing = service.compress(inputPath, out, ProgressCallback(), std::nullopt, OutputUse::workingCopy);
        const CompressionResult r = co_await compressing;
        entry = BenchmarkEntry{QStringLiteral("Fenwa (OpenZL)"), r.ratio(), r.throughputMbps()};
        // The output is deleted right below, so the inspector has to finish with the file during
        // the call.
        if (inspector_) inspector_(entry->name, out);
    } catch (...) {
        // One failed method must not end the benchmark, and an exception from the inspector drops
        // its entry as well.
        entry.reset();
    }
    QFile::remove(out);
    co_return entry;
}

QCoro::Task<std::optional<BenchmarkEntry>> BenchmarkEngine::runExternalTool(QString inputPath, qint64 inputSize,
                                                                            QString tool, QString tempDir) {
    const QString ext = tool == QLatin1String("gzip")   ? QStringLiteral("gz")
                        : tool == QLatin1String("zstd") ? QStringLiteral("zst")
                                                        : QStringLiteral("lz4");
    const QString out = tempName(tempDir, tool, ext);
    std::optional<BenchmarkEntry> entry;
    try {
        QElapsedTimer watch;
        // Started before the process, so launching the program counts towards the time, as does
        // writing the file for gzip.
        watch.start();
        ToolResult result;
        if (tool == QLatin1String("gzip")) {
            auto gz = runGzip(inputPath, out, toolTimeoutMs_);
            result = co_await gz;
        } else {
            // zstd takes its output through -o, lz4 by position after the input. zstd is set to
            // level 3, while gzip and lz4 run at their own defaults.
            const QStringList args = tool == QLatin1String("zstd")
                                         ? QStringList{QStringLiteral("-3"), QStringLiteral("-q"), QStringLiteral("-o"), out, inputPath}
                                         : QStringList{QStringLiteral("-q"), QStringLiteral("-f"), inputPath, out};
            auto program = runProgram(tool, args, toolTimeoutMs_);
            result = co_await program;
        }
        const qint64 ms = watch.elapsed();
        if (result.exitCode == 0) {
            const QFileInfo info(out);
            if (info.exists()) {
                const double seconds = double(ms) / 1000.0;
                const double throughput = throughputMbps(inputSize, seconds);
                // 1,000,000 bytes squeezed into 250,000 give 4.0; an empty output gives 0.0
                // instead of a division by zero.
                const double ratio = info.size() > 0 ? double(inputSize) / double(info.size()) : 0.0;
                entry = BenchmarkEntry{tool, ratio, throughput};
                if (inspector_) inspector_(tool, out);
            }
        } else if (!result.err.isEmpty()) {
            appLog(QStringLiteral("BenchmarkEngine"), QStringLiteral("Benchmark ") + tool + QStringLiteral(" failed: ") + result.err);
        }
    } catch (...) {
        entry.reset();
    }
    // Reached after success, failure or exception, so a partial output does not stay around while
    // the next tool runs.
    QFile::remove(out);
    co_return entry;
}

}  // namespace fenwa
