#pragma once

#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/transport/http_client.h"
#include "core/units.h"

#include <QStringList>

#include <memory>

namespace fenwa {

inline constexpr char kGcsApiHost[] = "storage.googleapis.com";
inline constexpr qint64 kGcsMediaLimit = 5 * kMiB;  // files below go up in one media request
inline constexpr qint64 kGcsChunkSize = 8 * kMiB;
inline constexpr int kGcsMaxStalledResumes = 5;    // resumes in a row that gain nothing

// The sentence of a JSON API error body.
QString gcsErrorMessage(const QString& body);
// Names of the buckets of the service account's project (first page, at most 1000).
QCoro::Task<QStringList> listGcsBuckets(QString serviceAccountJson);

class GcsUploader : public CloudUploader {
public:
    struct Config {
        QString bucket;
        QString serviceAccountJson;
        QString storageClass = QStringLiteral("STANDARD");
    };
    // Where a resumable session stands: complete, gone (-1) or the next offset. A complete
    // session has the size of the object the server made of it (-1 when it named none).
    struct SessionState {
        bool complete = false;
        qint64 offset = -1;
        qint64 storedSize = -1;
    };

    static std::shared_ptr<GcsUploader> fromCredentials(const CredentialMap& credentials);
    explicit GcsUploader(Config config);

    const Config& config() const { return m_config; }
    QCoro::Task<void> testConnection() override;
    QCoro::Task<void> dispose() override;

protected:
    QCoro::Task<void> uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) override;

private:
    QByteArray objectsPath(const char* prefix) const;
    QCoro::Task<void> uploadGcsMedia(QString token, QString localPath, QString remotePath, qint64 size, ProgressSink progress);
    QCoro::Task<void> uploadGcsResumable(QString token, QString localPath, QString remotePath, qint64 size, ProgressSink progress);
    QCoro::Task<QString> startGcsResumableSession(QString token, QString remotePath, qint64 size);
    QCoro::Task<HttpResponse> putGcsChunk(QString sessionUri, QString localPath, qint64 first, qint64 last, qint64 size);
    QCoro::Task<SessionState> queryGcsResumeOffset(QString sessionUri, qint64 size);

    Config m_config;
    HttpClient m_client{HttpTimeouts{60000, 120000, 60000}};
};

}  // namespace fenwa
