#pragma once

// SFTP servers on 127.0.0.1 for the uploader's tests: OpenSSH's sshd (key login for the current
// user) and the asyncssh server of tests/peers/sftp_peer.py (password login), each in a temporary
// folder with its own host key.

#include "cloud/credential_map.h"
#include "peer_process.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
};

}  // namespace fenwa::test
