// Activity log: reading a 10,000-row log and appending 10,000 records, beside Python's csv module
// doing the same on the same file in the same run.
//
//   build/bench/bench_activity_log [python3]

#include <QCoreApplication>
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

ActivityRecord sample(int i) {
    ActivityRecord r;
    r.operation = i % 3 ? QStringLiteral("compress") : QStringLiteral("convert");
    r.timestamp = *parseIsoMicros(QStringLiteral("2026-01-01T00:00:00Z")) + qint64(i) * 1000123;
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

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString python = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("python3");
    QTemporaryDir dir;
    ActivityLogFile log(dir.filePath(QStringLiteral("read")));
    QDir().mkpath(dir.filePath(QStringLiteral("read")));
    std::vector<ActivityRecord> records;
    for (int i = 0; i < 10000; ++i) records.push_back(sample(i));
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
        count = log.readAll().size();
        ourRead.push_back(cpuMs() - c0);
        ourReadWall.push_back(t.nsecsElapsed() / 1e6);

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
                gotRead = p.value(3).toInt() == int(count);
            }
            if (p.value(0) == QLatin1String("append")) {
                pyAppendWall.push_back(p.value(1).toDouble());
                pyAppend.push_back(p.value(2).toDouble());
                gotAppend = true;
            }
        }
        if (!gotRead || !gotAppend) {
            std::fprintf(stderr, "python peer failed: %s\n", py.readAllStandardError().constData());
            return 1;
        }
    }

    std::printf("activity log: %d rows, %.2f MB, %d alternating rounds, medians\n", int(count), toMb(fileBytes), rounds);
    std::printf("%-24s %16s %18s %8s\n", "operation", "fenwa cpu (wall)", "python cpu (wall)", "ratio");
    auto line = [](const char* name, double ours, double oursWall, double peer, double peerWall) {
        std::printf("%-24s %7.1f (%6.1f) ms %8.1f (%6.1f) ms %6.2fx\n", name, ours, oursWall, peer, peerWall,
                    ours > 0 ? peer / ours : 0.0);
    };
    line("read 10,000 rows", medianMs(ourRead), medianMs(ourReadWall), medianMs(pyRead), medianMs(pyReadWall));
    line("append 10,000 records", medianMs(ourAppend), medianMs(ourAppendWall), medianMs(pyAppend), medianMs(pyAppendWall));
    std::printf("(ratio = python cpu / fenwa cpu: above 1, fenwa is faster; each append opens, writes and closes the file)\n");
    return 0;
}
