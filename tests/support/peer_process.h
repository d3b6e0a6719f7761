#pragma once

// External peers (servers, tools) that a test starts and stops.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace fenwa::test {

// How long a peer may take to get ready: a bound for a hung start, generous for a loaded machine.
inline constexpr int kPeerStartMs = 120000;

// A process started by a test and stopped with it.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    // Starts the program and waits until a line of its output contains `readyText`; returns that line.
    QString start(const QString& program, const QStringList& args, const QString& readyText,
                  const QStringList& env = {}, int timeoutMs = kPeerStartMs);
    // Starts a server on a free loopback port, written "{port}" in `args` and `env`; returns the port.
    // Another process may take the port between its choice and the server's bind: the server then
    // stops saying the port is "already in use" and is started again on another one.
    int startOnFreePort(const QString& program, const QStringList& args, const QString& readyText,
                        const QStringList& env = {});
    void stop();
    QString output() const { return m_output; }

private:
    // The ready line, or std::nullopt when the program ended or the time ran out first.
    std::optional<QString> launch(const QString& program, const QStringList& args, const QString& readyText,
                                  const QStringList& env, int timeoutMs);
    std::unique_ptr<QProcess> m_process;
    QString m_output;
};

// A loopback port nothing listens on at the moment of the call.
int freePort();

}  // namespace fenwa::test
