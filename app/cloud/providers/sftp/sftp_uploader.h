#pragma once

#include "cloud/cloud_uploader.h"
#include "cloud/credential_map.h"
#include "cloud/providers/sftp/host_key_prompt.h"
#include "cloud/providers/sftp/sftp_connection.h"

#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace fenwa {

// "~" and "~/..." with HOME (else USERPROFILE) in front; any other path unchanged.
QString expandKeyPath(const QString& path);

// The workers of SFTP connections: each connection holds one for its whole life.
QThreadPool& sftpPool();

// Uploads and tests over SFTP. Each upload and each test opens its own SSH connection on a worker
// and closes it before it ends; the server's key must be in the known-hosts file, which only a
// connection test with a prompt adds to (a new server) or changes (a server whose key changed).
class SftpUploader : public CloudUploader {
public:
    struct Config {
        QString host;
        int port = 22;
        QString username;
        std::optional<QString> password;
        std::optional<QString> privateKeyPath;  // may start with "~"
        std::shared_ptr<HostKeyPrompt> hostKeyPrompt;  // asked by testConnection; none refuses new servers
        std::chrono::milliseconds connectTimeout = kSftpConnectTimeout;
        std::chrono::milliseconds authTimeout = kSftpAuthTimeout;
        std::chrono::milliseconds stallLimit = kSftpStallLimit;
    };

    static std::shared_ptr<SftpUploader> fromCredentials(const CredentialMap& credentials,
                                                         std::shared_ptr<HostKeyPrompt> hostKeyPrompt = {});
    explicit SftpUploader(Config config);
    ~SftpUploader() override;

    const Config& config() const { return m_config; }
    // Connects and logs in, then closes. A server not seen before, or whose key changed, is shown
    // to the prompt and, when trusted, its key remembered (in place of the old one).
    QCoro::Task<void> testConnection() override;
    // Closes the connections still open.
    QCoro::Task<void> dispose() override;

protected:
    QCoro::Task<void> uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) override;

private:
    // The open connections, shared with the running tasks so none needs the uploader after a wait.
    struct Connections {
        std::vector<std::weak_ptr<SftpCancel>> open;
        std::shared_ptr<SftpCancel> add();
        void cancelAll();
    };
    SftpLogin login() const;
    static QCoro::Task<void> runTest(SftpLogin login, std::shared_ptr<HostKeyPrompt> prompt,
                                     std::shared_ptr<Connections> connections);

    Config m_config;
    std::shared_ptr<Connections> m_connections = std::make_shared<Connections>();
};

}  // namespace fenwa
