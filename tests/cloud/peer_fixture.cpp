/*
 * Gives local test peers an HTTPS front under production host names. TestCa makes a short-lived
 * authority and a server certificate with openssl and puts the authority into the global
 * HttpSettings. FaultProxy starts the Python proxy with that certificate, learns its ports from
 * the READY line and points host overrides at the TLS port, while its control calls go as plain
 * HTTP to the second port. Trust and overrides are process-wide, so the proxy that routed a host
 * last receives its traffic.
 */
#include "peer_fixture.h"

#include "cloud/transport/http_client.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace fenwa::test {

namespace {

void openssl(const QStringList& args) {
    const auto r = runProcess(QStringLiteral("openssl"), args);
    if (r.exitCode != 0) qFatal("openssl %s failed: %s", qPrintable(args.join(' ')), r.err.constData());
}

}  // namespace

const TestCa& TestCa::get() {
    // Declared before `ca`, so it is destroyed after it: the folder lasts until process exit, and
    // the paths held in TestCa stay valid while proxies read the files.
    static QTemporaryDir dir;
    static TestCa ca = [] {
        TestCa c;
        const QString d = dir.path();
        c.caCert = d + "/ca.pem";
        c.serverCert = d + "/server.pem";
        c.serverKey = d + "/server.key";
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                 "-subj", "/CN=Fenwa Test CA", "-keyout", d + "/ca.key", "-out", c.caCert});
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=peer",
                 "-keyout", c.serverKey, "-out", d + "/server.csr"});
        // A wildcard covers exactly one label: `*.s3.us-east-1.amazonaws.com` matches a bucket's
        // host but not `s3.us-east-1.amazonaws.com`, hence both forms. A host missing here fails
        // the TLS name check even when an override routes it.
        writeAll(d + "/ext.cnf",
                 "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:s3.amazonaws.com,DNS:*.s3.amazonaws.com,"
                 "DNS:*.s3.us-east-1.amazonaws.com,DNS:s3.us-east-1.amazonaws.com,DNS:*.s3.eu-west-1.amazonaws.com,"
                 "DNS:s3.eu-west-1.amazonaws.com,DNS:*.blob.core.windows.net,DNS:storage.googleapis.com,"
                 "DNS:oauth2.googleapis.com\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", c.caCert, "-CAkey", d + "/ca.key", "-CAcreateserial",
                 "-days", "2", "-extfile", d + "/ext.cnf", "-out", c.serverCert});
        HttpSettings::global().extraCaCertificates = QSslCertificate::fromPath(c.caCert);
        return c;
    }();
    return ca;
}

// A line such as "READY 41001 41002" gives TLS port 41001 and control port 41002. On any other
// shape ASSERT_EQ records a failure and leaves this method only: the ports stay 0, no host is
// routed and the caller goes on.
void FaultProxy::start(int upstreamPort, const QStringList& hosts, const QStringList& options) {
    const TestCa& ca = TestCa::get();
    const QString line = m_process.start(peerPython(),
                                         QStringList{sourceDir() + "/tests/peers/fault_proxy.py", "--upstream",
                                                     QStringLiteral("127.0.0.1:%1").arg(upstreamPort), "--cert",
                                                     ca.serverCert, "--key", ca.serverKey} +
                                             options,
                                         "READY");
    const QStringList parts = line.split(' ');
    ASSERT_EQ(parts.size(), 3) << line.toStdString();
    m_tlsPort = parts[1].toInt();
    m_controlPort = parts[2].toInt();
    m_hosts = hosts;
    route();
}

void FaultProxy::route() {
    for (const QString& h : m_hosts) HttpSettings::global().hostOverrides[h] = QStringLiteral("127.0.0.1:%1").arg(m_tlsPort);
}

QByteArray FaultProxy::control(const QByteArray& method, const QByteArray& path, const QByteArray& body) {
    return plainHttp(m_controlPort, method, path, body);
}

QByteArray plainHttp(int port, const QByteArray& method, const QByteArray& path, const QByteArray& body) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000)) return {};
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: c\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    QByteArray answer;
    // The request asks for `Connection: close`, so the end of the answer is the server closing the
    // socket, or five seconds without data. The read after the loop collects what arrived with the
    // close.
    while (socket.waitForReadyRead(5000) || socket.bytesAvailable()) {
        answer += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) break;
    }
    answer += socket.readAll();
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

QString fileSha256(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

QString randomFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // The last write is cut to what is left: 1.5 MiB takes one full block of 1048576 bytes and
    // then 524288. Size 0 skips the loop and leaves an empty file.
    for (qint64 left = size; left > 0;) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        left -= f.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    return path;
}

void FaultProxy::setFaults(const QByteArray& jsonRules) { control("POST", "/faults", jsonRules); }
void FaultProxy::reset() { control("POST", "/reset"); }
void FaultProxy::release() { control("POST", "/release"); }
// A reply that is not a JSON array reads as an empty log.
QJsonArray FaultProxy::log() { return QJsonDocument::fromJson(control("GET", "/log")).array(); }

}  // namespace fenwa::test
