/*
 * Obtains and renews the Google OAuth tokens that Drive access needs. connectGoogleDrive starts a
 * loopback server, opens the consent page in the browser, waits for the redirect and exchanges its
 * code for tokens, returned as a CredentialMap with expiry and e-mail. driveAccessToken later
 * hands out the stored access token or, near its expiry, gets a new one through refreshDriveToken
 * and writes it into the shared map. The redirect address and PKCE verifier behind the consent
 * page must be the same ones sent in the exchange.
 */
#include "cloud/providers/drive/drive_sign_in.h"

#include "cloud/transport/crypto.h"
#include "cloud/transport/http_client.h"
#include "core/errors.h"
#include "core/platform/url_launcher.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <QCoroFuture>

namespace fenwa {

namespace {

QUrl serviceUrl(const QString& host, const char* path) {
    return QUrl(QStringLiteral("https://") + host + QLatin1String(path), QUrl::StrictMode);
}

// Escaping each key and value keeps a "&" or "=" inside a value from splitting the fields: "a b&c"
// becomes "a%20b%26c". With spaces as "%20", the result serves both as a form body and as a URL
// query.
QByteArray formBody(const QList<std::pair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QCoro::Task<HttpResponse> postForm(QUrl url, QByteArray body) {
    HttpClient client;
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    r.body = std::move(body);
    QCoro::Task<HttpResponse> sent = client.send(std::move(r));
    HttpResponse answer = co_await std::move(sent);
    co_return answer;
}

// The answer's JSON object; no body counts as an empty object.
QJsonObject jsonObject(const QByteArray& body, bool* isObject = nullptr) {
    if (body.trimmed().isEmpty()) {
        if (isObject) *isObject = true;
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Broken JSON and arrays also yield an empty object, so this flag is what tells them apart
    // from an object that merely lacks a key.
    if (isObject) *isObject = doc.isObject();
    return doc.object();
}

// expires_in as whole seconds (a fraction is cut; 3600 when missing) from now, in ms since the epoch.
QString expiresAt(const QJsonObject& token) {
    const QJsonValue v = token.value(QStringLiteral("expires_in"));
    // A lifetime sent as text, such as "3600" in quotes, is not a number to QJsonValue and also
    // gets the default.
    const qint64 lifetime = v.isDouble() ? qint64(v.toDouble()) : 3600;
    return QString::number(QDateTime::currentMSecsSinceEpoch() + lifetime * 1000);
}

QCoro::Task<QString> fetchEmail(DriveSettings settings, QString accessToken) {
    try {
        HttpClient client;
        HttpRequest r;
        r.url = serviceUrl(settings.userInfoHost, "/oauth2/v3/userinfo");
        r.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}};
        QCoro::Task<HttpResponse> sent = client.send(std::move(r));
    const HttpResponse answer = co_await std::move(sent);
        co_return jsonObject(answer.body).value(QStringLiteral("email")).toString();
    } catch (...) {
        // A failed lookup yields an empty address and does not undo a sign-in whose tokens have
        // already been granted.
        co_return QString();
    }
}

}  // namespace

PkcePair makePkcePair() {
    PkcePair p;
    // 32 random bytes encode to 43 base64url digits, the shortest verifier that PKCE allows.
    p.verifier = QString::fromLatin1(crypto::base64Url(crypto::randomBytes(32)));
    p.challenge = pkceChallenge(p.verifier);
    return p;
}

QString pkceChallenge(const QString& verifier) {
    // The hash is taken over the verifier's text, not over the random bytes behind it, because the
    // token service repeats the calculation on the text it receives.
    return QString::fromLatin1(crypto::base64Url(crypto::sha256(verifier.toLatin1())));
}

QUrl driveAuthorizationUrl(const DriveSettings& settings, const QString& redirectUri, const QString& challenge,
                           const QString& state) {
    // "offline" asks for a refresh token, and "consent" makes Google issue one again for a user
    // who has agreed before; exchangeDriveAuthCode fails without it. The e-mail scope is what
    // fetchEmail relies on.
    const QByteArray query = formBody({{QStringLiteral("client_id"), settings.clientId},
                                       {QStringLiteral("redirect_uri"), redirectUri},
                                       {QStringLiteral("response_type"), QStringLiteral("code")},
                                       {QStringLiteral("scope"), QLatin1String(kDriveFileScope) + QStringLiteral(" email profile")},
                                       {QStringLiteral("access_type"), QStringLiteral("offline")},
                                       {QStringLiteral("prompt"), QStringLiteral("consent")},
                                       {QStringLiteral("code_challenge"), challenge},
                                       {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                       {QStringLiteral("state"), state}});
    return QUrl::fromEncoded("https://" + settings.authHost.toUtf8() + "/o/oauth2/v2/auth?" + query, QUrl::StrictMode);
}

// The launcher is held by reference across suspensions, so it must outlive the returned task.
QCoro::Task<CredentialMap> connectGoogleDrive(UrlLauncher& launcher) {
    const DriveSettings settings = DriveSettings::fromDeployment();
    QCoro::Task<CredentialMap> signIn = connectGoogleDrive(launcher, settings);
    co_return co_await std::move(signIn);
}

QCoro::Task<CredentialMap> connectGoogleDrive(UrlLauncher& launcher, DriveSettings settings,
                                              std::chrono::milliseconds wait) {
    // The state ties the redirect to this sign-in: another page cannot complete it.
    const QString state = QString::fromLatin1(crypto::base64Url(crypto::randomBytes(32)));
    OAuthLoopbackServer server(state);
    // The server starts before the address is built, since the redirect address contains its port,
    // and before the browser opens, so that the redirect finds a listener.
    server.start();
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const PkcePair pkce = makePkcePair();
    const QUrl url = driveAuthorizationUrl(settings, redirectUri, pkce.challenge, state);

    bool opened = false;
    try {
        QFuture<bool> launched = launcher.launchUrl(url);
        opened = co_await launched;
    } catch (...) {
        opened = false;
    }
    if (!opened) {
        server.close();
        throw Exception(QStringLiteral("Could not open browser for Google Drive access."));
    }

    QCoro::Task<QUrlQuery> redirect = server.wait(wait);
    const QUrlQuery query = co_await std::move(redirect);
    // Once the redirect has arrived, each way out calls finish() exactly once with the outcome,
    // and the failing ones do so before they throw.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        server.finish(false);
        throw Exception(QStringLiteral("Google Drive access was cancelled or denied."));
    }
    if (!query.hasQueryItem(QStringLiteral("code"))) {
        server.finish(false);
        throw Exception(QStringLiteral("No authorization code in callback."));
    }
    // Decoded fully because formBody encodes the code again: a "%2F" left in it would be sent as
    // "%252F" and no longer match.
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    CredentialMap result;
    try {
        QCoro::Task<CredentialMap> exchange = exchangeDriveAuthCode(settings, code, redirectUri, pkce.verifier);
        result = co_await std::move(exchange);
    } catch (...) {
        server.finish(false);
        // Rethrown unchanged, so the caller sees the exchange's own message.
        throw;
    }
    server.finish(true);
    co_return result;
}

QCoro::Task<CredentialMap> exchangeDriveAuthCode(DriveSettings settings, QString code, QString redirectUri,
                                                 QString verifier) {
    const QByteArray body = formBody({{QStringLiteral("code"), code},
                                      {QStringLiteral("client_id"), settings.clientId},
                                      {QStringLiteral("client_secret"), settings.clientSecret},
                                      {QStringLiteral("redirect_uri"), redirectUri},
                                      {QStringLiteral("code_verifier"), verifier},
                                      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}});
    QCoro::Task<HttpResponse> post = postForm(serviceUrl(settings.tokenHost, "/token"), body);
    const HttpResponse answer = co_await std::move(post);
    const QJsonObject token = jsonObject(answer.body);
    const QString accessToken = token.value(QStringLiteral("access_token")).toString();
    const QString refreshToken = token.value(QStringLiteral("refresh_token")).toString();
    if (!token.contains(QStringLiteral("access_token")))
        throw Exception(QStringLiteral("Google Drive: token exchange failed — no access_token."));
    if (!token.contains(QStringLiteral("refresh_token")))
        throw Exception(QStringLiteral("Google Drive: token exchange failed — no refresh_token. Try disconnecting and reconnecting."));
    // Worked out before the e-mail lookup, so that the time the lookup takes does not push the
    // recorded expiry past the real one.
    const QString expiry = expiresAt(token);
    QCoro::Task<QString> lookup = fetchEmail(settings, accessToken);
    const QString email = co_await std::move(lookup);
    co_return CredentialMap{{QStringLiteral("accessToken"), accessToken},
                            {QStringLiteral("refreshToken"), refreshToken},
                            {QStringLiteral("expiresAt"), expiry},
                            {QStringLiteral("email"), email}};
}

// The map is shared and updated in place, so other holders of it see the renewed token as well.
// Only the access token and its expiry are replaced; the refresh token stays.
QCoro::Task<QString> driveAccessToken(std::shared_ptr<CredentialMap> creds) {
    const QString accessKey = QStringLiteral("accessToken");
    const QString refreshKey = QStringLiteral("refreshToken");
    if (!creds->contains(accessKey) || !creds->contains(refreshKey) || creds->value(refreshKey).isEmpty())
        throw Exception(QStringLiteral("Google Drive: not connected — add a Google Drive profile in Settings → Cloud."));
    bool ok = false;
    qint64 expiry = creds->value(QStringLiteral("expiresAt")).toLongLong(&ok);
    // A missing or unreadable expiry counts as long past, which forces a refresh.
    if (!ok) expiry = 0;
    // The margin retires a token shortly before it expires, so that it does not run out during the
    // request it is fetched for.
    if (QDateTime::currentMSecsSinceEpoch() < expiry - kDriveTokenMarginMs) co_return creds->value(accessKey);
    const DriveSettings settings = DriveSettings::fromDeployment();
    QCoro::Task<CredentialMap> refresh = refreshDriveToken(settings, creds->value(refreshKey));
    const CredentialMap fresh = co_await std::move(refresh);
    creds->insert(accessKey, fresh.value(accessKey));
    creds->insert(QStringLiteral("expiresAt"), fresh.value(QStringLiteral("expiresAt")));
    co_return fresh.value(accessKey);
}

QCoro::Task<CredentialMap> refreshDriveToken(DriveSettings settings, QString refreshToken) {
    const QByteArray body = formBody({{QStringLiteral("client_id"), settings.clientId},
                                      {QStringLiteral("client_secret"), settings.clientSecret},
                                      {QStringLiteral("refresh_token"), refreshToken},
                                      {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    QCoro::Task<HttpResponse> post = postForm(serviceUrl(settings.tokenHost, "/token"), body);
    // Failures of the exchange itself pass unchanged.
    const HttpResponse answer = co_await std::move(post);
    bool isObject = false;
    const QJsonObject token = jsonObject(answer.body, &isObject);
    const QJsonValue access = token.value(QStringLiteral("access_token"));
    const QJsonValue lifetime = token.value(QStringLiteral("expires_in"));
    // An empty body counts as an object without keys, so it ends here too. The next test takes
    // what is left: an answer that is no object, such as an array, a token that is not text, or a
    // lifetime that is not a number. A missing lifetime is allowed, as expiresAt has a default for
    // it.
    if (isObject && access.isUndefined()) throw Exception(QStringLiteral("Token refresh failed — no access_token."));
    if (!isObject || !access.isString() || !(lifetime.isUndefined() || lifetime.isDouble()))
        throw Exception(QStringLiteral("Google Drive: session expired — reconnect in Settings → Cloud."));
    co_return CredentialMap{{QStringLiteral("accessToken"), access.toString()},
                            {QStringLiteral("expiresAt"), expiresAt(token)}};
}

}  // namespace fenwa
