#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>

#include "core/app_log.h"
#include "model/deployment_settings.h"
#include "model/json_util.h"
#include "model/remote_config.h"
#include "https_stub.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

const QString kKey = QStringLiteral("AIzaTestKey-0123456789abcdefghijklmnopq");  // 39 characters

using Stub = HttpsStub;

// Collects everything written to the debug output and the application log.
class LogCapture {
public:
    LogCapture() {
        lines() = QStringList();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines() << m; });
        setAppLogHook([](const QString& l) { lines() << l; });
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        setAppLogHook({});
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler previous_;
};

RemoteConfigEndpoint endpoint(const QString& url) {
    return RemoteConfigEndpoint{url, QStringLiteral("123456789"), QStringLiteral("1:123:web:abc"), kKey};
}

class RemoteConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ca_ = new TestCa;
        ASSERT_TRUE(ca_->make());
    }
    static void TearDownTestSuite() { delete ca_; }
    static void trustTestCa() { ca_->trust(); }
    QString bodyFile(const QByteArray& json) {
        const QString path = ca_->dir.filePath(QStringLiteral("body-%1.json").arg(++bodies_));
        writeAll(path, json);
        return path;
    }
    static inline TestCa* ca_ = nullptr;
    int bodies_ = 0;
};

}  // namespace

TEST_F(RemoteConfigTest, MergeTable) {
    RemoteConfig::Values defaults = RemoteConfig::builtInDefaults();
    defaults[QStringLiteral("retries")] = QVariant(qint64(2));
    RemoteConfig config(defaults, std::nullopt);
    config.mergeResponse(R"({"entries":{"show_benchmark_inline":"false","show_savings_calculator":"TRUE",
        "feedback_url":"https://example.org/feedback","brand_new":"7","retries":"x","skipped":null},"state":"UPDATE"})");
    EXPECT_FALSE(config.boolValue("show_benchmark_inline"));
    EXPECT_FALSE(config.boolValue("show_savings_calculator"));  // only "true" is true
    EXPECT_EQ(config.feedbackUrl(), QStringLiteral("https://example.org/feedback"));
    EXPECT_EQ(config.value("brand_new"), QVariant(QStringLiteral("7")));  // no default: kept as text
    EXPECT_EQ(config.value("retries"), QVariant(qint64(2)));  // unparsable integer: the default
    EXPECT_FALSE(config.value("skipped").has_value());
    config.mergeResponse(R"({"entries":{"retries":"5","show_benchmark_inline":"true"}})");
    EXPECT_EQ(config.value("retries"), QVariant(qint64(5)));
    EXPECT_TRUE(config.boolValue("show_benchmark_inline"));

    RemoteConfig other(RemoteConfig::builtInDefaults(), std::nullopt);
    other.mergeResponse(R"({"state":"NO_TEMPLATE"})");
    other.mergeResponse(R"({"entries":null})");
    EXPECT_TRUE(other.boolValue("show_benchmark_inline"));
    EXPECT_EQ(other.feedbackUrl(), QString());
    // A value of another type ends the merge; members before it stay.
    EXPECT_ANY_THROW(other.mergeResponse(R"({"entries":{"show_benchmark_inline":"false","feedback_url":5,"late":"x"}})"));
    EXPECT_FALSE(other.boolValue("show_benchmark_inline"));
    EXPECT_FALSE(other.value("late").has_value());
    EXPECT_ANY_THROW(other.mergeResponse(R"({"entries":["x"]})"));
}

TEST_F(RemoteConfigTest, NoDeploymentSettingsMeansNoFetch) {
    QTemporaryDir dir;
    EXPECT_FALSE(deploymentSetting(QStringLiteral("remote_config_url"), dir.path()).has_value());
    writeAll(dir.filePath(kDeploymentFileName), R"({"remote_config_url":"https://h","remote_config_project":""})");
    EXPECT_EQ(deploymentSetting(QStringLiteral("remote_config_url"), dir.path()), QStringLiteral("https://h"));
    EXPECT_FALSE(deploymentSetting(QStringLiteral("remote_config_project"), dir.path()).has_value());
    qputenv("FENWA_REMOTE_CONFIG_PROJECT", "42");
    EXPECT_EQ(deploymentSetting(QStringLiteral("remote_config_project"), dir.path()), QStringLiteral("42"));
    qunsetenv("FENWA_REMOTE_CONFIG_PROJECT");
    EXPECT_FALSE(RemoteConfigEndpoint::fromDeployment().has_value());  // nothing beside the test executable

    RemoteConfig config(RemoteConfig::builtInDefaults(), std::nullopt);
    runTask(awaitFuture(config.ensureFetched()));
    EXPECT_TRUE(config.boolValue("show_savings_calculator"));
}

TEST_F(RemoteConfigTest, FetchesOnceOverVerifiedTls) {
    Stub stub(*ca_, {"--body", bodyFile(R"({"entries":{"feedback_url":"https://example.org/f","show_benchmark_inline":"false"}})")});
    ASSERT_GT(stub.port(), 0);
    LogCapture logs;
    {
        // Not yet trusted: the certificate check fails and the defaults stay.
        RemoteConfig untrusted(RemoteConfig::builtInDefaults(), endpoint(stub.url()));
        EXPECT_ANY_THROW(runTask(untrusted.fetch()));
        EXPECT_EQ(untrusted.feedbackUrl(), QString());
    }
    trustTestCa();
    RemoteConfig config(RemoteConfig::builtInDefaults(), endpoint(stub.url()));
    QFuture<void> first = config.ensureFetched();
    QFuture<void> second = config.ensureFetched();
    EXPECT_EQ(config.feedbackUrl(), QString());  // readers see the defaults until the merge
    runTask(awaitFuture(first));
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(config.feedbackUrl(), QStringLiteral("https://example.org/f"));
    EXPECT_FALSE(config.boolValue("show_benchmark_inline"));
    EXPECT_TRUE(config.boolValue("show_savings_calculator"));

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1u);  // one fetch per run
    EXPECT_EQ(requests[0]["path"], "/v1/projects/123456789/namespaces/firebase:fetch");
    EXPECT_EQ(fromStd(requests[0]["headers"]["x-goog-api-key"]), kKey);
    EXPECT_EQ(requests[0]["body"], R"({"appId":"1:123:web:abc","appInstanceId":"fenwa_desktop"})");
    for (const QString& line : LogCapture::lines()) EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
}

TEST_F(RemoteConfigTest, OnlyAnAbsoluteHttpsAddressIsEverSentTheKey) {
    // A plain listener: a fetch that went ahead would connect and send the key in clear text.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        ++connections;
        delete listener.nextPendingConnection();
    });
    const QString port = QString::number(listener.serverPort());
    const QStringList refused = {"http://127.0.0.1:" + port, "127.0.0.1:" + port, "//127.0.0.1:" + port,
                                 "https://", "ftp://127.0.0.1:" + port, "https:relative/path", ""};
    for (const QString& url : refused) {
        SCOPED_TRACE(url.toStdString());
        LogCapture logs;
        RemoteConfig config(RemoteConfig::builtInDefaults(), endpoint(url));
        runTask(config.fetch());  // nothing to do: the fetch is off
        runTask(awaitFuture(config.ensureFetched()));
        QCoreApplication::processEvents();
        EXPECT_EQ(connections, 0);
        EXPECT_TRUE(LogCapture::lines().contains(
            "[RemoteConfig] The remote-configuration address is not an absolute https address; the fetch is off"))
            << LogCapture::lines().join('\n').toStdString();
        for (const QString& line : LogCapture::lines()) EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
    }
    for (const QString& url : {QString("https://firebaseremoteconfig.example"), QString("HTTPS://Host.Example:8443/")})
        EXPECT_TRUE(endpoint(url).isSecure()) << url.toStdString();
}

TEST_F(RemoteConfigTest, ErrorStatusLeavesTheDefaults) {
    trustTestCa();
    Stub stub(*ca_, {"--status", "503", "--body", bodyFile(R"({"entries":{"feedback_url":"https://bad"}})")});
    ASSERT_GT(stub.port(), 0);
    RemoteConfig config(RemoteConfig::builtInDefaults(), endpoint(stub.url()));
    try {
        runTask(config.fetch());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("HTTP 503"));
    }
    runTask(awaitFuture(config.ensureFetched()));
    EXPECT_EQ(config.feedbackUrl(), QString());
}

TEST_F(RemoteConfigTest, StalledServiceEndsAfterTheTimeoutWithoutDelayingTheCaller) {
    trustTestCa();
    Stub stub(*ca_, {"--mode", "stall"});
    ASSERT_GT(stub.port(), 0);
    LogCapture logs;
    RemoteConfig config(RemoteConfig::builtInDefaults(), endpoint(stub.url()));
    QElapsedTimer clock;
    clock.start();
    QFuture<void> done = config.ensureFetched();
    EXPECT_LT(clock.elapsed(), 100);  // start-up goes on at once
    EXPECT_FALSE(done.isFinished());
    runTask(awaitFuture(done), 8000);
    EXPECT_GE(clock.elapsed(), 2500);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(config.boolValue("show_benchmark_inline"));
    for (const QString& line : LogCapture::lines()) EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
}
