#pragma once

// SFTP servers on 127.0.0.1 for the uploader's tests: OpenSSH's sshd (key login for the current
// user) and the asyncssh server of tests/peers/sftp_peer.py (password login), each in a temporary
// folder with its own host key.

#include "app_data_home.h"
#include "cloud/credential_map.h"
#include "cloud/providers/sftp/sftp_uploader.h"
#include "peer_process.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace fenwa::test {

// A key pair made with ssh-keygen: path of the private key, text of the public one.
struct SshKey {
    QString privatePath;
    QString publicLine;  // "ssh-ed25519 AAAA..."
    QString fingerprint;  // "SHA256:..." as ssh-keygen -l gives it
};
SshKey makeSshKey(const QString& folder, const QString& name, const QString& passphrase = {});

class SftpPeer {
public:
    virtual ~SftpPeer() = default;
    int port() const { return m_port; }
    // The login folder: relative remote paths land here.
    QString root() const { return m_root; }
    const SshKey& hostKey() const { return m_hostKey; }
    // Credentials that log in.
    virtual CredentialMap credentials() const = 0;
    // The known-hosts line that trusts this server.
    QString knownHostsLine() const;
    // Writes the trusted line into the application's known-hosts file (of the current data home).
    void trust() const;
    // The path on the server's file system of a remote path.
    QString local(const QString& remotePath) const;
    // The absolute remote path of a file of the login folder.
    QString absolute(const QString& relative) const;
    QString name() const { return m_name; }

protected:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_name;
    SshKey m_hostKey;
    PeerProcess m_process;
    int m_port = 0;
    bool m_chrooted = false;  // absolute remote paths start at the login folder
};

// OpenSSH's sshd, started once per process, logging in the current user with a key.
class SshdPeer : public SftpPeer {
public:
    static SshdPeer& shared();
    CredentialMap credentials() const override;
    const SshKey& clientKey() const { return m_clientKey; }
    QString folder() const { return m_dir.path(); }
    // The processes sshd forked for its connections (the listener itself stays out).
    QList<int> sessionProcesses() const;

private:
    SshdPeer();
    SshKey m_clientKey;
};

// The asyncssh server with a password login. The options of sftp_peer.py (a fault) come after the
// fixed ones; each fault gets a server of its own.
class AsyncsshPeer : public SftpPeer {
public:
    explicit AsyncsshPeer(const QStringList& options = {});
    static AsyncsshPeer& shared();
    CredentialMap credentials() const override;
    void stop() { m_process.stop(); }
    // The write requests the server answered since the log was last cleared.
    int writeRequests() const;
    void clearWriteLog();
};

// SHA-256 by sha256sum, of a file where a server stored it.
QString sha256sum(const QString& path);

// A test of SFTP uploads with its own data home (where the known-hosts file is): files to send,
// uploaders with changed values, and what a server stored.
class SftpTest : public ::testing::Test {
protected:
    QString file(qint64 size);
    std::shared_ptr<SftpUploader> uploaderFor(const SftpPeer& peer, CredentialMap changes = {},
                                              std::shared_ptr<HostKeyPrompt> prompt = {});
    void expectStored(const SftpPeer& peer, const QString& local, const QString& remote);
    AppDataHome home;
    QTemporaryDir dir;
    int counter = 0;
};

}  // namespace fenwa::test
