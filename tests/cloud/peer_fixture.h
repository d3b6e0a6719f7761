#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "peer_process.h"

namespace fenwa::test {

// A test certificate authority and one server certificate for every host the uploaders use
// (made with openssl once per process), trusted through HttpSettings.
struct TestCa {
    QString caCert;
    QString serverCert;
    QString serverKey;
    static const TestCa& get();
};

// The TLS front with fault injection (tests/peers/fault_proxy.py) before a plain HTTP peer.
class FaultProxy {
public:
    // Starts the proxy and routes the given production hosts to it; `options` go to the script
    // (such as "--rcvbuf", "65536").
    void start(int upstreamPort, const QStringList& hosts, const QStringList& options = {});
    // Routes this proxy's hosts to it again (after another peer took them).
    void route();
    int tlsPort() const { return m_tlsPort; }
    void setFaults(const QByteArray& jsonRules);
    void reset();
    // Lets the requests kept by "hold" rules go on.
    void release();
    QJsonArray log();

private:
    QByteArray control(const QByteArray& method, const QByteArray& path, const QByteArray& body = {});
    PeerProcess m_process;
    QStringList m_hosts;
    int m_tlsPort = 0;
    int m_controlPort = 0;
};

// SHA-256 of a file, lower-case hex.
QString fileSha256(const QString& path);
// A file of `size` random bytes in the folder.
QString randomFile(const QTemporaryDir& dir, const QString& name, qint64 size);

// One plain HTTP/1.1 request to a loopback port; the answer's body.
QByteArray plainHttp(int port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {});

}  // namespace fenwa::test
