/*
 * Computes AWS Signature Version 4 for S3 requests, along with the date strings and query string
 * that go into it. signS3Request gathers the headers to sign and passes them to signV4, which
 * hashes a canonical form of the request and signs that hash with a key from deriveSigV4Key.
 * Nothing is kept between calls, so the caller must take the date stamp and the timestamp from the
 * same instant and send the path, query and headers just as they were signed.
 */
#include "cloud/providers/s3/sigv4.h"

#include "cloud/transport/crypto.h"
#include "cloud/remote_path.h"

#include <QTimeZone>

#include <algorithm>

namespace fenwa {

namespace {

// Header values are trimmed and inner runs of spaces folded to one.
QByteArray canonicalHeaderValue(const QByteArray& value) { return value.simplified(); }

}  // namespace

// Each HMAC result, as raw bytes, keys the next one, so the final key holds for one day, region
// and service only.
QByteArray deriveSigV4Key(const QString& secretKey, const QString& dateStamp, const QString& region,
                          const QString& service) {
    const QByteArray kDate = crypto::hmacSha256(("AWS4" + secretKey).toUtf8(), dateStamp.toUtf8());
    const QByteArray kRegion = crypto::hmacSha256(kDate, region.toUtf8());
    const QByteArray kService = crypto::hmacSha256(kRegion, service.toUtf8());
    return crypto::hmacSha256(kService, QByteArrayLiteral("aws4_request"));
}

// Path and query go in as given, so they must already be encoded; only the method, header names
// and header values are normalized here.
SigV4Signature signV4(const SigV4Request& r) {
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto& [name, value] : r.headers) headers.append({name.toLower(), canonicalHeaderValue(value)});
    // Sorted after lowercasing, since case would change the order. The stable sort keeps repeated
    // headers in the order given, which is the order their values are joined in.
    std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    SigV4Signature s;
    QByteArray canonicalHeaders;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (i > 0 && headers[i].first == headers[i - 1].first) {
            // Drops the newline of the entry before: "x-a:1\n" followed by a second x-a of 2
            // becomes "x-a:1,2\n", and the name is listed once in signedHeaders.
            canonicalHeaders.chop(1);  // repeated header: values joined by ","
            canonicalHeaders += ',' + headers[i].second + '\n';
            continue;
        }
        canonicalHeaders += headers[i].first + ':' + headers[i].second + '\n';
        if (!s.signedHeaders.isEmpty()) s.signedHeaders += ';';
        s.signedHeaders += headers[i].first;
    }
    // canonicalHeaders already ends in a newline, so the one added here makes the blank line the
    // format requires.
    s.canonicalRequest = r.method.toUpper() + '\n' + r.canonicalPath + '\n' + r.canonicalQuery + '\n' +
                         canonicalHeaders + '\n' + s.signedHeaders + '\n' + r.payloadHash;
    const QByteArray scope = (r.dateStamp + '/' + r.region + '/' + r.service + QStringLiteral("/aws4_request")).toUtf8();
    s.stringToSign = "AWS4-HMAC-SHA256\n" + r.amzDate.toUtf8() + '\n' + scope + '\n' +
                     crypto::toHexLower(crypto::sha256(s.canonicalRequest));
    const QByteArray key = deriveSigV4Key(r.secretKey, r.dateStamp, r.region, r.service);
    s.signature = crypto::toHexLower(crypto::hmacSha256(key, s.stringToSign));
    s.authorization = "AWS4-HMAC-SHA256 Credential=" + r.accessKey.toUtf8() + '/' + scope +
                      ", SignedHeaders=" + s.signedHeaders + ", Signature=" + s.signature;
    return s;
}

// Converted to UTC first, so the day can differ from the local one: 01:30 on 5 March 2024 at
// +02:00 gives 20240304.
QString s3DateStamp(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyyMMdd")); }

QString amzDate(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")); }

// A key with an empty value keeps its "=", as in "uploads=".
QByteArray s3CanonicalQuery(const QMap<QString, QString>& pairs) {
    // QMap orders its keys by UTF-16 code unit, which is the order asked for.
    QByteArray out;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        if (!out.isEmpty()) out += '&';
        out += percentEncodeUnreserved(it.key()) + '=' + percentEncodeUnreserved(it.value());
    }
    return out;
}

QByteArray deriveS3SigningKey(const S3SigningKeyInfo& key, const QString& dateStamp) {
    return deriveSigV4Key(key.secretKey, dateStamp, key.region, QStringLiteral("s3"));
}

QByteArray signS3Request(const S3SigningKeyInfo& key, const QString& dateStamp, const QString& amzDateValue,
                         const QString& host, const QByteArray& method, const QByteArray& path,
                         const QString& storageClass, const QByteArray& canonicalQuery) {
    // The body is left out of the signature, so it needn't be hashed beforehand.
    SigV4Request r{key.accessKey, key.secretKey, key.region, QStringLiteral("s3"), dateStamp, amzDateValue,
                   method, path, canonicalQuery, {}, kUnsignedPayload};
    r.headers = {{"host", host.toUtf8()}, {"x-amz-content-sha256", kUnsignedPayload}, {"x-amz-date", amzDateValue.toUtf8()}};
    // Once signed, this header must also be sent with the same value.
    if (!storageClass.isEmpty()) r.headers.append({"x-amz-storage-class", storageClass.toUtf8()});
    return signV4(r).authorization;
}

QByteArray deriveS3ListSigningKey(const QString& secretKey, const QString& dateStamp) {
    return deriveSigV4Key(secretKey, dateStamp, QStringLiteral("us-east-1"), QStringLiteral("s3"));
}

QByteArray signS3ListRequest(const QString& accessKey, const QString& dateStamp, const QString& amzDateValue,
                             const QString& host, const QByteArray& canonicalQuery, const QString& secretKey) {
    return signS3Request({accessKey, secretKey, QStringLiteral("us-east-1")}, dateStamp, amzDateValue, host, "GET", "/",
                         {}, canonicalQuery);
}

}  // namespace fenwa
