#pragma once

#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/transport/http_client.h"
#include "core/units.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace fenwa {

inline constexpr qint64 kDriveChunkSize = 8 * kMiB;  // a multiple of 256 KiB, as sessions require
inline constexpr int kDriveMaxStalledChunks = 5;    // answers in a row that confirm nothing new

// Yields a valid access token (renewing it when needed).
using DriveTokenSource = std::function<QCoro::Task<QString>()>;

// The sentence for a failed Drive request; always throws.
[[noreturn]] void throwDriveError(int status, const QString& text);
// The whole body as UTF-8, invalid sequences replaced.
QString readResponseText(const HttpResponse& answer);

// Puts files into the user's Drive (in the folder "folderId", or the root) through a resumable
// session in 8 MiB chunks. Each upload and test uses a client of its own, closed when it ends.
class GoogleDriveUploader : public CloudUploader {
public:
    // Binds the token source to a private copy of the credentials, so a renewed token stays in
    // that copy. Never fails: missing sign-in values fail when a token is first needed.
    static std::shared_ptr<GoogleDriveUploader> fromCredentials(const CredentialMap& credentials);
    GoogleDriveUploader(DriveTokenSource tokenSource, std::optional<QString> folderId);

    const std::optional<QString>& folderId() const { return m_folderId; }
    QCoro::Task<void> testConnection() override;
    QCoro::Task<void> dispose() override;

protected:
    QCoro::Task<void> uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) override;

private:
    QCoro::Task<QString> startDriveUploadSession(HttpClient& client, QString apiHost, QString token, QString name,
                                                 qint64 size);
    // One chunk (first..last of total; last = first - 1 sends no byte and asks where the session
    // stands). Statuses 200, 201 and 308 are answered; others fail with the Drive sentence.
    QCoro::Task<HttpResponse> putDriveChunk(HttpClient& client, QString sessionUri, QString token, QString localPath,
                                            qint64 first, qint64 last, qint64 total);

    DriveTokenSource m_tokenSource;
    std::optional<QString> m_folderId;
};

}  // namespace fenwa
