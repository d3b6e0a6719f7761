#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

namespace fenwa {

// Signature Version 4 ("AWS4-HMAC-SHA256") for any service.
struct SigV4Request {
    QString accessKey;
    QString secretKey;
    QString region;
    QString service;
    QString dateStamp;  // yyyyMMdd
    QString amzDate;    // yyyyMMdd'T'HHmmss'Z'
    QByteArray method;
    QByteArray canonicalPath;   // already percent-encoded, exactly as sent
    QByteArray canonicalQuery;  // already canonical (see s3CanonicalQuery)
    QList<std::pair<QByteArray, QByteArray>> headers;  // every signed header; names any case
    QByteArray payloadHash;     // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
};

struct SigV4Signature {
    QByteArray canonicalRequest;
    QByteArray stringToSign;
    QByteArray signedHeaders;
    QByteArray signature;      // lower-case hex
    QByteArray authorization;  // the Authorization header value
};

SigV4Signature signV4(const SigV4Request& request);
QByteArray deriveSigV4Key(const QString& secretKey, const QString& dateStamp, const QString& region,
                          const QString& service);

// S3 wrappers.
inline constexpr char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";

QString s3DateStamp(const QDateTime& time);
QString amzDate(const QDateTime& time);
QByteArray s3CanonicalQuery(const QMap<QString, QString>& pairs);

// The S3 signing identity of one uploader.
struct S3SigningKeyInfo {
    QString accessKey;
    QString secretKey;
    QString region;
};

QByteArray deriveS3SigningKey(const S3SigningKeyInfo& key, const QString& dateStamp);
// The Authorization value of one S3 request with an unsigned payload. `path` is the encoded path.
QByteArray signS3Request(const S3SigningKeyInfo& key, const QString& dateStamp, const QString& amzDateValue,
                         const QString& host, const QByteArray& method, const QByteArray& path,
                         const QString& storageClass = {}, const QByteArray& canonicalQuery = {});
// The bucket browser's GET "/" requests, always in region "us-east-1".
QByteArray signS3ListRequest(const QString& accessKey, const QString& dateStamp, const QString& amzDateValue,
                             const QString& host, const QByteArray& canonicalQuery, const QString& secretKey);
QByteArray deriveS3ListSigningKey(const QString& secretKey, const QString& dateStamp);

}  // namespace fenwa
