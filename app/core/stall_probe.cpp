#include "core/stall_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <chrono>

namespace fenwa {
namespace {

double monotonicMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class StallProbe : public QObject {
public:
    StallProbe(const QString& path, QObject* parent) : QObject(parent), file_(path) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
        last_ = lastLine_ = monotonicMs();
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
        last_ = now;
        if (gap < 30 && now - lastLine_ < 1000) return;
        lastLine_ = now;
        write(QString::number(now, 'f', 1) + QLatin1Char(' ') + QString::number(gap, 'f', 1));
    }
    void write(const QString& line) { file_.write((line + QLatin1Char('\n')).toLatin1()); }

    QFile file_;
    QTimer timer_;
    double last_ = 0;
    double lastLine_ = 0;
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
