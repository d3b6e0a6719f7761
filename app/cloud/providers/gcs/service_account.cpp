/*
 * Turns the JSON key of a service account into an OAuth access token. Both fetch functions take
 * the e-mail and private key from the JSON, build a signed JWT from them, post it to the token
 * endpoint as a form and read the token from the answer. The upload and browse variants share the
 * signing and parsing helpers and differ in scope, lifetime, error wording and who owns the HTTP
 * client. Nothing is cached: each call signs and fetches anew.
 */
#include "cloud/providers/gcs/service_account.h"

#include "cloud/transport/crypto.h"
#include "cloud/remote_path.h"
#include "core/errors.h"
#include "core/json.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace fenwa {

namespace {

// The algorithm named here must match what sign() computes, RSA with SHA-256, or the server
// rejects the signature.
const QByteArray kJwtHeader = crypto::base64Url(R"({"alg":"RS256","typ":"JWT"})");

// The form changes only the wording shown to the user; the cause is appended in both cases.
QString keyError(KeyParseForm form, const QString& cause) {
    const QString text = form == KeyParseForm::upload
                             ? QStringLiteral("GCS: could not parse the RSA private key — ensure the service account JSON contains a valid PKCS#8 private_key. Error: ")
                             : QStringLiteral("GCS: Could not parse RSA private key in Service Account JSON. Error: ");
    return text + cause;
}

// The DER of the key's PEM block, its "\n" escapes read as line breaks.
QByteArray pemBody(const QString& privateKey) {
    // Parsed JSON already holds real line breaks, but a key escaped twice still has a backslash
    // and an "n" between its lines. Both end up as separate lines here, trimming drops a carriage
    // return, and the BEGIN and END lines go because they start with five dashes.
    QString text = privateKey;
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    QString joined;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (!l.isEmpty() && !l.startsWith(QLatin1String("-----"))) joined += l;
    }
    const auto decoded = QByteArray::fromBase64Encoding(joined.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The Latin-1 and UTF-8 forms differ as soon as one character is not ASCII, so such a key is
    // refused and not decoded from altered text. A key without any base64 lines gives empty data,
    // which sign() then fails to parse.
    if (!decoded || joined.toLatin1() != joined.toUtf8()) throw Exception(QStringLiteral("Invalid base64 in the private key"));
    return *decoded;
}

QByteArray sign(const QString& privateKey, const QByteArray& input, KeyParseForm form) {
    const QByteArray der = pemBody(privateKey);
    // The d2i call moves this pointer forward, so it is a copy of the start address; der has to
    // stay alive while it is read.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // PKCS#8 only: a bare PKCS#1 key does not parse here.
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size())), PKCS8_PRIV_KEY_INFO_free);
    if (!info) throw Exception(keyError(form, QStringLiteral("Exception: not a PKCS#8 PrivateKeyInfo")));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKCS82PKEY(info.get()), EVP_PKEY_free);
    // PKCS#8 can also wrap other kinds of key, such as elliptic curve ones, which parse well but
    // cannot make an RS256 signature.
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA)
        throw Exception(keyError(form, QStringLiteral("Exception: not an RSA private key")));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    // With a null output buffer the call only reports how many bytes the signature may need, for
    // example 256 for a 2048-bit key. The second call below writes it and sets length to the bytes
    // really used, hence the final resize.
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.constData()),
                       size_t(input.size())) != 1)
        throw Exception(keyError(form, QStringLiteral("Exception: RSA signing failed")));
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size())) != 1)
        throw Exception(keyError(form, QStringLiteral("Exception: RSA signing failed")));
    signature.resize(qsizetype(length));
    return crypto::base64Url(signature);
}

// A missing or null field becomes an empty string, which the callers report as missing. A value of
// another type, such as a number, throws instead.
QString textField(const QJsonObject& o, const QString& name) {
    const QJsonValue v = o.value(name);
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isString()) throw Exception(QStringLiteral("type error: \"%1\" is not text").arg(name));
    return v.toString();
}

QByteArray tokenForm(const QByteArray& jwt) {
    return "grant_type=" + percentEncodeComponent(QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer")) +
           "&assertion=" + percentEncodeComponent(QString::fromLatin1(jwt));
}

HttpRequest tokenRequest(const QByteArray& jwt) {
    HttpRequest r;
    r.method = "POST";
    r.url = QUrl(QString::fromLatin1(kGoogleTokenUrl));
    r.body = tokenForm(jwt);
    // The length is taken from r.body, so the body has to be set first.
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", QByteArray::number(r.body.size())}};
    return r;
}

QString accessToken(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) throw Exception(QStringLiteral("GCS: token response is not a JSON object"));
    // A missing field is undefined and so fails the text check too.
    const QJsonValue v = doc.object().value(QStringLiteral("access_token"));
    if (!v.isString()) throw Exception(QStringLiteral("type error: \"access_token\" is not text"));
    return v.toString();
}

}  // namespace

QByteArray signServiceAccountJwt(const QString& privateKey, const QByteArray& signingInput) {
    return sign(privateKey, signingInput, KeyParseForm::upload);
}

QByteArray signServiceAccountJwtForBrowse(const QString& privateKey, const QByteArray& signingInput) {
    return sign(privateKey, signingInput, KeyParseForm::browse);
}

QByteArray serviceAccountJwt(const QString& clientEmail, const QString& privateKey, const char* scope,
                             qint64 issuedAt, int lifetimeSeconds, KeyParseForm form) {
    Json claims;
    claims["iss"] = clientEmail.toStdString();
    claims["scope"] = scope;
    claims["aud"] = kGoogleTokenUrl;
    // Times are seconds since the epoch: issued at 1700000000 with a lifetime of 600 gives an
    // expiry of 1700000600.
    claims["exp"] = issuedAt + lifetimeSeconds;
    claims["iat"] = issuedAt;
    // The claims are serialised once and the same bytes are signed and sent. Dumping them a second
    // time for the result could break the signature if the text differed at all.
    const QByteArray input = kJwtHeader + '.' + crypto::base64Url(QByteArray::fromStdString(claims.dump()));
    return input + '.' + sign(privateKey, input, form);
}

// The client is held by reference across the suspension, so it must outlive the returned task; the
// JSON is a copy in the coroutine.
QCoro::Task<QString> fetchServiceAccountToken(HttpClient& client, QString serviceAccountJson) {
    const QJsonDocument doc = QJsonDocument::fromJson(serviceAccountJson.toUtf8());
    if (!doc.isObject())
        throw Exception(QStringLiteral("GCS: service account JSON is invalid — paste the full JSON file from Google Cloud Console → IAM → Service Accounts → Keys"));
    const QString email = textField(doc.object(), QStringLiteral("client_email"));
    const QString key = textField(doc.object(), QStringLiteral("private_key"));
    if (email.isEmpty()) throw Exception(QStringLiteral("GCS: service account JSON is missing \"client_email\""));
    if (key.isEmpty()) throw Exception(QStringLiteral("GCS: service account JSON is missing \"private_key\""));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const HttpRequest request = tokenRequest(serviceAccountJwt(email, key, kGcsReadWriteScope, now, 600, KeyParseForm::upload));
    const HttpResponse response = co_await client.send(request);
    co_return accessToken(response.body);
}

QCoro::Task<QString> fetchGcsBrowseToken(QJsonObject serviceAccount) {
    const QString email = textField(serviceAccount, QStringLiteral("client_email")).trimmed();
    const QString key = textField(serviceAccount, QStringLiteral("private_key")).trimmed();
    if (email.isEmpty()) throw Exception(QStringLiteral("GCS: Service Account JSON is missing \"client_email\"."));
    if (key.isEmpty()) throw Exception(QStringLiteral("GCS: Service Account JSON is missing \"private_key\"."));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    HttpRequest request = tokenRequest(serviceAccountJwt(email, key, kGcsReadOnlyScope, now, 3600, KeyParseForm::browse));
    // Every status is let through so that the check below can put the server's own explanation
    // into the error.
    request.accept = [](int) { return true; };
    // Being a local of the coroutine, the client lives until the answer has arrived.
    HttpClient client;
    const HttpResponse response = co_await client.send(request);
    if (response.status != 200)
        throw Exception(QStringLiteral("GCS auth failed (%1): %2").arg(response.status).arg(QString::fromUtf8(response.body)));
    co_return accessToken(response.body);
}

}  // namespace fenwa
