#include "sftp_peers.h"

#include "cloud/providers/sftp/known_hosts.h"
#include "upload_runs.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace fenwa::test {

// ssh-keygen puts the public key beside the private one, with .pub added. It asks before
// overwriting, so the name must be new in the folder. The empty -C leaves out the comment, which
// keeps publicLine to key type and key.
SshKey makeSshKey(const QString& folder, const QString& name, const QString& passphrase) {
    SshKey key;
    key.privatePath = QDir(folder).filePath(name);
    const ProcessResult made = runProcess(QStringLiteral("ssh-keygen"),
                                          {"-q", "-t", "ed25519", "-N", passphrase, "-C", "", "-f", key.privatePath});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    key.publicLine = QString::fromUtf8(readAll(key.privatePath + ".pub")).trimmed();
    const ProcessResult listed = runProcess(QStringLiteral("ssh-keygen"), {"-l", "-f", key.privatePath + ".pub"});
    // The listing has the form "256 SHA256:... comment (ED25519)", so field 1, counted from 0, is
    // the fingerprint.
    key.fingerprint = QString::fromUtf8(listed.out).section(QLatin1Char(' '), 1, 1);
    return key;
}

QString SftpPeer::knownHostsLine() const {
    // OpenSSH puts the host in brackets when the port is not 22, and a lookup has to use the same
    // form.
    return QStringLiteral("[127.0.0.1]:%1 %2").arg(m_port).arg(m_hostKey.publicLine);
}

void SftpPeer::trust() const { writeAll(sftpKnownHostsFile(), knownHostsLine().toUtf8() + '\n'); }

QString SftpPeer::local(const QString& remotePath) const {
    if (!remotePath.startsWith(QLatin1Char('/'))) return QDir(m_root).filePath(remotePath);
    // With m_chrooted, "/a/x.bin" is the file a/x.bin below m_root; without it, an absolute remote
    // path is already a path of this machine.
    return m_chrooted ? m_root + remotePath : remotePath;
}

QString SftpPeer::absolute(const QString& relative) const {
    return m_chrooted ? QLatin1Char('/') + relative : QDir(m_root).filePath(relative);
}

SshdPeer& SshdPeer::shared() {
    // Built on the first call, so a run that never asks for this peer starts no sshd.
    static SshdPeer peer;
    return peer;
}

SshdPeer::SshdPeer() {
    m_name = QStringLiteral("sshd");
    const QString dir = m_dir.path();
    m_root = QDir(dir).filePath(QStringLiteral("home"));
    QDir().mkpath(m_root);
    m_hostKey = makeSshKey(dir, QStringLiteral("host_ed25519"));
    m_clientKey = makeSshKey(dir, QStringLiteral("client_ed25519"));
    writeAll(QDir(dir).filePath(QStringLiteral("authorized_keys")), m_clientKey.publicLine.toUtf8() + '\n');
    // Run as root, sshd needs its privilege-separation folder.
    if (::geteuid() == 0) QDir().mkpath(QStringLiteral("/run/sshd"));
    const QString config = QDir(dir).filePath(QStringLiteral("sshd_config"));
    // internal-sftp -d only sets the starting folder and is no chroot, so m_chrooted stays false.
    // StrictModes is off because sshd would otherwise check the owner and mode of authorized_keys
    // and the folders above it, and a temporary folder can fail that. The PidFile is what
    // sessionProcesses() reads to find the listener.
    writeAll(config, QStringLiteral("ListenAddress 127.0.0.1\n"
                                    "HostKey %1/host_ed25519\n"
                                    "PidFile %1/sshd.pid\n"
                                    "AuthorizedKeysFile %1/authorized_keys\n"
                                    "PubkeyAuthentication yes\n"
                                    "PasswordAuthentication no\n"
                                    "KbdInteractiveAuthentication no\n"
                                    "PermitRootLogin prohibit-password\n"
                                    "StrictModes no\n"
                                    "UsePAM no\n"
                                    "Subsystem sftp internal-sftp -d %2\n")
                         .arg(dir, m_root)
                         .toUtf8());
    // sshd has to be started by its absolute path. -D keeps it in the foreground, so m_process
    // holds the listener itself and not a parent that exits at once; -e sends the log, with the
    // awaited line, to stderr.
    m_port = m_process.startOnFreePort(QStringLiteral("/usr/sbin/sshd"),
                                       {"-D", "-e", "-f", config, "-o", "Port={port}"},
                                       QStringLiteral("Server listening on 127.0.0.1"));
}

// Collects all descendants of the listener, not just its children, because sshd may split one
// connection over several processes.
QList<int> SshdPeer::sessionProcesses() const {
    const int listener = QString::fromLatin1(readAll(QDir(folder()).filePath(QStringLiteral("sshd.pid")))).trimmed().toInt();
    // Parent of every process, from /proc/<pid>/stat ("pid (name) state ppid ...").
    std::map<int, int> parentOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        // /proc also holds folders that are no processes, such as "sys" and "net".
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // The name may itself contain spaces or brackets, so the split starts after the last ")".
        // "12 (a b) S 7 ..." leaves "S 7 ...", and rest[1] is the parent, 7.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1) parentOf[pid] = rest[1].toInt();
    }
    QList<int> found;
    // The map is ordered by pid, and a child can have a lower pid than its parent once numbers
    // wrap round. Passes are therefore repeated until one adds nothing; the check for pids already
    // found is what lets the loop end.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf)
            if ((parent == listener || found.contains(parent)) && !found.contains(pid)) {
                found.append(pid);
                grew = true;
            }
    }
    return found;
}

CredentialMap SshdPeer::credentials() const {
    // An sshd started by an ordinary user cannot switch to another account, so the login has to be
    // the user running the tests.
    const passwd* user = ::getpwuid(::geteuid());
    return {{"host", "127.0.0.1"},
            {"port", QString::number(m_port)},
            {"username", QString::fromLocal8Bit(user ? user->pw_name : "")},
            {"privateKeyPath", m_clientKey.privatePath}};
}

AsyncsshPeer::AsyncsshPeer(const QStringList& options) {
    m_name = QStringLiteral("asyncssh");
    m_chrooted = true;
    const QString dir = m_dir.path();
    m_root = QDir(dir).filePath(QStringLiteral("root"));
    QDir().mkpath(m_root);
    m_hostKey = makeSshKey(dir, QStringLiteral("host_ed25519"));
    // The user name and password given here must stay the same as those in credentials().
    m_port = m_process.startOnFreePort(peerPython(),
                                       QStringList{sourceDir() + "/tests/peers/sftp_peer.py", "--port", "{port}",
                                                   "--host-key", m_hostKey.privatePath, "--root", m_root, "--user",
                                                   "uploader", "--password", "s3cret pass", "--log-writes",
                                                   QDir(dir).filePath(QStringLiteral("writes.log"))} +
                                           options,
                                       QStringLiteral("READY"));
}

int AsyncsshPeer::writeRequests() const {
    return int(readAll(QDir(m_dir.path()).filePath(QStringLiteral("writes.log"))).count('\n'));
}

void AsyncsshPeer::clearWriteLog() { writeAll(QDir(m_dir.path()).filePath(QStringLiteral("writes.log")), {}); }

AsyncsshPeer& AsyncsshPeer::shared() {
    static AsyncsshPeer peer;
    return peer;
}

CredentialMap AsyncsshPeer::credentials() const {
    return {{"host", "127.0.0.1"},
            {"port", QString::number(m_port)},
            {"username", "uploader"},
            {"password", "s3cret pass"}};
}

QString sha256sum(const QString& path) {
    const ProcessResult r = runProcess(QStringLiteral("sha256sum"), {path});
    return QString::fromLatin1(r.out).section(QLatin1Char(' '), 0, 0);
}

// The counter gives f1.bin, f2.bin and so on, so files of one test do not overwrite each other.
QString SftpTest::file(qint64 size) { return randomFile(dir, QStringLiteral("f%1.bin").arg(++counter), size); }

std::shared_ptr<SftpUploader> SftpTest::uploaderFor(const SftpPeer& peer, CredentialMap changes,
                                                    std::shared_ptr<HostKeyPrompt> prompt) {
    CredentialMap c = peer.credentials();
    // A changed value replaces the peer's own and a new key is added; no key is removed, so a
    // login value is switched off by passing it empty.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) c[it.key()] = it.value();
    return SftpUploader::fromCredentials(c, std::move(prompt));
}

void SftpTest::expectStored(const SftpPeer& peer, const QString& local, const QString& remote) {
    const QString stored = peer.local(remote);
    // ASSERT_TRUE leaves only this function: the calling test goes on, with the failure recorded.
    ASSERT_TRUE(QFileInfo::exists(stored)) << stored.toStdString();
    EXPECT_EQ(QFileInfo(stored).size(), QFileInfo(local).size());
    EXPECT_EQ(sha256sum(stored), sha256sum(local));
}

}  // namespace fenwa::test
