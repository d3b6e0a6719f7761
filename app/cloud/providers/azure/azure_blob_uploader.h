#pragma once

#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/transport/http_client.h"
#include "core/units.h"

#include <QStringList>

#include <memory>

namespace fenwa {

inline constexpr char kAzureBlobDomain[] = "blob.core.windows.net";
inline constexpr qint64 kAzureSinglePutLimit = 64 * kMiB;  // files below go up in one Put Blob
inline constexpr qint64 kAzureBlockSize = 4 * kMiB;

// Id of block i: the base64 of i as 7 zero-padded decimal digits.
QByteArray azureBlockId(int index);

// Names of the containers a SAS can list (first page only).
QCoro::Task<QStringList> listAzureContainers(QString account, QString sas);

class AzureBlobUploader : public CloudUploader {
public:
    struct Config {
        QString account;
        QString container;
        QString sasQuery;  // begins with "?"
        QString accessTier = QStringLiteral("Hot");
    };

    static std::shared_ptr<AzureBlobUploader> fromCredentials(const CredentialMap& credentials);
    explicit AzureBlobUploader(Config config);

    const Config& config() const { return m_config; }
    QCoro::Task<void> testConnection() override;
    QCoro::Task<void> dispose() override;
    // Fails when the SAS names an expiry ("se") that has passed; otherwise does nothing.
    void checkAzureSasExpiry() const;

protected:
    QCoro::Task<void> uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) override;

private:
    HttpClient& client();
    QUrl blobUrl(const QByteArray& encodedPath, const QByteArray& extraQuery = {}) const;
    QCoro::Task<void> putAzureBlob(QString localPath, QByteArray path, qint64 size, ProgressSink progress);
    QCoro::Task<void> uploadAzureBlocks(QString localPath, QByteArray path, qint64 size, ProgressSink progress);
    QCoro::Task<void> putAzureBlock(QByteArray path, QByteArray id, QString localPath, qint64 offset, qint64 length);

    Config m_config;
    std::unique_ptr<HttpClient> m_client;
};

}  // namespace fenwa
