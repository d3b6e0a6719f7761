// Activity log: reading a 10,000-row log and appending 10,000 records, beside Python's csv module
// doing the same on the same file in the same run; then the peak memory of what start-up does with
// a log of 10,000 and of 700,000 rows (read the newest 10,000, trim the file at the first append),
// each in a process of its own, beside Python reading the newest 10,000 rows of the same file.
//
//   build/bench/bench_activity_log [python3]

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

#include "core/time.h"
#include "core/units.h"
#include "model/activity_log_store.h"

using namespace fenwa;

namespace {

// Makes a record that depends on i alone, so runs are comparable, with optional fields filled for
// some rows and empty for others. For example i = 15 is a convert of 27.5 MB with 1015 rows,
// pipeline steps and the batch flag, while i = 16 is a plain compress.
ActivityRecord sample(int i) {
    ActivityRecord r;
    r.operation = i % 3 ? QStringLiteral("compress") : QStringLiteral("convert");
    // Timestamps rise strictly with i. The cast matters: in 32-bit int the product would overflow
    // from i = 2148 on.
    r.timestamp = *parseIsoMicros(QStringLiteral("2026-01-01T00:00:00Z")) + qint64(i) * 1000123;
    // Both %1 markers take i. The comma in the folder name makes the CSV writer quote the field
    // and the reader unquote it.
    r.inputPath = QStringLiteral("C:\\Users\\me\\data\\batch, %1\\input_%1.csv").arg(i);
    r.inputFormat = QStringLiteral("csv");
    r.inputSizeMb = 12.5 + i;
    r.outputFile = r.inputPath + QStringLiteral(".zl");
    r.outputFormat = QStringLiteral("zl");
    r.outputSizeMb = 3.25;
    r.ratio = 3.85;
    if (i % 3 == 0) r.conversionOp = QStringLiteral("CSV → Parquet"), r.rows = 1000 + i, r.columns = 12;
    r.durationS = 0.512;
    r.throughputMbps = 24.4;
    if (i % 5 == 0) r.pipelineSteps = QStringList{QStringLiteral("convert"), QStringLiteral("compress")};
    r.isBatch = i % 2;
    return r;
}

// Processor time of this process over all its threads, in milliseconds. Time spent waiting, or in
// the Python child, is not in it.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Takes a copy, so the caller's order stays. The list must not be empty; with seven rounds it
// picks index 3, the true middle.
double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Arguments are the log to read and the file to append to. It times its own work, so interpreter
// start-up is left out, and prints two lines, "read" and "append", each with wall ms, CPU ms and a
// row count. Reading converts the fields and puts the newest row first; appending opens the file
// anew for each row. The rows to append are loaded before that clock starts.
const char* kPython = R"PY(
import csv, sys, time, os, statistics
path, appendPath, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def read():
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    out = []
    for r in reversed(rows[1:]):
        if len(r) < 14: continue
        out.append((r[0], r[1], r[2], r[3], float(r[4]), r[5], r[6], float(r[7]), float(r[8]), r[9] or None,
                    int(r[10]) if r[10] else None, int(r[11]) if r[11] else None, float(r[12]),
                    float(r[13]) if r[13] else None, r[14].split(",") if len(r) > 14 and r[14] else None,
                    len(r) > 15 and r[15] == "1", r[16] if len(r) > 16 else "manual"))
    return out[:10000]
t, c = time.perf_counter(), time.process_time(); n = len(read())
print("read %.3f %.3f %d" % ((time.perf_counter() - t) * 1000, (time.process_time() - c) * 1000, n))
with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
header, body = rows[0], rows[1:]
if os.path.exists(appendPath): os.remove(appendPath)
t, c = time.perf_counter(), time.process_time()
with open(appendPath, "w", newline="", encoding="utf-8") as f:
    csv.writer(f, lineterminator="\n").writerow(header)
for r in body:
    with open(appendPath, "a", newline="", encoding="utf-8") as f:
        csv.writer(f, lineterminator="\n").writerow(r)
print("append %.3f %.3f %d" % ((time.perf_counter() - t) * 1000, (time.process_time() - c) * 1000, len(body)))
)PY";

// Python keeps the newest 10,000 rows of a file it reads row by row; prints its peak in KiB.
const char* kPythonPeak = R"PY(
import csv, sys, collections
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = csv.reader(f)
    next(rows)
    newest = collections.deque((r for r in rows if len(r) >= 14), maxlen=10000)
peak = [l.split()[1] for l in open("/proc/self/status") if l.startswith("VmHWM:")][0]
print(len(newest), peak)
)PY";

// The process's own peak (VmHWM): unlike ru_maxrss it does not start from the parent's size at the fork.
qint64 peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The line looks like "VmHWM:    51234 kB": six characters go, then the blanks, and the first
    // word is the number. -1 means that it could not be read.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// In a process of its own: what start-up does with the log in `folder`; prints rows read, the
// peak in KiB and the lines left.
int startupProbe(const QString& folder) {
    // Reads before it appends, as start-up does, and must run in a fresh process: a peak never
    // falls, so earlier work would hide this one's.
    ActivityLogFile log(folder);
    const size_t read = log.readAll().size();
    // An index above that of any row in the file, so the record is also the newest by time.
    log.append(sample(10'000'000));
    std::printf("%zu %lld %lld\n", read, peakKiB(), countFileLines(log.filePath()));
    return 0;
}

// Writes rows oldest first straight into the log's file, without going through append, which would
// open the file once for each row.
void writeRows(const QString& folder, int rows) {
    QDir().mkpath(folder);
    QFile file(ActivityLogFile(folder).filePath());
    file.open(QIODevice::WriteOnly);
    QByteArray out = (activityCsvHeader() + QLatin1Char('\n')).toUtf8();
    for (int i = 0; i < rows; ++i) {
        out += activityCsvLine(sample(i)).toUtf8();
        out += '\n';
        // Flushes at about 8 MiB, so that 700,000 rows are never held in memory at once.
        if (out.size() > (8 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    // The rest after the last flush; for a short log this is the whole file.
    file.write(out);
}

// Start-up's peak over logs of 10,000 and 700,000 rows, ours and Python's.
int startupPeaks(const QString& self, const QString& python, const QTemporaryDir& dir) {
    // For each size it writes a log, lets both sides read it in child processes and prints one
    // table row. Returns 1 as soon as a probe gives too few fields.
    std::printf("\nstart-up over a long log (each in a process of its own): peak resident memory\n");
    std::printf("%-14s %12s %14s %16s %14s\n", "rows in file", "file MB", "fenwa peak", "python peak", "lines after");
    for (const int rows : {10'000, 700'000}) {
        const QString folder = dir.filePath(QStringLiteral("startup%1").arg(rows));
        writeRows(folder, rows);
        const QString file = ActivityLogFile(folder).filePath();
        // The size is taken before our probe appends to the file.
        const double mb = toMb(QFileInfo(file).size());
        // Python goes first: our probe changes the file, and both should read the same rows.
        QProcess peer;
        peer.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPythonPeak), file});
        // Waits up to ten minutes, as Qt's default of 30 seconds could cut a long run short.
        peer.waitForFinished(600000);
        const QStringList py = QString::fromUtf8(peer.readAllStandardOutput()).split(QLatin1Char(' '));
        QProcess ours;
        ours.start(self, {QStringLiteral("--startup"), folder});
        ours.waitForFinished(600000);
        const QStringList we = QString::fromUtf8(ours.readAllStandardOutput()).split(QLatin1Char(' '));
        // A child that did not start or failed early leaves empty output, which splits into a
        // single part and is caught here before the indexing below.
        if (we.size() < 3 || py.size() < 2) {
            std::fprintf(stderr, "start-up probe failed: %s %s\n", ours.readAllStandardError().constData(),
                         peer.readAllStandardError().constData());
            return 1;
        }
        // The probes report KiB, so dividing by 1024 gives MiB: 51200 prints as 50.0.
        std::printf("%-14d %12.1f %10.1f MiB %12.1f MiB %14lld\n", rows, mb, we[1].toDouble() / 1024,
                    py[1].trimmed().toDouble() / 1024, we[2].trimmed().toLongLong());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // startupPeaks runs this same program with --startup and a folder. This has to be checked
    // first, or the flag would be taken for the Python command.
    if (argc > 2 && QByteArray(argv[1]) == "--startup") {
        QCoreApplication app(argc, argv);
        return startupProbe(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const QString python = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("python3");
    // Removed with all logs in it when main returns, which is after startupPeaks has finished with
    // it.
    QTemporaryDir dir;
    ActivityLogFile log(dir.filePath(QStringLiteral("read")));
    QDir().mkpath(dir.filePath(QStringLiteral("read")));
    std::vector<ActivityRecord> records;
    for (int i = 0; i < 10000; ++i) records.push_back(sample(i));
    // Newest first for rewrite. The append loop below walks the list backwards, so records are
    // appended oldest first.
    std::reverse(records.begin(), records.end());
    log.rewrite(records);
    const qint64 fileBytes = QFileInfo(log.filePath()).size();

    // Rounds alternate between us and Python so that both see the same machine load; each figure
    // is the median over the rounds, in CPU time (wall time beside it).
    const int rounds = 7;
    std::vector<double> ourRead, ourReadWall, ourAppend, ourAppendWall, pyRead, pyReadWall, pyAppend, pyAppendWall;
    size_t count = 0;
    for (int round = 0; round < rounds; ++round) {
        double c0 = cpuMs();
        QElapsedTimer t;
        t.start();
        // The count is kept to check Python's against, and it also uses the result of the read.
        count = log.readAll().size();
        ourRead.push_back(cpuMs() - c0);
        ourReadWall.push_back(t.nsecsElapsed() / 1e6);

        // A new folder each round, so that appending starts without a log left by the round
        // before.
        const QString appendDir = dir.filePath(QStringLiteral("append%1").arg(round));
        QDir().mkpath(appendDir);
        ActivityLogFile appendLog(appendDir);
        c0 = cpuMs();
        t.restart();
        for (auto it = records.rbegin(); it != records.rend(); ++it) appendLog.append(*it);
        ourAppend.push_back(cpuMs() - c0);
        ourAppendWall.push_back(t.nsecsElapsed() / 1e6);

        QProcess py;
        py.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPython), log.filePath(),
                          dir.filePath(QStringLiteral("python_append%1.csv").arg(round)), QStringLiteral("1")});
        py.waitForFinished(600000);
        bool gotRead = false, gotAppend = false;
        for (const QString& line : QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList p = line.split(QLatin1Char(' '));
            if (p.value(0) == QLatin1String("read")) {
                pyReadWall.push_back(p.value(1).toDouble());
                pyRead.push_back(p.value(2).toDouble());
                // The read counts only if Python returned as many rows as we did; otherwise the
                // two did different work and the run stops below.
                gotRead = p.value(3).toInt() == int(count);
            }
            if (p.value(0) == QLatin1String("append")) {
                pyAppendWall.push_back(p.value(1).toDouble());
                pyAppend.push_back(p.value(2).toDouble());
                gotAppend = true;
            }
        }
        // Checked in every round, so the Python lists hold one figure per round by the time their
        // medians are taken.
        if (!gotRead || !gotAppend) {
            std::fprintf(stderr, "python peer failed: %s\n", py.readAllStandardError().constData());
            return 1;
        }
    }

    std::printf("activity log: %d rows, %.2f MB, %d alternating rounds, medians\n", int(count), toMb(fileBytes), rounds);
    std::printf("%-24s %16s %18s %8s\n", "operation", "fenwa cpu (wall)", "python cpu (wall)", "ratio");
    // The ratio uses CPU time: 20 ms against 50 ms prints 2.50x. A zero time of ours prints 0.00x
    // instead of dividing by zero.
    auto line = [](const char* name, double ours, double oursWall, double peer, double peerWall) {
        std::printf("%-24s %7.1f (%6.1f) ms %8.1f (%6.1f) ms %6.2fx\n", name, ours, oursWall, peer, peerWall,
                    ours > 0 ? peer / ours : 0.0);
    };
    line("read 10,000 rows", medianMs(ourRead), medianMs(ourReadWall), medianMs(pyRead), medianMs(pyReadWall));
    line("append 10,000 records", medianMs(ourAppend), medianMs(ourAppendWall), medianMs(pyAppend), medianMs(pyAppendWall));
    std::printf("(ratio = python cpu / fenwa cpu: above 1, fenwa is faster; each append opens, writes and closes the file)\n");
    // Last, with our own path so that it can start this program again; its result becomes the exit
    // code.
    return startupPeaks(QCoreApplication::applicationFilePath(), python, dir);
}
