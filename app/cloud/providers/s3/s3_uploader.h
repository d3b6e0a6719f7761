#pragma once

#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/transport/http_client.h"
#include "cloud/providers/s3/sigv4.h"
#include "core/units.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace fenwa {

inline constexpr qint64 kS3SinglePutLimit = 100 * kMiB;  // files below go up in one PUT
inline constexpr qint64 kS3PartSize = 8 * kMiB;
inline constexpr int kS3MaxParts = 10000;

// Part size of a multipart upload: 8 MiB, grown by whole MiB so no file needs more than 10,000 parts.
qint64 s3PartSize(qint64 fileSize);
// The sentence of an S3 error body.
QString s3ErrorMessage(const QString& body);
// A custom endpoint as requests take it: trimmed, without "http://" or "https://" and a trailing
// "/"; none when empty.
std::optional<QString> bareS3Endpoint(const QString& endpoint);

class S3Uploader : public CloudUploader {
public:
    struct Config {
        QString accessKey;
        QString secretKey;
        QString region;
        QString bucket;
        QString storageClass = QStringLiteral("STANDARD");
        std::optional<QString> endpoint;  // host[:port], path-style
    };
    struct Part {
        int number;
        QByteArray etag;
    };
    // A multipart upload in progress, as the server lists it.
    struct PendingUpload {
        QString id;
        QDateTime initiated;  // server time
    };
    // One initiation request: when it went out and when it was answered, or failed (UTC).
    struct Sending {
        QDateTime sent;
        QDateTime ended;
    };

    static std::shared_ptr<S3Uploader> fromCredentials(const CredentialMap& credentials);
    explicit S3Uploader(Config config);
    ~S3Uploader() override;

    const Config& config() const { return m_config; }
    QString s3Host() const;
    // Encoded paths, exactly as signed and sent. Throws for "." and ".." segments.
    QByteArray s3ObjectPath(const QString& key) const;
    QByteArray s3BucketPath() const;

    QCoro::Task<void> testConnection() override;
    QCoro::Task<void> dispose() override;

protected:
    QCoro::Task<void> uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) override;

private:
    bool pathStyle() const;
    QByteArray authorization(const QDateTime& now, const QByteArray& method, const QByteArray& path,
                             const QByteArray& query, bool withStorageClass) const;
    HttpRequest signedRequest(const QByteArray& method, const QByteArray& path, const QByteArray& query,
                              bool withStorageClass) const;
    QCoro::Task<void> putS3Object(QString localPath, QByteArray path, qint64 size, ProgressSink progress);
    QCoro::Task<void> uploadS3Multipart(QString localPath, QString key, qint64 size, ProgressSink progress);
    QCoro::Task<QString> initiateS3Multipart(QByteArray path, QString key);
    QCoro::Task<HttpResponse> sendS3Initiation(QByteArray path);
    // The upload id of an initiation's answer, or its failure.
    QString initiatedUploadId(const HttpResponse& response) const;
    // Aborts the uploads of `key` that the server made while one of the `lost` initiations was on
    // its way, and no other (see uploadsOfLostInitiations): `ownId` (sent as `own`) is this
    // client's answered one. Never throws.
    QCoro::Task<void> abortLostInitiations(QByteArray path, QString key, QList<Sending> lost,
                                           std::optional<QString> ownId, std::optional<Sending> own);
    QCoro::Task<QByteArray> uploadS3Part(QByteArray path, QString uploadId, int number, QString localPath,
                                         qint64 offset, qint64 length);
    QCoro::Task<void> completeS3Multipart(QByteArray path, QString uploadId, QList<Part> parts, qint64 size);
    // True when the object has the size and the ETag that completing these parts gives.
    QCoro::Task<bool> s3ObjectIsComplete(QByteArray path, qint64 size, QList<Part> parts);
    QCoro::Task<bool> abortS3Multipart(QByteArray path, QString uploadId);

    Config m_config;
    HttpClient m_client;
};

// Which listed uploads lost initiations made, the server's clock being local time plus an offset
// known to lie within `skew` (milliseconds). A lost initiation made at most one upload, while it
// was on its way. The uploads are `made` when one offset explains the most initiations and no
// other offset explains as many; otherwise (another client began close by) they are `unclear`.
struct LostInitiationUploads {
    QStringList made;
    QStringList unclear;
};
LostInitiationUploads uploadsOfLostInitiations(const QList<S3Uploader::Sending>& lost, std::pair<qint64, qint64> skew,
                                               const QList<S3Uploader::PendingUpload>& listed,
                                               const std::optional<QString>& ownId);

}  // namespace fenwa
