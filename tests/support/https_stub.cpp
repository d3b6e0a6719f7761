/*
 * Makes a throwaway certificate authority with openssl and runs a Python HTTPS server on a
 * certificate it signed, so client code meets real TLS on loopback. make() must succeed before a
 * stub starts, and trust() must run before a client that uses the default configuration connects.
 * The request logs lie in the authority's folder, so it must outlive its stubs.
 */
#include "https_stub.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>

#include "model/json_util.h"
#include "test_support.h"

namespace fenwa::test {

bool TestCa::make() {
    writeAll(dir.filePath("ext.cnf"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", dir.filePath("ca.key"), "-out", ca(),
         "-days", "2", "-subj", "/CN=Fenwa Test CA"},
        {"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", key(), "-out", dir.filePath("server.csr"), "-subj",
         "/CN=127.0.0.1"},
        {"x509", "-req", "-in", dir.filePath("server.csr"), "-CA", ca(), "-CAkey", dir.filePath("ca.key"),
         "-CAcreateserial", "-out", cert(), "-days", "2", "-extfile", dir.filePath("ext.cnf")},
    };
    // Order matters: the last step signs the second's request with the first's key.
    for (const auto& args : steps) {
        const auto r = runProcess(QStringLiteral("openssl"), args);
        if (r.exitCode != 0) {
            ADD_FAILURE() << r.err.toStdString();
            return false;
        }
    }
    return true;
}

void TestCa::trust() const {
    auto conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromPath(ca()));
    QSslConfiguration::setDefaultConfiguration(conf);
}

HttpsStub::HttpsStub(const TestCa& ca, const QStringList& extra) {
    // The shared counter keeps the logs of several stubs apart.
    log_ = ca.dir.filePath(QStringLiteral("requests-%1.jsonl").arg(++count_));
    process_.start(QStringLiteral("python3"), QStringList{sourceDir() + "/tests/peers/https_stub.py", "--cert", ca.cert(),
                                                           "--key", ca.key(), "--log", log_} + extra);
    // The first line printed is read as the port; without one port_ stays 0.
    if (process_.waitForStarted(5000) && waitUntil([&] { return process_.canReadLine(); }, 10000))
        port_ = process_.readLine().trimmed().toInt();
}

HttpsStub::~HttpsStub() {
    process_.kill();
    process_.waitForFinished(3000);
}

std::vector<Json> HttpsStub::requests() const {
    std::vector<Json> out;
    for (const QByteArray& line : readAll(log_).split('\n'))
        if (!line.isEmpty()) out.push_back(parseJson(line));
    return out;
}

}  // namespace fenwa::test
