#include "core/stall_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace fenwa {
namespace {

double monotonicMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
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
        ran_ = cpuTimes(schedstats_.front()).ran;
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
        last_ = now;
        waited_ = waited;
        ran_ = ran;
        if (gap < 30 && now - lastLine_ < 1000) return;
        lastLine_ = now;
        write(QString::number(now, 'f', 1) + QLatin1Char(' ') + QString::number(gap, 'f', 1) + QLatin1Char(' ') +
              QString::number(waitedInGap, 'f', 1) + QLatin1Char(' ') + QString::number(ranInGap, 'f', 1));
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
