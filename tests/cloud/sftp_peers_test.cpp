// Uploads and connection tests against OpenSSH's sshd and the asyncssh server on 127.0.0.1.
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
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

// SHA-256 by sha256sum, of the file where the server stored it.
QString sha256sum(const QString& path) {
    const ProcessResult r = runProcess(QStringLiteral("sha256sum"), {path});
    return QString::fromLatin1(r.out).section(QLatin1Char(' '), 0, 0);
}

// Answers the host-key question as told and remembers what it was shown.
class ScriptedPrompt : public HostKeyPrompt {
public:
    explicit ScriptedPrompt(bool answer) : answer_(answer) {}
    QCoro::Task<bool> trustNewHost(HostKeyCandidate candidate) override {
        shown.append(candidate);
        co_return answer_;
    }
    QList<HostKeyCandidate> shown;

private:
    bool answer_;
};

const QString kAuthFailed = QStringLiteral("Exception: SFTP authentication failed — check the username and password/key. Error: ");

class SftpTest : public ::testing::Test {
protected:
    QString file(qint64 size) { return randomFile(dir, QStringLiteral("f%1.bin").arg(++counter), size); }
    std::shared_ptr<SftpUploader> uploaderFor(const SftpPeer& peer, CredentialMap changes = {},
                                              std::shared_ptr<HostKeyPrompt> prompt = {}) {
        CredentialMap c = peer.credentials();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) c[it.key()] = it.value();
        return SftpUploader::fromCredentials(c, std::move(prompt));
    }
    void expectStored(const SftpPeer& peer, const QString& local, const QString& remote) {
        const QString stored = peer.local(remote);
        ASSERT_TRUE(QFileInfo::exists(stored)) << stored.toStdString();
        EXPECT_EQ(QFileInfo(stored).size(), QFileInfo(local).size());
        EXPECT_EQ(sha256sum(stored), sha256sum(local));
    }
    AppDataHome home;
    QTemporaryDir dir;
    int counter = 0;
};

// The same cases on both servers.
class SftpBothServers : public SftpTest, public ::testing::WithParamInterface<QString> {
protected:
    SftpPeer& peer() {
        if (GetParam() == "sshd") return SshdPeer::shared();
        return AsyncsshPeer::shared();
    }
    void SetUp() override {
        ASSERT_NE(peer().port(), 0);
        peer().trust();
    }
};

}  // namespace

TEST_P(SftpBothServers, BlocksOf64KiBIntoNestedFolders) {
    const QString local = file(200000);
    const QString remote = QStringLiteral("backups/%1/2025/data.zl").arg(counter);
    const Outcome o = runUpload(uploaderFor(peer()), local, remote);
    ASSERT_EQ(o.error, "");
    const QList<UploadProgress> expected{{65536, 200000}, {131072, 200000}, {196608, 200000}, {200000, 200000}, {200000, 200000}};
    EXPECT_EQ(o.events, expected);
    expectStored(peer(), local, remote);

    // The folders exist now: creating them fails, which is ignored.
    const QString second = file(1000);
    const QString beside = QStringLiteral("backups/%1/2025/beside.zl").arg(counter - 1);
    ASSERT_EQ(runUpload(uploaderFor(peer()), second, beside).error, "");
    expectStored(peer(), second, beside);
}

TEST_P(SftpBothServers, FolderThatCannotBeMadeFailsAtTheOpen) {
    const QString blocker = QStringLiteral("blocker%1").arg(counter);
    writeAll(peer().local(blocker), "a file where a folder should be");
    const Outcome o = runUpload(uploaderFor(peer()), file(10), blocker + "/in/x.bin");
    EXPECT_TRUE(o.error.startsWith("Exception: SFTP upload failed: Exception: Cannot open remote file \"" + blocker + "/in/x.bin\": "))
        << o.error.toStdString();
    EXPECT_TRUE(o.events.isEmpty());
}

TEST_P(SftpBothServers, SeveralUploadsAtOnceOverOneUploader) {
    const auto uploader = uploaderFor(peer());
    QList<QString> locals;
    QList<UploadStream> streams;
    for (int i = 0; i < 3; ++i) {
        locals << file(300000 + i);
        streams << uploader->upload(locals.last(), QStringLiteral("together/%1.bin").arg(i));
    }
    for (int i = 0; i < 3; ++i) {
        QList<UploadProgress> events;
        runTask(streams[i].drain([&](const UploadProgress& p) { events.append(p); }));
        EXPECT_EQ(events.size(), 6);
        EXPECT_EQ(events.last(), (UploadProgress{300000 + i, 300000 + i}));
        expectStored(peer(), locals[i], QStringLiteral("together/%1.bin").arg(i));
    }
    runTask(uploader->dispose());
}

TEST_P(SftpBothServers, AbsolutePathAndPlainName) {
    const QString local = file(70000);
    const QString remote = peer().absolute(QStringLiteral("abs%1/in/data.zl").arg(counter));
    ASSERT_EQ(runUpload(uploaderFor(peer()), local, remote).error, "");
    expectStored(peer(), local, remote);

    const QString plain = QStringLiteral("plain%1.zl").arg(counter);
    ASSERT_EQ(runUpload(uploaderFor(peer()), local, plain).error, "");
    expectStored(peer(), local, plain);
}

TEST_P(SftpBothServers, EmptyFileAndTruncatedLargerFile) {
    const QString remote = QStringLiteral("trunc%1.bin").arg(counter);
    writeAll(peer().local(remote), QByteArray(500000, 'x'));  // an older, larger file is cut to the new size
    const QString empty = file(0);
    const Outcome o = runUpload(uploaderFor(peer()), empty, remote);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.events, (QList<UploadProgress>{{0, 0}}));
    EXPECT_DOUBLE_EQ(o.events.last().fraction(), 0.0);
    expectStored(peer(), empty, remote);

    const QString small = file(1000);
    ASSERT_EQ(runUpload(uploaderFor(peer()), small, remote).error, "");
    expectStored(peer(), small, remote);
}

TEST_P(SftpBothServers, WrongLoginIsAnAuthenticationFailure) {
    const CredentialMap wrong = GetParam() == "sshd"
                                    ? CredentialMap{{"privateKeyPath", makeSshKey(dir.path(), "stranger").privatePath}}
                                    : CredentialMap{{"password", "not the password"}};
    const QString method = GetParam() == "sshd" ? "publickey" : "password";
    const QString expected = kAuthFailed + "Exception: Permission denied (" + method + ")";
    EXPECT_EQ(testError(uploaderFor(peer(), wrong)), expected);
    const QString local = file(10);
    const QString uploadFailure = runUpload(uploaderFor(peer(), wrong), local, "denied.bin").error;
    EXPECT_EQ(uploadFailure, "Exception: SFTP upload failed: " + expected);
    for (const QString& secret : {wrong.value("password"), peer().credentials().value("password")})
        if (!secret.isEmpty()) EXPECT_FALSE(uploadFailure.contains(secret));
    EXPECT_FALSE(QFileInfo::exists(peer().local("denied.bin")));
    EXPECT_EQ(testError(uploaderFor(peer())), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, SftpBothServers, ::testing::Values(QString("sshd"), QString("asyncssh")),
                         [](const auto& info) { return info.param.toStdString(); });

TEST_F(SftpTest, PasswordAnswersAKeyboardInteractiveLogin) {
    AsyncsshPeer interactive({"--keyboard-interactive"});
    interactive.trust();
    const QString local = file(100000);
    ASSERT_EQ(runUpload(uploaderFor(interactive), local, "interactive.bin").error, "");
    expectStored(interactive, local, "interactive.bin");
    EXPECT_EQ(testError(uploaderFor(interactive, {{"password", "guess"}})),
              kAuthFailed + "Exception: Permission denied (keyboard-interactive)");
}

TEST_F(SftpTest, PassphraseProtectedKeyIsRefused) {
    SshdPeer& peer = SshdPeer::shared();
    peer.trust();
    const SshKey locked = makeSshKey(dir.path(), "locked", "a passphrase");
    const QString expected = "Exception: Private key \"" + locked.privatePath +
                             "\" is protected by a passphrase, which is not supported — use a key without a passphrase";
    EXPECT_EQ(testError(uploaderFor(peer, {{"privateKeyPath", locked.privatePath}})), expected);
    EXPECT_EQ(runUpload(uploaderFor(peer, {{"privateKeyPath", locked.privatePath}}), file(10), "locked.bin").error,
              "Exception: SFTP upload failed: " + expected);
}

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

TEST_F(SftpTest, ChangedHostKeyAlwaysFails) {
    SshdPeer& peer = SshdPeer::shared();
    const SshKey other = makeSshKey(dir.path(), "other_host");
    const QByteArray planted = QStringLiteral("[127.0.0.1]:%1 %2\n").arg(peer.port()).arg(other.publicLine).toUtf8();
    writeAll(sftpKnownHostsFile(), planted);
    const QString expected = changedHostKeyMessage("127.0.0.1", peer.port(), peer.hostKey().fingerprint, sftpKnownHostsFile());
    EXPECT_TRUE(expected.contains("different host key")) << expected.toStdString();

    auto prompt = std::make_shared<ScriptedPrompt>(true);
    EXPECT_EQ(testError(uploaderFor(peer, {}, prompt)), "Exception: " + expected);
    EXPECT_TRUE(prompt->shown.isEmpty());
    const QString local = file(1000);
    EXPECT_EQ(runUpload(uploaderFor(peer), local, "changed.bin").error, "Exception: SFTP upload failed: Exception: " + expected);
    EXPECT_FALSE(QFileInfo::exists(peer.local("changed.bin")));
    EXPECT_EQ(readAll(sftpKnownHostsFile()), planted);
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
    const QStringList aside = QDir(QFileInfo(knownHosts).path()).entryList({"sftp_known_hosts.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(knownHosts).dir().filePath(aside[0])), damaged);
}

TEST_F(SftpTest, DisposeClosesAnUploadWaitingForTheServer) {
    AsyncsshPeer holding({"--hold-after-bytes", "200000"});  // stops answering writes from there on
    holding.trust();
    const QString local = file(1000000);
    auto uploader = uploaderFor(holding);
    QList<UploadProgress> events;
    QString error;
    try {
        runTask(uploader->upload(local, "disposed.bin").drain([&](const UploadProgress& p) {
            if (events.isEmpty()) runTask(uploader->dispose());
            events.append(p);
        }));
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    EXPECT_EQ(error, "Exception: SFTP upload failed: Exception: The SFTP connection was closed before the transfer finished");
    ASSERT_FALSE(events.isEmpty());
    EXPECT_LT(events.last().sent, 1000000);
}

TEST_F(SftpTest, DroppedStreamClosesTheConnection) {
    AsyncsshPeer holding({"--hold-after-bytes", "200000"});
    holding.trust();
    const QString local = file(1000000);
    auto uploader = uploaderFor(holding);
    { const UploadStream dropped = uploader->upload(local, "dropped.bin"); }
    ASSERT_GT(sftpPool().activeThreadCount(), 0);
    // Without the close the worker would wait for the held write until the request time-out.
    EXPECT_TRUE(waitUntil([] { return sftpPool().activeThreadCount() == 0; }, 20000));
}

TEST_F(SftpTest, ServerStoppingMidUpload) {
    AsyncsshPeer stopping({"--stop-after-bytes", "300000"});
    stopping.trust();
    const Outcome o = runUpload(uploaderFor(stopping), file(1000000), "stopped.bin");
    EXPECT_TRUE(o.error.startsWith("Exception: SFTP upload failed: Exception: Writing to \"stopped.bin\" failed: "))
        << o.error.toStdString();
    ASSERT_FALSE(o.events.isEmpty());
    EXPECT_LT(o.events.last().sent, 1000000);
}

TEST_F(SftpTest, DifferentRemoteSizeFailsTheCheck) {
    AsyncsshPeer lying({"--misreport-size"});
    lying.trust();
    const Outcome o = runUpload(uploaderFor(lying), file(200000), "lying.bin");
    EXPECT_EQ(o.error, "Exception: SFTP upload failed: Exception: SFTP upload integrity check failed — expected 200000 "
                       "bytes but remote file is 200001 bytes. Re-upload the file");
}

// 300 MiB, hashed where the server stored it (label slow).
TEST_F(SftpTest, LargeFile) {
    if (qEnvironmentVariableIsEmpty("FENWA_SFTP_LARGE")) GTEST_SKIP() << "set FENWA_SFTP_LARGE (the slow entry does)";
    SshdPeer& peer = SshdPeer::shared();
    peer.trust();
    const qint64 size = 300 * kMiB;
    const QString local = file(size);
    const Outcome o = runUpload(uploaderFor(peer), local, "large/300.bin");
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.events.size(), size / kSftpBlockSize + 1);
    EXPECT_EQ(o.events.last(), (UploadProgress{size, size}));
    expectStored(peer, local, "large/300.bin");
    QFile::remove(peer.local("large/300.bin"));
}
