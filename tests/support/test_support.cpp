/*
 * Gives tests their paths, a wait that keeps Qt events running, a blocking run of a child program
 * and whole-file reads and writes. A failed wait, start or read comes back as false, exit code -1
 * or empty bytes, so the calling test has to check for it.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace fenwa::test {

QString buildDir() { return QStringLiteral(FENWA_BUILD_DIR); }
QString sourceDir() { return QStringLiteral(FENWA_SOURCE_DIR); }
QString fixturePath(const QString& relative) { return sourceDir() + QStringLiteral("/tests/fixtures/") + relative; }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(qint64(timeoutMs) * timeScale());
    while (!pred()) {
        // One last look at pred() catches a condition that came true after the loop's own check.
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

ProcessResult runProcess(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(10000)) {
        r.err = "failed to start " + program.toUtf8();
        return r;
    }
    if (!input.isEmpty()) p.write(input);
    // A program that reads its input to the end would otherwise wait for more until the time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs * timeScale())) {
        p.kill();
        p.waitForFinished();
    }
    // A killed or crashed program did not exit normally, so it reports -1, with the output it
    // wrote before.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString peerPython() {
    const QString fromEnv = qEnvironmentVariable("FENWA_PEER_PYTHON");
    if (!fromEnv.isEmpty() && QFile::exists(fromEnv)) return fromEnv;
    return sourceDir() + QStringLiteral("/.venv-peers/bin/python");
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

}  // namespace fenwa::test
