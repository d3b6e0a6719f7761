#include "core/stall_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <chrono>

#ifdef __linux__
#include <sched.h>
#include <unistd.h>
#endif

namespace fenwa {
namespace {

double monotonicMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

#ifdef __linux__
// The length of the kernel's clock tick, the unit of /proc/stat.
double clockTickMs() { return 1000.0 / double(sysconf(_SC_CLK_TCK)); }
#endif

// Each CPU's stolen time in milliseconds: in a virtual machine, the time the host ran other guests
// while this CPU had work; empty where the platform does not tell.
QList<double> stolenPerCpu() {
    QList<double> out;
#ifdef __linux__
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return out;
    const double msPerTick = clockTickMs();
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        const QList<QByteArray> fields = line.simplified().split(' ');  // cpuN user nice system idle iowait irq softirq steal
        const int cpu = fields[0].mid(3).toInt();
        if (fields.size() < 9 || cpu < 0 || cpu > 4095) continue;
        if (out.size() <= cpu) out.resize(cpu + 1);
        out[cpu] = fields[8].toDouble() * msPerTick;
    }
#endif
    return out;
}

// A task's schedstat in milliseconds: the time it ran on a CPU and the time it was ready to run
// while the kernel ran others; zeros where the platform does not tell.
struct CpuTimes {
    double ran = 0;
    double waited = 0;
};
CpuTimes cpuTimes(const QString& schedstat) {
#ifdef __linux__
    QFile stat(schedstat);
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> fields = stat.readAll().split(' ');
    if (fields.size() < 2) return {};
    return {fields[0].toDouble() / 1e6, fields[1].toDouble() / 1e6};
#else
    (void)schedstat;
    return {};
#endif
}

class StallProbe : public QObject {
public:
    StallProbe(const QString& path, QObject* parent) : QObject(parent), file_(path) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
        // The main thread, and the processes it waits on for painting (the display server).
        schedstats_ << QStringLiteral("/proc/thread-self/schedstat");
        for (const QString& pid : qEnvironmentVariable("FENWA_STALL_PROBE_PEERS").split(QLatin1Char(','), Qt::SkipEmptyParts))
            schedstats_ << QStringLiteral("/proc/%1/schedstat").arg(pid.trimmed());
        last_ = lastLine_ = monotonicMs();
        waited_ = waited();
        helpersWaitedSinceLastTick();
        ran_ = cpuTimes(schedstats_.front()).ran;
        stolen_ = stolenPerCpu();
        write(QStringLiteral("start ") + QString::number(last_, 'f', 1));
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &StallProbe::tick);
        timer_.start();
    }

private:
    void tick() {
        const double now = monotonicMs();
        const double gap = now - last_;
        const double waited = this->waited();
        const double waitedInGap = std::clamp(waited - waited_, 0.0, gap);
        const double ran = cpuTimes(schedstats_.front()).ran;
        const double ranInGap = std::clamp(ran - ran_, 0.0, gap);
        // Of the time the thread slept, the part its paint helpers were ready but not running.
        const double slept = std::max(0.0, gap - ranInGap - waitedInGap);
        const double helpersWaited = std::clamp(helpersWaitedSinceLastTick(), 0.0, slept);
        const double stolen = stolenSinceLastTick();
        last_ = now;
        waited_ = waited;
        ran_ = ran;
        if (gap < 30 && now - lastLine_ < 1000) return;
        lastLine_ = now;
        const double machine = std::min(gap, waitedInGap + helpersWaited + stolen);
        write(QString::number(now, 'f', 1) + QLatin1Char(' ') + QString::number(gap, 'f', 1) + QLatin1Char(' ') +
              QString::number(machine, 'f', 1) + QLatin1Char(' ') + QString::number(ranInGap, 'f', 1));
    }
    // Qt's raster engine fills parts of large areas on the threads of Qt's global pool while the
    // main thread waits for them (our own work runs on pools with names of their own).
    double helpersWaitedSinceLastTick() {
        QHash<QString, double> waits;
        QHash<QString, Task> helpers;
        double sum = 0;
        const QString tasks = QStringLiteral("/proc/self/task/");
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            Task task = helpers_.value(tid);
            if (task.looks < 3) {  // a new thread takes its name a moment after it starts
                QFile comm(tasks + tid + QStringLiteral("/comm"));
                task.helper = comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)";
                ++task.looks;
            }
            helpers.insert(tid, task);
            if (!task.helper) continue;
            const double waited = cpuTimes(tasks + tid + QStringLiteral("/schedstat")).waited;
            waits.insert(tid, waited);
            sum += waited - helperWaits_.value(tid, 0.0);
        }
        helpers_ = std::move(helpers);
        helperWaits_ = std::move(waits);
        return sum;
    }
    // The time the host took from the CPU the thread is on since the last tick, less one clock
    // tick: the kernel counts it in whole ticks, so a smaller figure may be no time at all.
    double stolenSinceLastTick() {
        double out = 0;
#ifdef __linux__
        QList<double> stolen = stolenPerCpu();
        const int cpu = sched_getcpu();
        if (cpu >= 0 && cpu < stolen.size() && cpu < stolen_.size())
            out = std::max(0.0, stolen[cpu] - stolen_[cpu] - clockTickMs());
        stolen_ = std::move(stolen);
#endif
        return out;
    }
    double waited() const {
        double sum = 0;
        for (const QString& stat : schedstats_) sum += cpuTimes(stat).waited;
        return sum;
    }
    void write(const QString& line) { file_.write((line + QLatin1Char('\n')).toLatin1()); }

    QFile file_;
    QStringList schedstats_;
    QTimer timer_;
    double last_ = 0;
    double lastLine_ = 0;
    double waited_ = 0;
    double ran_ = 0;
    QList<double> stolen_;  // per CPU at the last tick
    struct Task {
        bool helper = false;  // one of Qt's pool threads
        int looks = 0;        // times its name was read
    };
    QHash<QString, Task> helpers_;        // by thread id
    QHash<QString, double> helperWaits_;  // their ready-but-waiting time at the last tick
};

}  // namespace

void installStallProbe() {
    static bool installed = false;
    const QString path = qEnvironmentVariable("FENWA_STALL_PROBE");
    if (installed || path.isEmpty() || !QCoreApplication::instance()) return;
    installed = true;
    new StallProbe(path, QCoreApplication::instance());
}

}  // namespace fenwa
