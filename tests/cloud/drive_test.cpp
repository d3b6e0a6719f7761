// Google Drive's sign-in and tokens against the loopback Drive (tests/peers/drive_fake.py) behind
// the TLS fault proxy; the sign-in also through headless Chromium. Its uploads are rows of the
// conformance suite.
#include "await.h"
#include "cloud/providers/drive/drive_settings.h"
#include "cloud/providers/drive/drive_sign_in.h"
#include "cloud/providers/drive/google_drive_uploader.h"
#include "cloud/providers/drive/oauth_loopback_server.h"
#include "core/app_log.h"
#include "core/platform/fake_platform.h"
#include "provider_peers.h"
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

// Exercises Google Drive's sign-in, its loopback listener, its settings and the renewal of its
// tokens against a fake Drive that can be told to misbehave. Sign-in tests start the flow as a
// running task, play the browser's part with Chromium or raw requests, and then read the result or
// the error text. The peer is shared and its counters run on, so tests compare counts before and
// after. The listener lives on the main thread, so anything that waits for it must keep the event
// loop turning. Log lines gather for the whole process and are searched for secrets after each
// fixture test.
constexpr const char* kClientSecret = DrivePeer::kClientSecret;
constexpr const char* kRefreshToken = DrivePeer::kRefreshToken;
constexpr const char* kAccessToken = DrivePeer::kAccessToken;

// Every line the application logged while this process ran.
QStringList& logLines() {
    // Never cleared, so each check also covers the lines of earlier tests in this process.
    static QStringList lines;
    return lines;
}

// No secret of the account or the deployment in a text the user or the log can see.
void expectNoSecret(const QString& text, const CredentialMap& signIn = {}) {
    QStringList secrets{kClientSecret, kRefreshToken, kAccessToken};
    // The tokens issued during a sign-in are not known in advance, so they come from its result.
    // Empty ones are skipped because every text contains the empty string.
    for (const char* key : {"accessToken", "refreshToken"})
        if (!signIn.value(key).isEmpty()) secrets.append(signIn.value(key));
    for (const QString& s : secrets) EXPECT_FALSE(text.contains(s)) << text.toStdString();
}

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static makes the hook go in once per process. It captures nothing of the fixture, so
        // it can stay in place when the fixture is gone.
        static const bool hooked = [] {
            setAppLogHook([](const QString& line) { logLines().append(line); });
            return true;
        }();
        (void)hooked;
        // The peer outlives the test, so faults and answers set by the test before must be undone
        // here.
        peer.proxy().reset();
        peer.config({{"consent", "allow"}, {"expires_in", 3599}, {"partial", 0}, {"email", "ada@example.com"}});
    }
    void TearDown() override {
        for (const QString& line : logLines()) expectNoSecret(line);
    }
    DrivePeer& peer = DrivePeer::get();
};

// Gives the failure's text, or an empty string when the call succeeds, so that "" can stand for
// success in the tables below.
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
    // The driver receives the addresses of this object's members, so the object must stay where it
    // is while the task runs.
    explicit Running(QCoro::Task<T> task) : m_driver(test::detail::drive<T>(std::move(task), &m_value, &m_error, &m_done)) {}
    bool done() const { return m_done; }
    // The value, or the failure's text in `error`.
    std::optional<T> finish(QString* error, int timeoutMs = 60000) {
        // Turns the event loop while it waits, which is what lets the task and a listener on this
        // thread make progress.
        EXPECT_TRUE(waitUntil([this] { return m_done; }, timeoutMs));
        // On success the caller's text is left as it was, so it has to start out empty.
        if (m_error) *error = errorText(m_error);
        return m_value;
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
    bool m_done = false;
    // Declared last, so that the three members whose addresses it gets are already constructed
    // when the task starts.
    QCoro::Task<void> m_driver;
};

// One GET on a fresh connection, read until the server closes it (status line, headers, body),
// from a thread of its own so the listener on the main thread keeps running. "REFUSED" when
// nothing listens.
std::future<QByteArray> rawGet(int port, const QByteArray& target) {
    // Port and target are copied into the thread, since the caller's target may be a temporary
    // that is gone before the thread reads it.
    return std::async(std::launch::async, [port, target] {
        // Created in the thread that uses it. Its blocking waits need no event loop there.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!socket.waitForConnected(10000)) return QByteArray("REFUSED");
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        socket.waitForBytesWritten(10000);
        QByteArray answer;
        while (socket.waitForReadyRead(60000)) answer += socket.readAll();
        // The loop ends when the server closes the connection, and bytes that came together with
        // the close are still in the buffer.
        return answer + socket.readAll();
    });
}

QByteArray await(std::future<QByteArray>& f) {
    // Looks without blocking and lets the event loop turn in between. Calling get() straight away
    // would stop the main thread, and with it the listener that has to answer.
    EXPECT_TRUE(waitUntil([&] { return f.wait_for(0s) == std::future_status::ready; }, 60000));
    return f.get();
}

QByteArray statusLine(const QByteArray& answer) { return answer.left(answer.indexOf("\r\n")); }

// Opens the sign-in URL in headless Chromium, which trusts the test certificate by its key.
class ChromiumLauncher : public UrlLauncher {
public:
    ChromiumLauncher() {
        // Chromium's switch names a certificate by the Base64 SHA-256 of its public key in DER
        // form. The key is taken out as PEM first and then converted.
        const QByteArray pub = runProcess("openssl", {"x509", "-in", TestCa::get().serverCert, "-pubkey", "-noout"}).out;
        const QByteArray der = runProcess("openssl", {"pkey", "-pubin", "-outform", "der"}, pub).out;
        m_spki = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64();
    }
    ~ChromiumLauncher() override {
        // SIGTERM first, so the browser takes its helper processes with it.
        m_browser.terminate();
        // The browser gets fifteen seconds to end by itself before it is killed.
        if (!m_browser.waitForFinished(15000)) {
            m_browser.kill();
            m_browser.waitForFinished(5000);
        }
    }
    QFuture<bool> launchUrl(const QUrl& url) override {
        launched.append(url);
        m_browser.setProgram("/usr/bin/chromium");
        // The profile lies in a temporary directory of its own, so no cookies or settings of
        // another browser session play a part.
        m_browser.setArguments({"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                "--disable-background-networking", "--user-data-dir=" + m_profile.path(),
                                "--ignore-certificate-errors-spki-list=" + QString::fromLatin1(m_spki),
                                url.toString(QUrl::FullyEncoded)});
        m_browser.setStandardOutputFile(QProcess::nullDevice());
        m_browser.setStandardErrorFile(QProcess::nullDevice());
        m_browser.start();
        // Reports that the process started, not that the page loaded. This blocks the event loop
        // until then, for at most 30 seconds.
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
    // The counter runs on across tests, so only the difference tells about this sign-in.
    const int exchanges = peer.stat("token_code");
    QString error;
    // The sign-in gives up after 90 seconds and the test after 100, so a stuck sign-in shows its
    // own timeout text rather than a bare test failure.
    const std::optional<CredentialMap> result =
        Running<CredentialMap>(connectGoogleDrive(browser, peer.settings(), 90s)).finish(&error, 100000);
    ASSERT_EQ(error, "");
    ASSERT_TRUE(result);
    // The map returns its keys sorted, so this list is alphabetical and also rules out a fifth
    // value.
    EXPECT_EQ(result->keys(), (QStringList{"accessToken", "email", "expiresAt", "refreshToken"}));
    EXPECT_TRUE(result->value("accessToken").startsWith("ya29."));
    EXPECT_TRUE(result->value("refreshToken").startsWith("1//"));
    EXPECT_EQ(result->value("email"), "ada@example.com");
    const qint64 expiresAt = result->value("expiresAt").toLongLong();
    // The peer grants 3599 seconds, that is 3,599,000 ms. The expiry counts from a moment between
    // the start of the test and now, which gives both bounds.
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
    // The query items keep the order of the URL, so this checks the order of the parameters as
    // well as their names.
    EXPECT_EQ(keys, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                 "code_challenge", "code_challenge_method", "state"}));
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+$")
                    .match(q.queryItemValue("redirect_uri", QUrl::FullyDecoded))
                    .hasMatch());
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded),
              "https://www.googleapis.com/auth/drive.file email profile");
    // SHA-256 gives 32 bytes, or 256 bits. At six bits a character that makes 43 characters
    // without padding.
    EXPECT_EQ(q.queryItemValue("code_challenge").size(), 43);
    EXPECT_GE(q.queryItemValue("state").size(), 43);
    // The URL passes through the browser and its history, so neither the client secret nor a token
    // may appear in it.
    expectNoSecret(url.toString(), *result);
}

TEST_F(DriveTest, DeniedConsentFailsWithoutATokenRequest) {
    peer.config({{"consent", "deny"}});
    ChromiumLauncher browser;
    const int exchanges = peer.stat("token_code");
    QString error;
    Running<CredentialMap>(connectGoogleDrive(browser, peer.settings(), 90s)).finish(&error, 100000);
    EXPECT_EQ(error, "Exception: Google Drive access was cancelled or denied.");
    // A refusal ends the sign-in at the redirect, so no code is exchanged.
    EXPECT_EQ(peer.stat("token_code"), exchanges);
}

// The sign-in driven by hand, as a browser would, with the listener's answers read raw.
class ListenerTest : public DriveTest {
protected:
    // Starts a sign-in and waits until its URL has been handed to the launcher. Only then are the
    // port and the state known, and both are read from that URL. A failed ASSERT leaves this
    // helper, not the test.
    void start() {
        signIn = std::make_unique<Running<CredentialMap>>(connectGoogleDrive(launcher, peer.settings(), 60s));
        ASSERT_TRUE(waitUntil([&] { return !launcher.launched.isEmpty(); }));
        const QUrlQuery q(launcher.launched.first());
        port = QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
        state = q.queryItemValue("state").toLatin1();
    }
    // The redirect target the provider sends the browser to after consent.
    QByteArray consentRedirect() {
        // This is a plain request, so it goes to the fake's own port and not through the TLS
        // proxy.
        std::future<QByteArray> page = rawGet(peer.fakePort(), "/o/oauth2/v2/auth?" + launcher.launched.first().query(QUrl::FullyEncoded).toLatin1());
        const QByteArray html = await(page);
        // The consent page moves on by script. As no script runs here, the target is cut out of
        // the page and requested by hand.
        const auto m = QRegularExpression("location\\.replace\\(\"([^\"]+)\"\\)").match(QString::fromLatin1(html));
        EXPECT_TRUE(m.hasMatch()) << html.toStdString();
        std::future<QByteArray> decided = rawGet(peer.fakePort(), m.captured(1).toLatin1());
        const QByteArray answer = await(decided);
        // Only path and query are kept, because rawGet connects to the port it is given and
        // doesn't follow redirects.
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
    // A stranger's request, even one that reports an error, must not be able to end someone's
    // sign-in.
    EXPECT_FALSE(signIn->done());

    // Fetched before the fault is set, so only the token exchange itself is held up.
    const QByteArray redirect = consentRedirect();
    // The token request is held: no page while the exchange has not ended.
    peer.proxy().setFaults(R"([{"method": "POST", "path": "^/token", "action": "hold"}])");
    std::future<QByteArray> page = rawGet(port, redirect);
    // Waits until the token request has reached the proxy, so the repeated redirect below really
    // falls into the exchange.
    ASSERT_TRUE(waitUntil([&] { return !peer.requests("POST", "^/token").isEmpty(); }, 30000));
    std::future<QByteArray> again = rawGet(port, redirect);
    // The same redirect again gets an empty answer and starts no second exchange. A 204 leaves the
    // browser on the page it has.
    EXPECT_EQ(statusLine(await(again)), "HTTP/1.1 204 No Content");
    // A wait of zero only asks for the state: the first request is still open and has no answer.
    EXPECT_EQ(page.wait_for(0s), std::future_status::timeout);
    EXPECT_FALSE(signIn->done());
    peer.proxy().release();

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
    // With the listener closed, the connection itself fails, so there is not even a 404.
    EXPECT_EQ(await(late), "REFUSED");
}

TEST_F(ListenerTest, ExchangeOutcomes) {
    struct Row {
        const char* faults;
        const char* error;
        const char* email;  // for a sign-in that succeeds
    };
    // The first three rows fail the sign-in. In the last one only the lookup of the address fails,
    // which is no reason to refuse: the sign-in succeeds with an empty email. So a null email
    // means failure and "" means success.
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
        // Clears the faults of the row before, so they can't disturb the start and the consent of
        // this one.
        peer.proxy().reset();
        // start() waits for a launched URL. One left from the row before would satisfy it at once,
        // with an old port and state.
        launcher.launched.clear();
        start();
        const QByteArray redirect = consentRedirect();
        peer.proxy().setFaults(row.faults);
        std::future<QByteArray> page = rawGet(port, redirect);
        QString error;
        const std::optional<CredentialMap> result = signIn->finish(&error);
        EXPECT_EQ(error, row.error);
        expectNoSecret(error);
        const QByteArray answer = await(page);
        // The page in the browser has to agree with the result of the task, so exactly one of the
        // two titles may appear.
        EXPECT_EQ(answer.contains("Google Drive Connected"), row.email != nullptr) << answer.toStdString();
        EXPECT_EQ(answer.contains("Google Drive Not Connected"), row.email == nullptr);
        if (row.email) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->value("email"), row.email);
            // The email stays in the map as an empty value instead of being left out.
            EXPECT_EQ(result->size(), 4);
        }
    }
}

TEST_F(ListenerTest, ConsentErrorWinsOverACodeAndARedirectWithoutCodeFails) {
    // Both requests carry the right state, so the listener accepts them as the redirect. In the
    // first the error counts although a code is there too; the second has neither and fails for
    // want of a code.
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
    // Read while the server is listening, to try the same port after the wait has ended.
    const quint16 port = server.port();
    QString error;
    Running<QUrlQuery>(server.wait(200ms)).finish(&error);
    EXPECT_EQ(error, "Exception: Google Drive connection timed out — close the browser and try again.");
    QTcpServer again;
    // Listening here succeeds only if the server has let go of the port.
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

// Drive needs only the client id and secret of the deployment: its service hosts are Google's public
// ones unless the deployment points them elsewhere.
TEST(DriveSettingsTest, NeedsTheClientIdAndSecretAndDefaultsTheHosts) {
    const char* keys[] = {"FENWA_DRIVE_CLIENT_ID",     "FENWA_DRIVE_CLIENT_SECRET", "FENWA_DRIVE_AUTH_HOST",
                          "FENWA_DRIVE_TOKEN_HOST",    "FENWA_DRIVE_USERINFO_HOST", "FENWA_DRIVE_API_HOST"};
    std::vector<std::pair<const char*, QByteArray>> saved;
    // A null value records that the variable was not set, which the end of the test needs to tell
    // apart from an empty one.
    for (const char* key : keys) saved.emplace_back(key, qgetenv(key));
    struct Row {
        std::vector<std::pair<const char*, const char*>> env;
        QStringList hosts;  // auth, token, userinfo, api; empty: refused
    };
    const QStringList google{"accounts.google.com", "oauth2.googleapis.com", "www.googleapis.com", "www.googleapis.com"};
    // Two rows are accepted, the second with one host replaced and the other three left at
    // Google's. Two are refused: one lacks the secret, and one has a client id of a single blank,
    // which counts as missing.
    const Row rows[] = {
        {{{"FENWA_DRIVE_CLIENT_ID", "id"}, {"FENWA_DRIVE_CLIENT_SECRET", "secret"}}, google},
        {{{"FENWA_DRIVE_CLIENT_ID", "id"}, {"FENWA_DRIVE_CLIENT_SECRET", "secret"}, {"FENWA_DRIVE_TOKEN_HOST", "127.0.0.1:4443"}},
         {"accounts.google.com", "127.0.0.1:4443", "www.googleapis.com", "www.googleapis.com"}},
        {{{"FENWA_DRIVE_CLIENT_ID", "id"}}, {}},
        {{{"FENWA_DRIVE_CLIENT_ID", " "}, {"FENWA_DRIVE_CLIENT_SECRET", "secret"}}, {}},
    };
    for (const Row& r : rows) {
        // Removes what the environment or the row before has set, so each row sees its own
        // variables only.
        for (const char* key : keys) qunsetenv(key);
        for (const auto& [key, value] : r.env) qputenv(key, value);
        if (r.hosts.isEmpty()) {
            try {
                DriveSettings::fromDeployment();
                // Reached only if no exception came. Without it a wrongly accepted row would pass
                // unnoticed.
                ADD_FAILURE() << "accepted without a client id and secret";
            } catch (const std::exception& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), "Exception: Google Drive is not configured for this installation.");
            }
            continue;
        }
        const DriveSettings got = DriveSettings::fromDeployment();
        EXPECT_EQ(got.clientId, "id");
        EXPECT_EQ(got.clientSecret, "secret");
        EXPECT_EQ(QStringList({got.authHost, got.tokenHost, got.userInfoHost, got.apiHost}), r.hosts);
    }
    // The environment belongs to the whole process, so later tests must find it as it was.
    for (const auto& [key, value] : saved) {
        if (value.isNull()) qunsetenv(key);
        else qputenv(key, value);
    }
}

TEST(DriveSignIn, BrowserThatCannotOpenFailsAndPkceIsS256OfTheVerifier) {
    FakeUrlLauncher launcher;
    // The launcher still records the URL but reports that the browser did not open.
    launcher.result = false;
    QString error;
    Running<CredentialMap>(connectGoogleDrive(launcher, DriveSettings{"id", "secret", "a", "t", "u", "d"})).finish(&error);
    EXPECT_EQ(error, "Exception: Could not open browser for Google Drive access.");
    // Yields an empty URL if nothing was launched, where first() on an empty list would not be
    // allowed.
    const QUrl url = launcher.launched.value(0);
    const int port = QUrl(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port();
    std::future<QByteArray> refused = rawGet(port, "/");
    // The listener was already up when the launch failed, since its port is in the URL. The
    // failure has to close it too.
    EXPECT_EQ(await(refused), "REFUSED");

    // RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const PkcePair a = makePkcePair();
    const PkcePair b = makePkcePair();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(a.verifier).hasMatch());
    // Two pairs made one after the other must differ, as a verifier is good for one sign-in only.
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
    // The limit is 60 seconds: with 90 left the token is used as it is, with 30 left it is
    // renewed. Without an expiry nothing says that the token still holds, so it is renewed as
    // well.
    for (const Row& row : {Row{"90 s left", 90, false}, Row{"30 s left", 30, true}, Row{"no expiry", std::nullopt, true}}) {
        SCOPED_TRACE(row.name);
        // Shared, because a renewal writes the new token and expiry into this map, where the next
        // call finds them.
        auto creds = std::make_shared<CredentialMap>(peer.account());
        if (row.secondsLeft)
            creds->insert("expiresAt", QString::number(QDateTime::currentMSecsSinceEpoch() + *row.secondsLeft * 1000));
        else
            creds->remove("expiresAt");
        const int before = peer.stat("token_refresh");
        const QString token = runTask(driveAccessToken(creds));
        EXPECT_EQ(peer.stat("token_refresh") - before, row.refreshes ? 1 : 0);
        // Both sides are truth values: the old token must come back exactly when no renewal was
        // due.
        EXPECT_EQ(token == kAccessToken, !row.refreshes);
        EXPECT_EQ(creds->value("accessToken"), token);
        if (row.refreshes) {
            // A new token lasts 3,599,000 ms, so the bound of 3,500,000 leaves 99 seconds for a
            // slow run.
            EXPECT_GT(creds->value("expiresAt").toLongLong(), QDateTime::currentMSecsSinceEpoch() + 3500000);
            // The renewed token serves the next call.
            EXPECT_EQ(runTask(driveAccessToken(creds)), token);
            EXPECT_EQ(peer.stat("token_refresh") - before, 1);
        }
    }
}

TEST_F(DriveTest, TokenFailures) {
    // An expiry of 0 lies in 1970, so each call with these credentials has to ask for a new token.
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
    // With either token missing the call fails as not connected, and no fault is needed for that.
    // The other rows spoil the answer to the renewal, and each kind of bad answer has its own
    // text: an HTTP error, JSON without a token, and an answer that can't be used at all.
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
        peer.proxy().setFaults(row.faults);
        auto creds = std::make_shared<CredentialMap>(row.creds);
        const QString error = errorOf([&] { runTask(driveAccessToken(creds)); });
        EXPECT_EQ(error, row.error);
        expectNoSecret(error);
        // A renewal that fails halfway must leave token and expiry as they were, or a later call
        // would work with a mixed pair.
        EXPECT_EQ(*creds, row.creds);  // nothing half-renewed
        peer.proxy().reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Tokens in uploads and tests

struct Outcome {
    QList<UploadProgress> events;
    QString error;
};

Outcome upload(const std::shared_ptr<CloudUploader>& uploader, const QString& local, const QString& remote) {
    Outcome o;
    // Runs the upload to its end and turns a failure into text. Progress that arrived before the
    // failure stays in the events.
    o.error = errorOf([&] {
        runTask(uploader->upload(local, remote).drain([&](const UploadProgress& p) { o.events.append(p); }));
    });
    // Runs after a failed upload as well. It stands outside errorOf, so a failure while disposing
    // is not mistaken for the upload's.
    runTask(uploader->dispose());
    expectNoSecret(o.error);
    return o;
}

class DriveUploadTest : public DriveTest {
protected:
    QTemporaryDir dir;
};

TEST_F(DriveUploadTest, TokenIsRenewedBeforeTheUploadAndKeptInTheUploadersCopy) {
    const QString local = randomFile(dir, "t.bin", 1000);
    CredentialMap creds = peer.account(30);  // inside the last minute
    // One uploader serves both uploads, so a token renewed for the first must be found again by
    // the second, even though upload() disposes the uploader in between.
    const auto uploader = GoogleDriveUploader::fromCredentials(creds);
    const int before = peer.stat("token_refresh");
    EXPECT_EQ(upload(uploader, local, "t.bin").error, "");
    EXPECT_EQ(upload(uploader, local, "t2.bin").error, "");
    // Two renewals would mean that the new token was not kept after the first upload.
    EXPECT_EQ(peer.stat("token_refresh") - before, 1);
    const QList<QJsonObject> puts = peer.requests("PUT", "upload_id=");
    ASSERT_EQ(puts.size(), 2);
    // The upload request itself must carry the renewed token and not the one that was about to
    // expire.
    EXPECT_NE(puts[0]["headers"].toObject()["authorization"].toString(), QString("Bearer ") + kAccessToken);
}

TEST_F(DriveTest, ConnectionTest) {
    EXPECT_EQ(errorOf([&] { runTask(GoogleDriveUploader::fromCredentials(peer.account())->testConnection()); }), "");
    const QList<QJsonObject> list = peer.requests("GET", "^/drive/v3/files");
    ASSERT_EQ(list.size(), 1);
    // The test asks for one file and only its id, the smallest listing that still proves the token
    // works. %2F is the encoded slash of "files/id".
    EXPECT_EQ(list[0]["target"].toString(), "/drive/v3/files?pageSize=1&fields=files%2Fid");

    // The expiry lies an hour ahead, so no renewal is tried and the unknown token goes out as it
    // is. The refusal then comes from Drive and gets a text of its own.
    CredentialMap revoked{{"accessToken", "ya29.unknown"}, {"refreshToken", "1//unknown"},
                          {"expiresAt", QString::number(QDateTime::currentMSecsSinceEpoch() + 3600000)}};
    EXPECT_EQ(errorOf([&] { runTask(GoogleDriveUploader::fromCredentials(revoked)->testConnection()); }),
              "Exception: Google Drive: access token expired or revoked — re-sign in with Google in Settings.");
    // An uploader can be made from empty credentials. The missing tokens show up only when it is
    // used.
    EXPECT_EQ(errorOf([&] { runTask(GoogleDriveUploader::fromCredentials({})->testConnection()); }),
              "Exception: Google Drive: not connected — add a Google Drive profile in Settings → Cloud.");
}

}  // namespace
