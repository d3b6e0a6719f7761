#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace fenwa::test {

// A test certificate authority and one server certificate for every host the uploaders use
// (made with openssl once per process), trusted through HttpSettings.
struct TestCa {
    QString caCert;
    QString serverCert;
    QString serverKey;
    static const TestCa& get();
};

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

// The TLS front with fault injection (tests/peers/fault_proxy.py) before a plain HTTP peer.
class FaultProxy {
public:
    // Starts the proxy and routes the given production hosts to it.
    void start(int upstreamPort, const QStringList& hosts);
    // Routes this proxy's hosts to it again (after another peer took them).
    void route();
    int tlsPort() const { return m_tlsPort; }
    void setFaults(const QByteArray& jsonRules);
    void reset();
    QJsonArray log();

private:
    QByteArray control(const QByteArray& method, const QByteArray& path, const QByteArray& body = {});
    PeerProcess m_process;
    QStringList m_hosts;
    int m_tlsPort = 0;
    int m_controlPort = 0;
};

int freePort();
// One plain HTTP/1.1 request to a loopback port; the answer's body.
QByteArray plainHttp(int port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {});

}  // namespace fenwa::test
