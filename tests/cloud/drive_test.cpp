// Google Drive sign-in and uploads against a loopback Drive (tests/peers/drive_fake.py) behind
// the TLS fault proxy; the sign-in also through headless Chromium.
#include "await.h"
#include "cloud/providers/drive/drive_sign_in.h"
#include "cloud/providers/drive/google_drive_uploader.h"
#include "cloud/providers/drive/oauth_loopback_server.h"
#include "core/app_log.h"
#include "core/platform/fake_platform.h"
#include "peer_fixture.h"
#include "print_qstring.h"
#include "test_support.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <future>

using namespace fenwa;
using namespace fenwa::test;
using namespace std::chrono_literals;

namespace {

constexpr char kClientId[] = "fenwa-test.apps.example.com";
constexpr char kClientSecret[] = "GOCSPX-planted-client-secret";
constexpr char kRefreshToken[] = "1//planted-refresh-token";
constexpr char kAccessToken[] = "ya29.planted-access-token";

// Every line the application logged while this process ran.
QStringList& logLines() {
    static QStringList lines;
    return lines;
}

// The fake Drive and its proxy, once per process.
class DrivePeer {
public:
    static DrivePeer& get() {
        static DrivePeer peer;
        return peer;
    }
    int fakePort = 0;
    FaultProxy proxy;
    DriveSettings settings;

    void config(const QJsonObject& values) {
        plainHttp(fakePort, "POST", "/_fake/config", QJsonDocument(values).toJson(QJsonDocument::Compact));
    }
    QJsonObject stats() { return QJsonDocument::fromJson(plainHttp(fakePort, "GET", "/_fake/stats")).object(); }
    int stat(const char* name) { return stats().value(QLatin1String(name)).toInt(); }
    QJsonArray files() { return QJsonDocument::fromJson(plainHttp(fakePort, "GET", "/_fake/files")).array(); }
    // A signed-in account: a refresh token and an access token with `lifetime` seconds left.
    CredentialMap account(qint64 lifetimeSeconds = 3600) {
        const QJsonObject seed{{"refresh", kRefreshToken}, {"access", kAccessToken}, {"expires_in", double(lifetimeSeconds)}};
        plainHttp(fakePort, "POST", "/_fake/seed", QJsonDocument(seed).toJson(QJsonDocument::Compact));
        return {{"accessToken", kAccessToken},
                {"refreshToken", kRefreshToken},
                {"expiresAt", QString::number(QDateTime::currentMSecsSinceEpoch() + lifetimeSeconds * 1000)},
                {"email", "ada@example.com"}};
    }
    // The requests of the given method whose target matches, in order.
    QList<QJsonObject> requests(const QString& method, const QString& pattern) {
        QList<QJsonObject> out;
        const QRegularExpression re(pattern);
        for (const auto& v : proxy.log())
            if (v.toObject()["method"].toString() == method && re.match(v.toObject()["target"].toString()).hasMatch())
                out.append(v.toObject());
        return out;
    }

private:
    DrivePeer() {
        setAppLogHook([](const QString& line) { logLines().append(line); });
        const QString line = m_fake.start(peerPython(),
                                          {sourceDir() + "/tests/peers/drive_fake.py", "--client-id", kClientId,
                                           "--client-secret", kClientSecret},
                                          "READY");
        fakePort = line.split(' ').value(1).toInt();
        proxy.start(fakePort, {});
        const QString host = QStringLiteral("127.0.0.1:%1").arg(proxy.tlsPort());
        settings = {kClientId, kClientSecret, host, host, host, host};
        const std::pair<const char*, QString> env[] = {
            {"FENWA_DRIVE_CLIENT_ID", kClientId}, {"FENWA_DRIVE_CLIENT_SECRET", kClientSecret},
            {"FENWA_DRIVE_AUTH_HOST", host},      {"FENWA_DRIVE_TOKEN_HOST", host},
            {"FENWA_DRIVE_USERINFO_HOST", host},  {"FENWA_DRIVE_API_HOST", host}};
        for (const auto& [name, value] : env) qputenv(name, value.toUtf8());
    }
    PeerProcess m_fake;
};

// No secret of the account or the deployment in a text the user or the log can see.
void expectNoSecret(const QString& text, const CredentialMap& signIn = {}) {
    QStringList secrets{kClientSecret, kRefreshToken, kAccessToken};
    for (const char* key : {"accessToken", "refreshToken"})
        if (!signIn.value(key).isEmpty()) secrets.append(signIn.value(key));
    for (const QString& s : secrets) EXPECT_FALSE(text.contains(s)) << text.toStdString();
}

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer.proxy.reset();
        peer.config({{"consent", "allow"}, {"expires_in", 3599}, {"partial", 0}, {"email", "ada@example.com"}});
    }
    void TearDown() override {
        for (const QString& line : logLines()) expectNoSecret(line);
    }
    DrivePeer& peer = DrivePeer::get();
};

QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return {};
}

// A task started now and run by the event loop while the test goes on.
template <class T>
class Running {
public:
    explicit Running(QCoro::Task<T> task) : m_driver(test::detail::drive<T>(std::move(task), &m_value, &m_error, &m_done)) {}
    bool done() const { return m_done; }
    // The value, or the failure's text in `error`.
    std::optional<T> finish(QString* error, int timeoutMs = 60000) {
        EXPECT_TRUE(waitUntil([this] { return m_done; }, timeoutMs));
        if (m_error) *error = errorText(m_error);
        return m_value;
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
    bool m_done = false;
    QCoro::Task<void> m_driver;
};

// One GET on a fresh connection, read until the server closes it (status line, headers, body),
// from a thread of its own so the listener on the main thread keeps running. "REFUSED" when
// nothing listens.
std::future<QByteArray> rawGet(int port, const QByteArray& target) {
    return std::async(std::launch::async, [port, target] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!socket.waitForConnected(10000)) return QByteArray("REFUSED");
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        socket.waitForBytesWritten(10000);
        QByteArray answer;
        while (socket.waitForReadyRead(60000)) answer += socket.readAll();
        return answer + socket.readAll();
    });
}

QByteArray await(std::future<QByteArray>& f) {
    EXPECT_TRUE(waitUntil([&] { return f.wait_for(0s) == std::future_status::ready; }, 60000));
    return f.get();
}

QByteArray statusLine(const QByteArray& answer) { return answer.left(answer.indexOf("\r\n")); }

// Opens the sign-in URL in headless Chromium, which trusts the test certificate by its key.
class ChromiumLauncher : public UrlLauncher {
public:
    ChromiumLauncher() {
        const QByteArray pub = runProcess("openssl", {"x509", "-in", TestCa::get().serverCert, "-pubkey", "-noout"}).out;
        const QByteArray der = runProcess("openssl", {"pkey", "-pubin", "-outform", "der"}, pub).out;
        m_spki = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64();
    }
    ~ChromiumLauncher() override {
        // SIGTERM first, so the browser takes its helper processes with it.
        m_browser.terminate();
        if (!m_browser.waitForFinished(15000)) {
            m_browser.kill();
            m_browser.waitForFinished(5000);
        }
    }
    QFuture<bool> launchUrl(const QUrl& url) override {
        launched.append(url);
        m_browser.setProgram("/usr/bin/chromium");
        m_browser.setArguments({"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                "--disable-background-networking", "--user-data-dir=" + m_profile.path(),
                                "--ignore-certificate-errors-spki-list=" + QString::fromLatin1(m_spki),
                                url.toString(QUrl::FullyEncoded)});
        m_browser.setStandardOutputFile(QProcess::nullDevice());
        m_browser.setStandardErrorFile(QProcess::nullDevice());
        m_browser.start();
        return QtFuture::makeReadyFuture(m_browser.waitForStarted(30000));
    }
    QFuture<bool> canLaunchUrl(const QUrl&) override { return QtFuture::makeReadyFuture(true); }
    QList<QUrl> launched;

private:
    QByteArray m_spki;
    QTemporaryDir m_profile;
    QProcess m_browser;
};

// ---------------------------------------------------------------------------------------------
// Sign-in

TEST_F(DriveTest, BrowserSignInReturnsTheFourValuesAndAskedForTheRightGrant) {
    ChromiumLauncher browser;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int exchanges = peer.stat("token_code");
    QString error;
    const std::optional<CredentialMap> result =
        Running<CredentialMap>(connectGoogleDrive(browser, peer.settings, 90s)).finish(&error, 100000);
    ASSERT_EQ(error, "");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->keys(), (QStringList{"accessToken", "email", "expiresAt", "refreshToken"}));
    EXPECT_TRUE(result->value("accessToken").startsWith("ya29."));
    EXPECT_TRUE(result->value("refreshToken").startsWith("1//"));
    EXPECT_EQ(result->value("email"), "ada@example.com");
    const qint64 expiresAt = result->value("expiresAt").toLongLong();
    EXPECT_GE(expiresAt, before + 3599000);
    EXPECT_LE(expiresAt, QDateTime::currentMSecsSinceEpoch() + 3599000);
    EXPECT_EQ(peer.stat("token_code") - exchanges, 1);

    ASSERT_EQ(browser.launched.size(), 1);
    const QUrl url = browser.launched.first();
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.path(), "/o/oauth2/v2/auth");
    const QUrlQuery q(url);
    QStringList keys;
    for (const auto& item : q.queryItems()) keys.append(item.first);
    EXPECT_EQ(keys, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                 "code_challenge", "code_challenge_method", "state"}));
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+$")
                    .match(q.queryItemValue("redirect_uri", QUrl::FullyDecoded))
                    .hasMatch());
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded),
              "https://www.googleapis.com/auth/drive.file email profile");
    EXPECT_EQ(q.queryItemValue("code_challenge").size(), 43);
    EXPECT_GE(q.queryItemValue("state").size(), 43);
    expectNoSecret(url.toString(), *result);
}

TEST_F(DriveTest, DeniedConsentFailsWithoutATokenRequest) {
    peer.config({{"consent", "deny"}});
    ChromiumLauncher browser;
    const int exchanges = peer.stat("token_code");
    QString error;
    Running<CredentialMap>(connectGoogleDrive(browser, peer.settings, 90s)).finish(&error, 100000);
    EXPECT_EQ(error, "Exception: Google Drive access was cancelled or denied.");
    EXPECT_EQ(peer.stat("token_code"), exchanges);
}

// The sign-in driven by hand, as a browser would, with the listener's answers read raw.
class ListenerTest : public DriveTest {
protected:
    void start() {
        signIn = std::make_unique<Running<CredentialMap>>(connectGoogleDrive(launcher, peer.settings, 60s));
        ASSERT_TRUE(waitUntil([&] { return !launcher.launched.isEmpty(); }));
        const QUrlQuery q(launcher.launched.first());
        port = QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
        state = q.queryItemValue("state").toLatin1();
    }
    // The redirect target the provider sends the browser to after consent.
    QByteArray consentRedirect() {
        std::future<QByteArray> page = rawGet(peer.fakePort, "/o/oauth2/v2/auth?" + launcher.launched.first().query(QUrl::FullyEncoded).toLatin1());
        const QByteArray html = await(page);
        const auto m = QRegularExpression("location\\.replace\\(\"([^\"]+)\"\\)").match(QString::fromLatin1(html));
        EXPECT_TRUE(m.hasMatch()) << html.toStdString();
        std::future<QByteArray> decided = rawGet(peer.fakePort, m.captured(1).toLatin1());
        const QByteArray answer = await(decided);
        const auto loc = QRegularExpression("\r\nLocation: http://127\\.0\\.0\\.1:\\d+(/[^\r]*)\r\n").match(QString::fromLatin1(answer));
        EXPECT_TRUE(loc.hasMatch()) << answer.toStdString();
        return loc.captured(1).toLatin1();
    }
    FakeUrlLauncher launcher;
    std::unique_ptr<Running<CredentialMap>> signIn;
    int port = 0;
    QByteArray state;
};

TEST_F(ListenerTest, OnlyTheRedirectWithItsStateCompletesAndThePageWaitsForTheExchange) {
    start();
    // Requests that are not the redirect of this sign-in are turned away; the wait goes on.
    const QList<QByteArray> strangers{"/favicon.ico", "/?code=abc&state=forged", "/?error=access_denied",
                                      "/?code=abc&state=" + state + "x", "/callback?code=abc&state=" + state};
    for (const QByteArray& target : strangers) {
        std::future<QByteArray> answer = rawGet(port, target);
        EXPECT_EQ(statusLine(await(answer)), "HTTP/1.1 404 Not Found") << target.toStdString();
    }
    EXPECT_FALSE(signIn->done());

    const QByteArray redirect = consentRedirect();
    // The token request is held: no page while the exchange has not ended.
    peer.proxy.setFaults(R"([{"method": "POST", "path": "^/token", "action": "hold"}])");
    std::future<QByteArray> page = rawGet(port, redirect);
    ASSERT_TRUE(waitUntil([&] { return !peer.requests("POST", "^/token").isEmpty(); }, 30000));
    std::future<QByteArray> again = rawGet(port, redirect);
    EXPECT_EQ(statusLine(await(again)), "HTTP/1.1 204 No Content");
    EXPECT_EQ(page.wait_for(0s), std::future_status::timeout);
    EXPECT_FALSE(signIn->done());
    peer.proxy.release();

    QString error;
    const std::optional<CredentialMap> result = signIn->finish(&error);
    EXPECT_EQ(error, "");
    const QByteArray answer = await(page);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_TRUE(answer.contains("<title>Google Drive &#x2013; Connected</title>")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("&#x2713; Google Drive Connected"));
    EXPECT_TRUE(answer.contains("You can close this tab and return to Fenwa."));
    EXPECT_TRUE(answer.contains("window.close();"));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->value("refreshToken").isEmpty());
    // The listener is gone once the page is out.
    std::future<QByteArray> late = rawGet(port, "/favicon.ico");
    EXPECT_EQ(await(late), "REFUSED");
}

TEST_F(ListenerTest, ExchangeOutcomes) {
    struct Row {
        const char* faults;
        const char* error;
        const char* email;  // for a sign-in that succeeds
    };
    const Row rows[] = {
        {R"([{"method": "POST", "path": "^/token", "action": "status", "status": 400, "body": "{\"error\": \"invalid_grant\"}"}])",
         "Exception: HTTP 400", nullptr},
        {R"([{"method": "POST", "path": "^/token", "action": "status", "status": 200, "forward": true,
              "body": "{\"access_token\": \"ya29.only\", \"expires_in\": 3599}"}])",
         "Exception: Google Drive: token exchange failed — no refresh_token. Try disconnecting and reconnecting.", nullptr},
        {R"([{"method": "POST", "path": "^/token", "action": "status", "status": 200, "forward": true, "body": ""}])",
         "Exception: Google Drive: token exchange failed — no access_token.", nullptr},
        {R"([{"method": "GET", "path": "^/oauth2/v3/userinfo", "action": "status", "status": 500}])", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.faults);
        peer.proxy.reset();
        launcher.launched.clear();
        start();
        const QByteArray redirect = consentRedirect();
        peer.proxy.setFaults(row.faults);
        std::future<QByteArray> page = rawGet(port, redirect);
        QString error;
        const std::optional<CredentialMap> result = signIn->finish(&error);
        EXPECT_EQ(error, row.error);
        expectNoSecret(error);
        const QByteArray answer = await(page);
        EXPECT_EQ(answer.contains("Google Drive Connected"), row.email != nullptr) << answer.toStdString();
        EXPECT_EQ(answer.contains("Google Drive Not Connected"), row.email == nullptr);
        if (row.email) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->value("email"), row.email);
            EXPECT_EQ(result->size(), 4);
        }
    }
}

TEST_F(ListenerTest, ConsentErrorWinsOverACodeAndARedirectWithoutCodeFails) {
    for (const auto& [query, sentence] :
         {std::pair{QByteArray("error=access_denied&code=abc"), "Exception: Google Drive access was cancelled or denied."},
          std::pair{QByteArray("scope=email"), "Exception: No authorization code in callback."}}) {
        launcher.launched.clear();
        start();
        std::future<QByteArray> page = rawGet(port, "/?" + query + "&state=" + state);
        QString error;
        signIn->finish(&error);
        EXPECT_EQ(error, sentence);
        EXPECT_TRUE(await(page).contains("Google Drive Not Connected"));
    }
}

TEST(OAuthLoopbackServer, WaitTimesOutAndReleasesThePort) {
    OAuthLoopbackServer server("s");
    server.start();
    const quint16 port = server.port();
    QString error;
    Running<QUrlQuery>(server.wait(200ms)).finish(&error);
    EXPECT_EQ(error, "Exception: Google Drive connection timed out — close the browser and try again.");
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

TEST(DriveSignIn, BrowserThatCannotOpenFailsAndPkceIsS256OfTheVerifier) {
    FakeUrlLauncher launcher;
    launcher.result = false;
    QString error;
    Running<CredentialMap>(connectGoogleDrive(launcher, DriveSettings{"id", "secret", "a", "t", "u", "d"})).finish(&error);
    EXPECT_EQ(error, "Exception: Could not open browser for Google Drive access.");
    const QUrl url = launcher.launched.value(0);
    const int port = QUrl(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
    std::future<QByteArray> refused = rawGet(port, "/");
    EXPECT_EQ(await(refused), "REFUSED");

    // RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const PkcePair a = makePkcePair();
    const PkcePair b = makePkcePair();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(a.verifier).hasMatch());
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_EQ(a.challenge, pkceChallenge(a.verifier));
}

// ---------------------------------------------------------------------------------------------
// Tokens

TEST_F(DriveTest, AccessTokenIsRenewedOnlyInItsLastMinute) {
    struct Row {
        const char* name;
        std::optional<qint64> secondsLeft;  // none: no "expiresAt"
        bool refreshes;
    };
    for (const Row& row : {Row{"90 s left", 90, false}, Row{"30 s left", 30, true}, Row{"no expiry", std::nullopt, true}}) {
        SCOPED_TRACE(row.name);
        auto creds = std::make_shared<CredentialMap>(peer.account());
        if (row.secondsLeft)
            creds->insert("expiresAt", QString::number(QDateTime::currentMSecsSinceEpoch() + *row.secondsLeft * 1000));
        else
            creds->remove("expiresAt");
        const int before = peer.stat("token_refresh");
        const QString token = runTask(driveAccessToken(creds));
        EXPECT_EQ(peer.stat("token_refresh") - before, row.refreshes ? 1 : 0);
        EXPECT_EQ(token == kAccessToken, !row.refreshes);
        EXPECT_EQ(creds->value("accessToken"), token);
        if (row.refreshes) {
            EXPECT_GT(creds->value("expiresAt").toLongLong(), QDateTime::currentMSecsSinceEpoch() + 3500000);
            // The renewed token serves the next call.
            EXPECT_EQ(runTask(driveAccessToken(creds)), token);
            EXPECT_EQ(peer.stat("token_refresh") - before, 1);
        }
    }
}

TEST_F(DriveTest, TokenFailures) {
    const CredentialMap expired = [&] {
        CredentialMap c = peer.account();
        c.insert("expiresAt", "0");
        return c;
    }();
    struct Row {
        const char* name;
        CredentialMap creds;
        const char* faults;
        const char* error;
    };
    const Row rows[] = {
        {"no refresh token", {{"accessToken", "x"}, {"refreshToken", ""}}, "[]",
         "Exception: Google Drive: not connected — add a Google Drive profile in Settings → Cloud."},
        {"no access token", {{"refreshToken", "r"}}, "[]",
         "Exception: Google Drive: not connected — add a Google Drive profile in Settings → Cloud."},
        {"revoked", expired, R"([{"path": "^/token", "action": "status", "status": 400, "body": "{\"error\": \"invalid_grant\"}"}])",
         "Exception: HTTP 400"},
        {"answer without token", expired, R"([{"path": "^/token", "action": "status", "status": 200, "body": "{\"expires_in\": 3599}"}])",
         "Exception: Token refresh failed — no access_token."},
        {"token of the wrong kind", expired, R"([{"path": "^/token", "action": "status", "status": 200, "body": "{\"access_token\": 42}"}])",
         "Exception: Google Drive: session expired — reconnect in Settings → Cloud."},
        {"not JSON", expired, R"([{"path": "^/token", "action": "status", "status": 200, "body": "<html>"}])",
         "Exception: Google Drive: session expired — reconnect in Settings → Cloud."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        peer.proxy.setFaults(row.faults);
        auto creds = std::make_shared<CredentialMap>(row.creds);
        const QString error = errorOf([&] { runTask(driveAccessToken(creds)); });
        EXPECT_EQ(error, row.error);
        expectNoSecret(error);
        EXPECT_EQ(*creds, row.creds);  // nothing half-renewed
        peer.proxy.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Uploads

struct Outcome {
    QList<UploadProgress> events;
    QString error;
};

Outcome upload(const std::shared_ptr<CloudUploader>& uploader, const QString& local, const QString& remote) {
    Outcome o;
    o.error = errorOf([&] {
        runTask(uploader->upload(local, remote).drain([&](const UploadProgress& p) { o.events.append(p); }));
    });
    runTask(uploader->dispose());
    expectNoSecret(o.error);
    return o;
}

QStringList contentRanges(DrivePeer& peer) {
    QStringList out;
    for (const QJsonObject& r : peer.requests("PUT", "upload_id="))
        out.append(r["headers"].toObject()["content-range"].toString());
    return out;
}

class DriveUploadTest : public DriveTest {
protected:
    QTemporaryDir dir;
};

TEST_F(DriveUploadTest, TwentyMebibytesGoUpInThreeChunksIntoTheFolder) {
    const qint64 size = 20971520;
    const QString local = randomFile(dir, "big.bin", size);
    const int before = peer.files().size();
    CredentialMap creds = peer.account();
    creds.insert("folderId", "folder-123");
    const Outcome o = upload(GoogleDriveUploader::fromCredentials(creds), local, "reports/big.bin");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.events, (QList<UploadProgress>{{8388608, size}, {16777216, size}, {size, size}}));
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes 0-8388607/20971520", "bytes 8388608-16777215/20971520",
                                                "bytes 16777216-20971519/20971520"}));
    const QList<QJsonObject> start = peer.requests("POST", "^/upload/drive/v3/files");
    ASSERT_EQ(start.size(), 1);
    EXPECT_EQ(start[0]["headers"].toObject()["x-upload-content-length"].toString(), "20971520");
    const QJsonArray files = peer.files();
    ASSERT_EQ(files.size(), before + 1);
    const QJsonObject stored = files.last().toObject();
    EXPECT_EQ(stored["name"].toString(), "reports/big.bin");  // a "/" is part of the name
    EXPECT_EQ(stored["parents"].toArray(), QJsonArray{"folder-123"});
    EXPECT_EQ(stored["size"].toInt(), size);
    EXPECT_EQ(stored["sha256"].toString(), fileSha256(local));
}

TEST_F(DriveUploadTest, ChunkBoundaries) {
    for (const auto& [size, ranges] : {std::pair<qint64, QStringList>{8388608, {"bytes 0-8388607/8388608"}},
                                       std::pair<qint64, QStringList>{8388609, {"bytes 0-8388607/8388609", "bytes 8388608-8388608/8388609"}},
                                       std::pair<qint64, QStringList>{1, {"bytes 0-0/1"}}}) {
        SCOPED_TRACE(size);
        peer.proxy.reset();
        const QString local = randomFile(dir, QString::number(size), size);
        const Outcome o = upload(GoogleDriveUploader::fromCredentials(peer.account()), local, "edge.bin");
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(contentRanges(peer), ranges);
        EXPECT_EQ(o.events.last(), (UploadProgress{size, size}));
        EXPECT_EQ(peer.files().last().toObject()["sha256"].toString(), fileSha256(local));
    }
}

TEST_F(DriveUploadTest, ARangeThatEndsMidChunkResumesFromThere) {
    // Every non-final chunk keeps 1000 bytes less than it carried.
    peer.config({{"partial", 1000}});
    const qint64 size = 2 * 8388608 + 5;
    const QString local = randomFile(dir, "resume.bin", size);
    CredentialMap creds = peer.account();
    creds.insert("folderId", "");
    const Outcome o = upload(GoogleDriveUploader::fromCredentials(creds), local, "resume.bin");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes 0-8388607/16777221", "bytes 8387608-16776215/16777221",
                                                "bytes 16775216-16777220/16777221"}));
    EXPECT_EQ(o.events, (QList<UploadProgress>{{8387608, size}, {16775216, size}, {size, size}}));
    const QJsonObject stored = peer.files().last().toObject();
    EXPECT_EQ(stored["sha256"].toString(), fileSha256(local));
    EXPECT_EQ(stored["parents"].toArray(), QJsonArray{});  // an empty folder id is the root
}

TEST_F(DriveUploadTest, EmptyFileIsCreatedByAFinalRequest) {
    const QString local = randomFile(dir, "empty.csv", 0);
    const Outcome o = upload(GoogleDriveUploader::fromCredentials(peer.account()), local, "empty.csv");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.events, (QList<UploadProgress>{{0, 0}}));
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes */0"}));
    const QJsonObject stored = peer.files().last().toObject();
    EXPECT_EQ(stored["name"].toString(), "empty.csv");
    EXPECT_EQ(stored["size"].toInt(), 0);
}

TEST_F(DriveUploadTest, FailuresEndTheUploadWithTheirSentenceAndNothingIsRetried) {
    const qint64 size = 2 * 8388608 + 7;
    const QString local = randomFile(dir, "f.bin", size);
    struct Row {
        const char* name;
        const char* faults;
        const char* error;
        int puts;  // chunk requests sent
    };
    const Row rows[] = {
        {"session start 503", R"([{"method": "POST", "path": "^/upload", "action": "status", "status": 503}])",
         "Exception: Google Drive: failed to start upload session (HTTP 503).", 0},
        {"session start 401", R"([{"method": "POST", "path": "^/upload", "action": "status", "status": 401}])",
         "Exception: Google Drive: failed to start upload session (HTTP 401).", 0},
        {"chunk 503", R"([{"method": "PUT", "path": "upload_id", "skip": 1, "action": "status", "status": 503}])",
         "Exception: Google Drive error (HTTP 503)", 2},
        {"chunk 503 with a message", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 503,
            "body": "{\"error\": {\"code\": 503, \"message\": \"Backend Error\"}}"}])",
         "Exception: Google Drive: Backend Error", 1},
        {"chunk 401", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 401}])",
         "Exception: Google Drive: access token expired or revoked — re-sign in with Google in Settings.", 1},
        {"chunk 403 scope", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 403,
            "body": "{\"error\": {\"errors\": [{\"reason\": \"insufficientPermissions\"}], \"message\": \"Insufficient Permission\"}}"}])",
         "Exception: Google Drive: insufficient scope — click \"Connect Google Drive\" in the Cloud screen to re-grant access.", 1},
        {"chunk 403 message", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 403,
            "body": "{\"error\": {\"message\": \"The user's Drive storage quota has been exceeded.\"}}"}])",
         "Exception: Google Drive: The user's Drive storage quota has been exceeded.", 1},
        {"chunk 403 bare", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 403, "body": "denied"}])",
         "Exception: Google Drive: permission denied (HTTP 403).", 1},
        {"200 before the final chunk", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 200,
            "body": "{\"id\": \"x\", \"size\": \"8388608\"}"}])",
         "Exception: Google Drive finished the upload after 8388608 of 16777223 bytes — the file is incomplete. Upload it again.", 1},
        {"final answer of another size", R"([{"method": "PUT", "path": "upload_id", "skip": 2, "action": "status", "status": 200,
            "forward": true, "body": "{\"id\": \"x\", \"size\": \"16777216\"}"}])",
         "Exception: Google Drive stored 16777216 of 16777223 bytes — the file is incomplete. Upload it again.", 3},
        {"final answer without size", R"([{"method": "PUT", "path": "upload_id", "skip": 2, "action": "status", "status": 201,
            "forward": true, "body": "{\"id\": \"x\"}"}])",
         "Exception: Google Drive did not confirm the size of the stored file — check it in Google Drive.", 3},
        {"308 that confirms more than was sent", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 308,
            "headers": {"Range": "bytes=0-9999999"}}])",
         "Exception: Google Drive confirmed 10000000 bytes when 8388608 were sent — upload the file again.", 1},
        {"308 that confirms nothing", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 308, "count": 10}])",
         "Exception: Google Drive upload made no progress after 6 attempts.", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        peer.proxy.reset();
        peer.proxy.setFaults(row.faults);
        const Outcome o = upload(GoogleDriveUploader::fromCredentials(peer.account()), local, "f.bin");
        EXPECT_EQ(o.error, row.error);
        EXPECT_EQ(contentRanges(peer).size(), row.puts);
        EXPECT_TRUE(o.events.isEmpty() || o.events.last().sent < size);
    }
}

TEST_F(DriveUploadTest, TokenIsRenewedBeforeTheUploadAndKeptInTheUploadersCopy) {
    const QString local = randomFile(dir, "t.bin", 1000);
    CredentialMap creds = peer.account(30);  // inside the last minute
    const auto uploader = GoogleDriveUploader::fromCredentials(creds);
    const int before = peer.stat("token_refresh");
    EXPECT_EQ(upload(uploader, local, "t.bin").error, "");
    EXPECT_EQ(upload(uploader, local, "t2.bin").error, "");
    EXPECT_EQ(peer.stat("token_refresh") - before, 1);
    const QList<QJsonObject> puts = peer.requests("PUT", "upload_id=");
    ASSERT_EQ(puts.size(), 2);
    EXPECT_NE(puts[0]["headers"].toObject()["authorization"].toString(), QString("Bearer ") + kAccessToken);
}

TEST_F(DriveUploadTest, DroppedStreamStopsAfterTheChunkInFlight) {
    const QString local = randomFile(dir, "c.bin", 3 * 8388608);
    const int before = peer.files().size();
    std::weak_ptr<CloudUploader> running;
    {
        const std::shared_ptr<CloudUploader> uploader = GoogleDriveUploader::fromCredentials(peer.account());
        running = uploader;
        uploader->upload(local, "c.bin");  // the stream is dropped at once
    }
    // The upload holds its uploader until it ends.
    ASSERT_TRUE(waitUntil([&] { return running.expired(); }, 60000));
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes 0-8388607/25165824"}));
    EXPECT_EQ(peer.files().size(), before);
}

TEST_F(DriveTest, ConnectionTest) {
    EXPECT_EQ(errorOf([&] { runTask(GoogleDriveUploader::fromCredentials(peer.account())->testConnection()); }), "");
    const QList<QJsonObject> list = peer.requests("GET", "^/drive/v3/files");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]["target"].toString(), "/drive/v3/files?pageSize=1&fields=files%2Fid");

    CredentialMap revoked{{"accessToken", "ya29.unknown"}, {"refreshToken", "1//unknown"},
                          {"expiresAt", QString::number(QDateTime::currentMSecsSinceEpoch() + 3600000)}};
    EXPECT_EQ(errorOf([&] { runTask(GoogleDriveUploader::fromCredentials(revoked)->testConnection()); }),
              "Exception: Google Drive: access token expired or revoked — re-sign in with Google in Settings.");
    EXPECT_EQ(errorOf([&] { runTask(GoogleDriveUploader::fromCredentials({})->testConnection()); }),
              "Exception: Google Drive: not connected — add a Google Drive profile in Settings → Cloud.");
}

}  // namespace
