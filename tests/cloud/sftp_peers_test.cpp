// The SFTP host keys against OpenSSH's sshd on 127.0.0.1: an unknown or changed server is trusted
// only through a confirmed connection test, and the known-hosts file is kept whole. The uploads are
// rows of the conformance suite.
#include "app_data_home.h"
#include "await.h"
#include "print_qstring.h"
#include "cloud/providers/sftp/known_hosts.h"
#include "cloud/providers/sftp/sftp_uploader.h"
#include "sftp_peers.h"
#include "upload_runs.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

// Answers the host-key question as told and remembers what it was shown.
class ScriptedPrompt : public HostKeyPrompt {
public:
    explicit ScriptedPrompt(bool answer) : answer_(answer) {}
    QCoro::Task<bool> trustNewHost(HostKeyCandidate candidate) override {
        shown.append(candidate);
        co_return answer_;
    }
    QCoro::Task<bool> trustChangedHost(HostKeyCandidate candidate) override {
        shown.append(candidate);
        co_return answer_;
    }
    QList<HostKeyCandidate> shown;

private:
    bool answer_;
};

}  // namespace

TEST_F(SftpTest, UnknownServerIsTrustedOnlyThroughTheConnectionTest) {
    SshdPeer& peer = SshdPeer::shared();
    const QString knownHosts = sftpKnownHostsFile();
    const QString local = file(1000);
    const QString fingerprintNote = "fingerprint " + peer.hostKey().fingerprint;

    // Uploads never ask.
    auto prompt = std::make_shared<ScriptedPrompt>(true);
    const Outcome refused = runUpload(uploaderFor(peer, {}, prompt), local, "unknown.bin");
    EXPECT_TRUE(refused.error.startsWith("Exception: SFTP upload failed: Exception: SFTP server 127.0.0.1:" +
                                         QString::number(peer.port()) + " is not trusted yet"))
        << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(fingerprintNote)) << refused.error.toStdString();
    EXPECT_TRUE(prompt->shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(peer.local("unknown.bin")));

    // A test without a prompt refuses too; one whose answer is no leaves nothing behind.
    EXPECT_TRUE(testError(uploaderFor(peer)).contains("is not trusted yet"));
    auto no = std::make_shared<ScriptedPrompt>(false);
    EXPECT_EQ(testError(uploaderFor(peer, {}, no)),
              QStringLiteral("Exception: SFTP server 127.0.0.1:%1 was not trusted (fingerprint %2) — nothing was sent")
                  .arg(peer.port())
                  .arg(peer.hostKey().fingerprint));
    EXPECT_FALSE(QFileInfo::exists(knownHosts));

    // Yes: the prompt was shown sshd's own fingerprint, and OpenSSH reads the remembered line.
    EXPECT_EQ(testError(uploaderFor(peer, {}, prompt)), "");
    ASSERT_EQ(prompt->shown.size(), 1);
    EXPECT_EQ(prompt->shown[0].fingerprint, peer.hostKey().fingerprint);
    EXPECT_EQ(prompt->shown[0].keyType, "ssh-ed25519");
    EXPECT_EQ(prompt->shown[0].port, peer.port());
    const ProcessResult found = runProcess(
        "ssh-keygen", {"-F", QStringLiteral("[127.0.0.1]:%1").arg(peer.port()), "-f", knownHosts});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(found.out).contains(peer.hostKey().publicLine.section(' ', 1, 1)));

    ASSERT_EQ(runUpload(uploaderFor(peer), local, "trusted.bin").error, "");
    expectStored(peer, local, "trusted.bin");
    EXPECT_EQ(testError(uploaderFor(peer, {}, prompt)), "");
    EXPECT_EQ(prompt->shown.size(), 1);  // asked once
}

// A server whose key changed: uploads keep refusing it; only the connection test shows the old and
// the new fingerprints and asks. No keeps the old key; yes replaces it, hashed names included, and
// leaves the other servers' keys as they were.
TEST_F(SftpTest, AChangedKeyIsReplacedOnlyThroughTheConnectionTest) {
    SshdPeer& peer = SshdPeer::shared();
    const QString knownHosts = sftpKnownHostsFile();
    const SshKey other = makeSshKey(dir.path(), "other_host");
    const QString hostName = QStringLiteral("[127.0.0.1]:%1").arg(peer.port());
    writeAll(knownHosts, ("[example.org]:2222 " + peer.hostKey().publicLine + "\n" + hostName + " " + other.publicLine + "\n").toUtf8());
    // As OpenSSH keeps them by default: host names hashed.
    ASSERT_EQ(runProcess("ssh-keygen", {"-H", "-f", knownHosts}).exitCode, 0);
    QFile::remove(knownHosts + ".old");
    const QByteArray planted = readAll(knownHosts);
    ASSERT_FALSE(planted.contains("127.0.0.1"));
    const QString changed = "Exception: " + changedHostKeyMessage("127.0.0.1", peer.port(), peer.hostKey().fingerprint);
    EXPECT_TRUE(changed.contains("different host key")) << changed.toStdString();
    const QString local = file(1000);

    auto yes = std::make_shared<ScriptedPrompt>(true);
    EXPECT_EQ(runUpload(uploaderFor(peer, {}, yes), local, "changed.bin").error, "Exception: SFTP upload failed: " + changed);
    EXPECT_TRUE(yes->shown.isEmpty());
    EXPECT_EQ(testError(uploaderFor(peer)), changed);

    auto no = std::make_shared<ScriptedPrompt>(false);
    EXPECT_EQ(testError(uploaderFor(peer, {}, no)),
              QStringLiteral("Exception: The new key of SFTP server 127.0.0.1:%1 was not trusted (fingerprint %2) — "
                             "nothing was sent, and the key trusted before stays")
                  .arg(peer.port())
                  .arg(peer.hostKey().fingerprint));
    ASSERT_EQ(no->shown.size(), 1);
    EXPECT_EQ(no->shown[0].fingerprint, peer.hostKey().fingerprint);
    EXPECT_EQ(no->shown[0].previousFingerprints, QStringList{other.fingerprint});
    EXPECT_EQ(readAll(knownHosts), planted);
    EXPECT_FALSE(QFileInfo::exists(peer.local("changed.bin")));

    EXPECT_EQ(testError(uploaderFor(peer, {}, yes)), "");
    ASSERT_EQ(yes->shown.size(), 1);
    EXPECT_EQ(yes->shown[0].previousFingerprints, QStringList{other.fingerprint});
    const ProcessResult found = runProcess("ssh-keygen", {"-F", hostName, "-f", knownHosts});
    EXPECT_TRUE(QString::fromUtf8(found.out).contains(peer.hostKey().publicLine.section(' ', 1, 1)));
    EXPECT_FALSE(QString::fromUtf8(found.out).contains(other.publicLine.section(' ', 1, 1)));
    EXPECT_EQ(runProcess("ssh-keygen", {"-F", "[example.org]:2222", "-f", knownHosts}).exitCode, 0);
    ASSERT_EQ(runUpload(uploaderFor(peer), local, "replaced.bin").error, "");
    expectStored(peer, local, "replaced.bin");
}

// The file had another name before; it is moved once, and a file of the new name is never
// written over by an old one.
TEST_F(SftpTest, TheKnownHostsFileOfTheEarlierNameIsMovedOnce) {
    SshdPeer& peer = SshdPeer::shared();
    const QDir data(home.appDir());
    const QString earlier = home.appFile("sftp_known_hosts");
    writeAll(earlier, peer.knownHostsLine().toUtf8() + '\n');
    const QString local = file(1000);
    ASSERT_EQ(runUpload(uploaderFor(peer), local, "moved.bin").error, "");
    EXPECT_EQ(sftpKnownHostsFile(), data.filePath("fenwa_sftp_known_hosts"));
    EXPECT_FALSE(QFileInfo::exists(earlier));
    EXPECT_EQ(readAll(sftpKnownHostsFile()), peer.knownHostsLine().toUtf8() + '\n');

    writeAll(earlier, "[example.org]:2222 " + peer.hostKey().publicLine.toUtf8() + '\n');
    EXPECT_EQ(readAll(sftpKnownHostsFile()), peer.knownHostsLine().toUtf8() + '\n');
    EXPECT_TRUE(QFileInfo::exists(earlier));
}

TEST_F(SftpTest, KnownHostsFileIsAddedToWholeAndADamagedOneMovedAside) {
    SshdPeer& peer = SshdPeer::shared();
    const QString knownHosts = sftpKnownHostsFile();
    const QByteArray first = "[example.org]:2222 " + peer.hostKey().publicLine.toUtf8();
    writeAll(knownHosts, first);  // no final newline
    addKnownHost(knownHosts, peer.knownHostsLine().toUtf8());
    EXPECT_EQ(readAll(knownHosts), first + '\n' + peer.knownHostsLine().toUtf8() + '\n');
    EXPECT_EQ(QDir(QFileInfo(knownHosts).path()).entryList(QDir::Files).size(), 1);  // no temporary file left

    const QByteArray damaged("\x00\x01binary", 8);
    writeAll(knownHosts, damaged);
    addKnownHost(knownHosts, peer.knownHostsLine().toUtf8());
    EXPECT_EQ(readAll(knownHosts), peer.knownHostsLine().toUtf8() + '\n');
    const QStringList aside = QDir(QFileInfo(knownHosts).path()).entryList({"fenwa_sftp_known_hosts.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(knownHosts).dir().filePath(aside[0])), damaged);
}

