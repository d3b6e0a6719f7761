#pragma once

// A loopback HTTPS server for client tests (tests/peers/https_stub.py) and the throwaway CA that
// signs its certificate.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include "core/json.h"

namespace fenwa::test {

// A CA and a server certificate for 127.0.0.1 made by openssl for this test run.
struct TestCa {
    QTemporaryDir dir;
    QString ca() const { return dir.filePath("ca.pem"); }
    QString cert() const { return dir.filePath("server.pem"); }
    QString key() const { return dir.filePath("server.key"); }
    // False (with a test failure) when openssl could not make them.
    bool make();
    // Adds the CA to the default TLS configuration of the process.
    void trust() const;
};

// The stub, started by the constructor and killed by the destructor. `extra` are its options
// ("--mode stall", "--status 404", "--body <file>").
class HttpsStub {
public:
    HttpsStub(const TestCa& ca, const QStringList& extra);
    ~HttpsStub();
    int port() const { return port_; }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    // The requests it received, one JSON object each: method, path, headers, body.
    std::vector<Json> requests() const;

private:
    static inline int count_ = 0;
    QProcess process_;
    QString log_;
    int port_ = 0;
};

}  // namespace fenwa::test
