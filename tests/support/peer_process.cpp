/*
 * Runs a server program for a test and waits until a line of its output contains an agreed text.
 * start and startOnFreePort both go through launch, which first stops any earlier process and
 * gathers the output in m_output for the failure message. The process ends with stop() or the
 * object.
 */
#include "peer_process.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace fenwa::test {

// Port 0 lets the system choose. The port is free again on return, so another process may take it
// before the peer does.
int freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

PeerProcess::~PeerProcess() { stop(); }

QString PeerProcess::start(const QString& program, const QStringList& args, const QString& readyText,
                           const QStringList& env, int timeoutMs) {
    if (const auto line = launch(program, args, readyText, env, timeoutMs)) return *line;
    ADD_FAILURE() << program.toStdString() << " did not get ready:\n" << m_output.toStdString();
    return {};
}

int PeerProcess::startOnFreePort(const QString& program, const QStringList& args, const QString& readyText,
                                 const QStringList& env) {
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const QString port = QString::number(freePort());
        QStringList a = args, e = env;
        a.replaceInStrings(QStringLiteral("{port}"), port);
        e.replaceInStrings(QStringLiteral("{port}"), port);
        if (launch(program, a, readyText, e, kPeerStartMs)) return port.toInt();
        // Only a lost race for the port is worth another try with a new one; other failures end
        // the loop.
        if (!m_output.contains(QLatin1String("already in use"), Qt::CaseInsensitive)) break;
    }
    ADD_FAILURE() << program.toStdString() << " did not get ready:\n" << m_output.toStdString();
    return 0;
}

std::optional<QString> PeerProcess::launch(const QString& program, const QStringList& args, const QString& readyText,
                                           const QStringList& env, int timeoutMs) {
    stop();
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // A test that runs under a false clock (libfaketime) keeps its servers on the real one.
    if (e.value(QStringLiteral("LD_PRELOAD")).contains(QLatin1String("faketime"))) {
        e.remove(QStringLiteral("LD_PRELOAD"));
        e.remove(QStringLiteral("FAKETIME"));
    }
    // Splits at the first "=": "A=b=c" sets A to "b=c".
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    m_process->setProcessEnvironment(e);
    m_process->start(program, args);
    QDeadlineTimer deadline(qint64(timeoutMs) * timeScale());
    QString pending;
    while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        // The short wait lets the loop notice the deadline or an exit soon.
        m_process->waitForReadyRead(50);
        pending += QString::fromUtf8(m_process->readAll());
        qsizetype nl;
        // An unfinished line stays in `pending`, so a ready text split between two reads is still
        // found.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = pending.left(nl);
            pending.remove(0, nl + 1);
            m_output += line + '\n';
            if (line.contains(readyText)) return line;
        }
    }
    // Keeps the last words of a failed peer, even without a line feed.
    m_output += pending + QString::fromUtf8(m_process->readAll());
    return std::nullopt;
}

// Asks politely first, then kills after three seconds; a second call does nothing.
void PeerProcess::stop() {
    if (!m_process) return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

}  // namespace fenwa::test
