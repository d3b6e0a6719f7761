// The HTTP layer against the TLS fault proxy: statuses, redirects, time-outs, TLS trust, error texts.
#include "await_task.h"
#include "cloud/cloud_uploader.h"
#include "cloud/transport/http_client.h"
#include "peer_fixture.h"
#include "print_qstring.h"
#include "test_support.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

class HttpLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestCa::get();
        proxy = new FaultProxy;
        proxy->start(freePort(), {"storage.googleapis.com"});
    }
    static void TearDownTestSuite() { delete proxy; }
    void SetUp() override { proxy->reset(); }

    static HttpRequest get(const QByteArray& pathAndQuery) {
        HttpRequest r;
        r.url = QUrl::fromEncoded("https://storage.googleapis.com" + pathAndQuery);
        return r;
    }
    static std::exception_ptr failure(HttpClient& client, HttpRequest r) {
        try {
            awaitTask(client.send(std::move(r)));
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
    r.accept = [](int) { return true; };
    const HttpResponse answer = awaitTask(client.send(r));
    EXPECT_EQ(answer.status, 307);
    EXPECT_EQ(proxy->log().size(), 1);
}

TEST_F(HttpLayer, ReceiveTimeOutAndDroppedConnectionsAreRetryableNetworkFailures) {
    proxy->setFaults(R"([{"action": "stall", "seconds": 3}])");
    HttpClient slow(HttpTimeouts{5000, 5000, 400});
    const auto timeout = failure(slow, get("/slow"));
    EXPECT_EQ(errorText(timeout), "Exception: Request timed out waiting for the response");
    EXPECT_TRUE(isRetryableError(timeout));

    proxy->setFaults(R"([{"action": "drop", "count": 5}])");
    HttpClient client;
    const auto dropped = failure(client, get("/drop?sig=SECRET"));
    EXPECT_EQ(errorText(dropped), "Exception: Connection closed by the server");
    EXPECT_TRUE(isRetryableError(dropped));

    HttpRequest refused;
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

TEST_F(HttpLayer, CertificatesAreAlwaysChecked) {
    const auto saved = HttpSettings::global().extraCaCertificates;
    HttpSettings::global().extraCaCertificates.clear();
    HttpClient client;
    const auto e = failure(client, get("/x?sig=SECRET"));
    HttpSettings::global().extraCaCertificates = saved;
    ASSERT_TRUE(e);
    const QString text = errorText(e);
    EXPECT_TRUE(text.startsWith("Exception: TLS handshake failed")) << text.toStdString();
    EXPECT_FALSE(text.contains("SECRET"));
    EXPECT_FALSE(isRetryableError(e));
    EXPECT_TRUE(proxy->log().isEmpty());
}

TEST_F(HttpLayer, ClosedClientsRefuseRequests) {
    HttpClient client;
    client.close();
    EXPECT_EQ(errorText(failure(client, get("/x"))), "Exception: The HTTP client is closed");
}
