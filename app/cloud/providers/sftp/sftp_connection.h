#pragma once

// The blocking side of SFTP: one SSH connection through libssh, made, used and closed on one
// worker thread. Everything here takes plain values and touches no Qt object of the main thread.

#include "cloud/providers/sftp/host_key_prompt.h"
#include "core/errors.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct ssh_key_struct;
struct ssh_session_struct;
struct sftp_session_struct;

namespace fenwa {

inline constexpr std::chrono::milliseconds kSftpConnectTimeout{15000};
inline constexpr std::chrono::milliseconds kSftpAuthTimeout{15000};
// Once logged in, a connection on which nothing moved for this long is closed (a server that
// stopped answering); a slow link that keeps moving is never cut.
inline constexpr std::chrono::milliseconds kSftpStallLimit{120000};
inline constexpr qint64 kSftpBlockSize = 65536;

struct SftpLogin {
    QString host;
    int port = 22;
    QString username;
    std::optional<QString> password;
    std::optional<QString> privateKeyPath;  // already expanded
    QString knownHostsFile;
    std::chrono::milliseconds connectTimeout = kSftpConnectTimeout;
    std::chrono::milliseconds authTimeout = kSftpAuthTimeout;
    std::chrono::milliseconds stallLimit = kSftpStallLimit;
};

// The server's key is not in the known-hosts file.
class UnknownHostKeyError : public Exception {
public:
    explicit UnknownHostKeyError(HostKeyCandidate candidate);
    const HostKeyCandidate& candidate() const { return candidate_; }

private:
    HostKeyCandidate candidate_;
};

// The server's key differs from the one the known-hosts file holds for it (the candidate's
// previousFingerprints name the trusted ones).
class ChangedHostKeyError : public Exception {
public:
    explicit ChangedHostKeyError(HostKeyCandidate candidate);
    const HostKeyCandidate& candidate() const { return candidate_; }

private:
    HostKeyCandidate candidate_;
};

// Stops a connection from any thread: its waits end and its requests fail at once. While watched,
// it also stops the connection when nothing moved on it for the stall limit.
class SftpCancel {
public:
    SftpCancel() = default;
    SftpCancel(const SftpCancel&) = delete;
    SftpCancel& operator=(const SftpCancel&) = delete;
    ~SftpCancel();

    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Throws the stall sentence after a stall, the cancellation sentence when cancelled.
    void check() const;

    // The connection's socket, shut down by cancel(); a duplicate owned here, so the number is never
    // another socket's.
    void attach(int socket);
    void detach();

    // From now until unwatch(), a stall of `limit` (no byte in or out of the socket's queues and no
    // moved()) shuts the socket down, so every blocking call on it fails at once.
    void watch(std::chrono::milliseconds limit);
    // Bytes went through (a block was acknowledged).
    void moved();
    void unwatch();

private:
    void watchLoop();

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> stalled_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    int socket_ = -1;
    bool watching_ = false;
    std::chrono::milliseconds limit_{0};
    std::chrono::steady_clock::time_point lastMove_;
    std::thread watcher_;
};

// An authenticated SSH connection with its SFTP channel. The constructor connects (within the
// connect time-out), checks the server's key against the known-hosts file, and logs in (handshake
// and authentication within the auth time-out); the destructor closes everything.
class SftpConnection {
public:
    SftpConnection(const SftpLogin& login, std::shared_ptr<SftpCancel> cancel);
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Opens the SFTP subsystem.
    void openSftp();
    // Creates each folder of sftpFolderChain(folder) in turn; failures (an existing folder) are
    // ignored.
    void sftpMakeDirs(const QString& folder);
    // Writes the local file to remotePath (created or truncated) in blocks of 64 KiB, each
    // acknowledged before the next; sent(bytes so far) after each block. Then the size check.
    void upload(const QString& localPath, const QString& remotePath, qint64 size,
                const std::function<void(qint64)>& sent);

private:
    void connectSocket();
    void startSession();
    void checkHostKey();
    void authenticateWith(ssh_key_struct* key, std::chrono::steady_clock::time_point deadline);
    void close();
    // Runs a nonblocking libssh call until it stops answering `again`, waiting on the socket.
    int pump(const std::function<int()>& call, int again, std::chrono::steady_clock::time_point deadline);
    QString lastError() const;

    SftpLogin login_;
    std::shared_ptr<SftpCancel> cancel_;
    int socket_ = -1;          // ours until the session has taken it
    bool sessionOwnsSocket_ = false;
    ssh_session_struct* session_ = nullptr;
    sftp_session_struct* sftp_ = nullptr;
};

// Connects, logs in and closes; throws UnknownHostKeyError for a server not seen before.
void probeSftpLogin(const SftpLogin& login, std::shared_ptr<SftpCancel> cancel);

// The folder of a remote path: the text before its last "/" ("/name" and "name" have none).
QString sftpRemoteFolder(const QString& remotePath);
// The paths to create for a folder, outermost first: "a/b" gives "a", "a/b"; "/srv/in" gives
// "/srv", "/srv/in"; empty pieces are dropped.
QStringList sftpFolderChain(const QString& folder);

}  // namespace fenwa
