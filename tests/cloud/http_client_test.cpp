// The HTTP layer against the TLS fault proxy: statuses, redirects, time-outs, TLS trust, error texts.
#include "await.h"
#include "cloud/cloud_uploader.h"
#include "cloud/transport/http_client.h"
#include "peer_fixture.h"
#include "print_qstring.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

// One proxy serves the whole suite: it starts once in SetUpTestSuite and is reset before each
// test, so a test sets its own faults and counts only its own requests in the log.
class HttpLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestCa::get();
        proxy = new FaultProxy;
        proxy->start(freePort(), {"storage.googleapis.com"});
    }
    static void TearDownTestSuite() { delete proxy; }
    void SetUp() override { proxy->reset(); }

    // Builds a request to the host the proxy stands in for. The text is joined straight onto the
    // host, so it must begin with a slash. Tests that need another method, a body or a callback
    // change the returned request.
    static HttpRequest get(const QByteArray& pathAndQuery) {
        HttpRequest r;
        r.url = QUrl::fromEncoded("https://storage.googleapis.com" + pathAndQuery);
        return r;
    }
    // Runs the request to its end and hands back what it threw, or null when it succeeded. Tests
    // can then pass the exception to errorText and isRetryableError instead of catching it
    // themselves.
    static std::exception_ptr failure(HttpClient& client, HttpRequest r) {
        try {
            runTask(client.send(std::move(r)));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    static FaultProxy* proxy;
};
FaultProxy* HttpLayer::proxy = nullptr;

}  // namespace

TEST_F(HttpLayer, StatusErrorsNameOnlyTheStatus) {
    // The body and the query both carry marker secrets. The error text is compared as a whole, so
    // a leak of either one into the message fails the test.
    proxy->setFaults(R"([{"action": "status", "status": 403, "body": "<Error>secret</Error>"}])");
    HttpClient client;
    const auto e = failure(client, get("/bucket/key?X-Amz-Signature=SECRETSIG&sig=SECRET"));
    ASSERT_TRUE(e);
    EXPECT_EQ(errorText(e), "Exception: HTTP 403");
    EXPECT_FALSE(isRetryableError(e));
    proxy->setFaults(R"([{"action": "status", "status": 503}])");
    EXPECT_TRUE(isRetryableError(failure(client, get("/x?sig=SECRET"))));
}

TEST_F(HttpLayer, RedirectsAreNotFollowed) {
    proxy->setFaults(R"([{"action": "status", "status": 307}])");
    HttpClient client;
    HttpRequest r = get("/moved");
    // Accepting every status lets the 307 come back as an ordinary response whose status can be
    // read, where the 403 above ended in an exception.
    r.accept = [](int) { return true; };
    const HttpResponse answer = runTask(client.send(r));
    EXPECT_EQ(answer.status, 307);
    EXPECT_EQ(proxy->log().size(), 1);
}

TEST_F(HttpLayer, ReceiveTimeOutAndDroppedConnectionsAreRetryableNetworkFailures) {
    proxy->setFaults(R"([{"action": "stall", "seconds": 3}])");
    // The third limit bounds the wait for the answer. At 400 ms it runs out well before the 3 s
    // stall ends, while the two limits of 5000 ms cannot, so the error text can only come from the
    // third.
    HttpClient slow(HttpTimeouts{5000, 5000, 400});
    const auto timeout = failure(slow, get("/slow"));
    EXPECT_EQ(errorText(timeout), "Exception: Request timed out waiting for the response");
    EXPECT_TRUE(isRetryableError(timeout));

    // The network layer may repeat a request by itself after a dropped connection. With a single
    // drop such a repeat could get through, so several are queued.
    proxy->setFaults(R"([{"action": "drop", "count": 5}])");
    HttpClient client;
    const auto dropped = failure(client, get("/drop?sig=SECRET"));
    EXPECT_EQ(errorText(dropped), "Exception: Connection closed by the server");
    EXPECT_TRUE(isRetryableError(dropped));

    HttpRequest refused;
    // This request goes to a local port on which nothing is expected to listen, not to the proxy,
    // so the refusal comes from the system.
    refused.url = QUrl(QStringLiteral("https://127.0.0.1:%1/x?sig=SECRET").arg(freePort()));
    const auto e = failure(client, refused);
    EXPECT_EQ(errorText(e), "Exception: Connection refused");
    EXPECT_TRUE(isRetryableError(e));
}

// The connection closes after the whole request went out and before any answer: the network layer
// sends such a request again by itself unless it is marked to go out once.
TEST_F(HttpLayer, SendOnceRequestsAreNotRepeatedAfterALostAnswer) {
    QTemporaryDir dir;
    const QString file = dir.filePath("body.bin");
    writeAll(file, QByteArray(300000, 'x'));
    // The first row is the control: without the flag the request must be seen more than once. If
    // it were not, the single log entry in the other rows would prove nothing about sendOnce.
    struct Row {
        const char* name;
        bool once;
        QByteArray body;
        bool fromFile;
    };
    const Row rows[] = {
        {"empty body, default", false, {}, false},
        {"empty body, once", true, {}, false},
        {"small body, once", true, "<Complete/>", false},
        {"file body, once", true, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        proxy->reset();
        // The drop is set at 1000000 bytes, beyond the largest body of 300000, so it never cuts a
        // body short. The count of 10 leaves drops over for the repeats of the first row.
        proxy->setFaults(R"([{"method": "POST", "action": "drop", "after": 1000000, "count": 10}])");
        HttpClient client;
        HttpRequest r = get("/bucket/key?uploads=");
        r.method = "POST";
        r.body = row.body;
        if (row.fromFile) r.file = FileBody{file, 0, -1};
        r.sendOnce = row.once;
        const auto e = failure(client, r);
        ASSERT_TRUE(e);
        EXPECT_TRUE(isRetryableError(e));
        if (!row.once) {
            EXPECT_GT(proxy->log().size(), 1);
            continue;
        }
        EXPECT_EQ(proxy->log().size(), 1);
        EXPECT_EQ(errorText(e), "Exception: Connection lost before the answer");
    }
}

// Every refused certificate stays refused, and the sentence says why and what to do.
TEST_F(HttpLayer, CertificatesAreAlwaysCheckedAndTheRefusalNamesItsCause) {
    // A server that answers the TLS greeting in plain HTTP, as an http:// endpoint does.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // The handler runs from the event loop while the client's request is awaited.
    // disconnectFromHost lets the written bytes go out before it closes, and the accepted sockets
    // belong to the server object, which frees them.
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket* s = plain.nextPendingConnection()) {
            s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
        }
    });
    const QString trustFix = "Exception: TLS handshake failed: the server's certificate is not issued by an authority "
                             "this system trusts — add the authority's certificate to the system's trust store, or "
                             "name a PEM file holding it in the SSL_CERT_FILE environment variable";
    struct Row {
        const char* name;
        QByteArray url;
        QString route;  // where the host is sent instead
        bool trustTestCa;
        QString expected;
    };
    const QString toProxy = QStringLiteral("127.0.0.1:%1").arg(proxy->tlsPort());
    // Each row leaves one cause of refusal. The second trusts the test authority, so only the host
    // name can be wrong; the first reaches the same proxy under its right name but without that
    // trust.
    const Row rows[] = {
        {"a private authority", "https://storage.googleapis.com/x?sig=SECRET", toProxy, false, trustFix},
        {"a certificate for another host", "https://files.example.net/x?sig=SECRET", toProxy, true,
         "Exception: TLS handshake failed: the server's certificate does not match the host name \"files.example.net\""},
        {"plain HTTP on the port", "https://plain.example.net/x?sig=SECRET",
         QStringLiteral("127.0.0.1:%1").arg(plain.serverPort()), true,
         "Exception: TLS handshake failed: the server did not answer over TLS — it may speak plain http, and only "
         "https is supported"},
    };
    const auto saved = HttpSettings::global().extraCaCertificates;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        proxy->reset();
        // The override changes only where the connection goes. The certificate is still checked
        // against the host in the URL, which is why the second message names files.example.net.
        HttpSettings::global().hostOverrides[QUrl::fromEncoded(row.url).host()] = row.route;
        if (!row.trustTestCa) HttpSettings::global().extraCaCertificates.clear();
        HttpClient client;
        HttpRequest r;
        r.url = QUrl::fromEncoded(row.url);
        const auto e = failure(client, r);
        // Restored before the checks, because a failing ASSERT leaves the test at once and later
        // tests would then run without the test authority.
        HttpSettings::global().extraCaCertificates = saved;
        ASSERT_TRUE(e);
        EXPECT_EQ(errorText(e), row.expected);
        EXPECT_FALSE(isRetryableError(e));
        EXPECT_TRUE(proxy->log().isEmpty());  // no request went out
    }
    proxy->route();
}

TEST_F(HttpLayer, TheFileNamedBySslCertFileIsTrustedBesidesTheSystemStore) {
    const auto saved = HttpSettings::global().extraCaCertificates;
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The isNull test at the end relies on that to put back the exact former state.
    const QByteArray savedVariable = qgetenv("SSL_CERT_FILE");
    QTemporaryDir dir;
    writeAll(dir.filePath("junk.pem"), "not a certificate\n");
    struct Row {
        QString file;  // empty: the variable unset
        bool trusted;
    };
    // Only the real authority file may make the handshake succeed. A file without a certificate, a
    // missing file and an unset variable must all end in the ordinary handshake failure.
    for (const Row& row : {Row{TestCa::get().caCert, true}, Row{dir.filePath("junk.pem"), false},
                           Row{dir.filePath("missing.pem"), false}, Row{QString(), false}}) {
        if (row.file.isEmpty()) qunsetenv("SSL_CERT_FILE");
        else qputenv("SSL_CERT_FILE", row.file.toLocal8Bit());
        // fromEnvironment must run after the variable is set for this row and before the client is
        // built, so that the row's file decides what this client trusts.
        HttpSettings::global().extraCaCertificates = HttpSettings::fromEnvironment().extraCaCertificates;
        proxy->setFaults(R"([{"action": "status", "status": 204}])");
        HttpClient client;
        const auto e = failure(client, get("/trust"));
        if (row.trusted) {
            EXPECT_FALSE(e) << errorText(e).toStdString();
        } else {
            ASSERT_TRUE(e) << row.file.toStdString();
            EXPECT_TRUE(errorText(e).startsWith("Exception: TLS handshake failed")) << errorText(e).toStdString();
        }
    }
    if (savedVariable.isNull()) qunsetenv("SSL_CERT_FILE");
    else qputenv("SSL_CERT_FILE", savedVariable);
    HttpSettings::global().extraCaCertificates = saved;
}

TEST_F(HttpLayer, ClosedClientsRefuseRequests) {
    HttpClient client;
    client.close();
    EXPECT_EQ(errorText(failure(client, get("/x"))), "Exception: The HTTP client is closed");
}

// Bodies from a file range and from memory reach the server whole, one request after another on
// one client, and progress climbs to the body's length.
TEST_F(HttpLayer, BodiesGoOutWholeWithRisingProgress) {
    QTemporaryDir dir;
    const QString file = dir.filePath("body.bin");
    writeAll(file, QByteArray(20 * 1048576 + 7, 'f'));
    struct Row {
        const char* name;
        std::optional<FileBody> file;
        QByteArray bytes;
        qint64 length;
    };
    // A length of -1 means up to the end of the file: the file holds 20971527 bytes, so starting
    // at offset 5 leaves 20971522, which is 20 * 1048576 + 2.
    const Row rows[] = {
        {"file range", FileBody{file, 1000, 12 * 1048576 + 3}, {}, 12 * 1048576 + 3},
        {"file to its end", FileBody{file, 5, -1}, {}, 20 * 1048576 + 2},
        {"memory", std::nullopt, QByteArray(3 * 1048576 + 1, 'm'), 3 * 1048576 + 1},
        {"empty", std::nullopt, {}, 0},
    };
    // One answer for each of the four rows, since all of them share this client and this list of
    // faults.
    proxy->setFaults(R"([{"action": "status", "status": 200, "count": 4}])");
    HttpClient client;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpRequest r = get("/bucket/key");
        r.method = "PUT";
        r.file = row.file;
        r.body = row.bytes;
        QList<qint64> progress;
        r.onBytesWritten = [&progress](qint64 sent) { progress.append(sent); };
        EXPECT_EQ(runTask(client.send(r)).status, 200);
        // An empty body has no bytes to report, so no progress call is demanded of it. The sort
        // check below lets a value repeat but never fall.
        if (row.length > 0) {
            ASSERT_FALSE(progress.isEmpty());
            EXPECT_EQ(progress.last(), row.length);
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        }
    }
    const QJsonArray log = proxy->log();
    // The exact count shows that no request was repeated, and it guards the indexing below, where
    // entry i belongs to row i because the requests ran one after another.
    ASSERT_EQ(log.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(log[i].toObject()["bodyLength"].toInteger(), rows[i].length) << rows[i].name;
}

// The server reads the head and then nothing: the body stops going out and the send time-out ends it.
TEST_F(HttpLayer, SendTimeOutWhenTheServerStopsReading) {
    QTemporaryDir dir;
    const QString file = dir.filePath("body.bin");
    // The body has to be far larger than the socket buffers on both sides can hold. A small one
    // would vanish into them, and the client would be waiting for an answer instead of sending.
    writeAll(file, QByteArray(64 * 1048576, 's'));
    proxy->setFaults(R"([{"action": "stall", "seconds": 20}])");
    // Only the second limit, for sending, is short: 500 ms against a stall of 20 s. The wait for
    // the answer has 5000 ms, so a mix-up of the two phases shows in the error text.
    HttpClient client(HttpTimeouts{5000, 500, 5000});
    HttpRequest r = get("/bucket/key");
    r.method = "PUT";
    r.file = FileBody{file, 0, -1};
    const auto e = failure(client, r);
    EXPECT_EQ(errorText(e), "Exception: Request timed out while sending");
    EXPECT_TRUE(isRetryableError(e));
}

// Over a slow link (the server reads 2 MiB a second into a small receive buffer) a body of
// several seconds goes through limits of one second, because they measure a stall, and the
// wait for the answer starts only when the body has left the system's send queue. A server that
// stops reading, or that never answers, still ends the request with a sentence.
TEST_F(HttpLayer, LimitsMeasureAStallNeverTheTimeOfABody) {
    FaultProxy slow;
    // A proxy of its own, because the small receive buffer is given at start. It makes the
    // server's slow reading hold back the client early instead of being hidden by buffered data.
    slow.start(freePort(), {"oauth2.googleapis.com"}, {"--rcvbuf", "65536"});
    QTemporaryDir dir;
    const QString file = dir.filePath("body.bin");
    // At 2097152 bytes a second, 8 MiB take about 4 s, four times the limits of 1000 ms used
    // below. A limit on the whole body would therefore fail the first row.
    constexpr qint64 size = 8 * 1048576;
    writeAll(file, QByteArray(size, 'b'));
    struct Row {
        const char* name;
        const char* faults;
        QString failure;  // empty: the upload succeeds
    };
    const Row rows[] = {
        {"a slow link", R"([{"action": "status", "status": 200, "rate": 2097152}])", ""},
        {"a server that stops reading", R"([{"action": "stall", "seconds": 20}])",
         "Exception: Request timed out while sending"},
        {"a server that reads all and never answers", R"([{"action": "status", "status": 200, "delay": 20}])",
         "Exception: Request timed out waiting for the response"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        slow.reset();
        slow.setFaults(row.faults);
        HttpClient client(HttpTimeouts{5000, 1000, 1000});
        HttpRequest r;
        r.method = "PUT";
        r.url = QUrl::fromEncoded("https://oauth2.googleapis.com/upload/slow");
        r.file = FileBody{file, 0, -1};
        QList<qint64> progress;
        r.onBytesWritten = [&progress](qint64 sent) { progress.append(sent); };
        QElapsedTimer clock;
        clock.start();
        const auto e = failure(client, r);
        if (row.failure.isEmpty()) {
            EXPECT_FALSE(e) << errorText(e).toStdString();
            EXPECT_GE(clock.elapsed(), 3000);  // it really was slow
            ASSERT_FALSE(progress.isEmpty());
            EXPECT_EQ(progress.last(), size);
        } else {
            EXPECT_EQ(errorText(e), row.failure);
            EXPECT_TRUE(isRetryableError(e));
            // The stall and the delay last 20 s, so ending below 15 s shows that the client's own
            // limit stopped the request and not the proxy.
            EXPECT_LT(clock.elapsed(), 15000);
        }
    }
}

TEST_F(HttpLayer, ForceCloseEndsRequestsInFlight) {
    proxy->setFaults(R"([{"action": "stall", "seconds": 20}])");
    HttpClient client;
    QElapsedTimer clock;
    clock.start();
    // A QCoro task starts running when it is created, so the request is under way before anything
    // awaits it. The failure helper cannot serve here, as it would block until the request ended.
    QCoro::Task<HttpResponse> pending = client.send(get("/slow"));
    // Closing only after the proxy has logged the request makes sure that a request in flight is
    // aborted, not one that has yet to leave.
    ASSERT_TRUE(waitUntil([&] { return proxy->log().size() == 1; }));
    client.forceClose();
    std::exception_ptr e;
    try {
        runTask(std::move(pending));
    } catch (...) {
        e = std::current_exception();
    }
    EXPECT_EQ(errorText(e), "Exception: Request aborted — the client was closed");
    EXPECT_LT(clock.elapsed(), 15000);
}

// Proxies named in the environment are not used: the client goes to the server itself.
TEST_F(HttpLayer, EnvironmentProxiesAreIgnored) {
    // Nothing is expected to listen on this port, so a client that obeyed any of the variables
    // would fail to connect and the answer would not be 204.
    const QByteArray dead = "http://127.0.0.1:" + QByteArray::number(freePort());
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};
    for (const char* n : names) qputenv(n, dead);
    proxy->setFaults(R"([{"action": "status", "status": 204}])");
    HttpClient client;
    // The lambda turns a failure into -1 so that no exception skips the clean-up below; the dead
    // proxy address must not stay in the environment for later tests.
    const auto answer = [&] {
        try {
            return runTask(client.send(get("/x"))).status;
        } catch (...) {
            return -1;
        }
    }();
    for (const char* n : names) qunsetenv(n);
    EXPECT_EQ(answer, 204);
}
