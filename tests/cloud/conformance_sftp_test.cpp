// SFTP's own upload rows against OpenSSH's sshd and the asyncssh server (tests/peers/sftp_peer.py)
// on 127.0.0.1: blocks of 64 KiB into folders made one by one, remote paths, truncation, the login
// kinds, and servers that stop, stall, hold their answers or misreport a size.
#include "app_data_home.h"
#include "await.h"
#include "cloud/providers/sftp/sftp_connection.h"
#include "cloud/providers/sftp/sftp_uploader.h"
#include "print_qstring.h"
#include "provider_peers.h"
#include "sftp_peers.h"
#include "test_support.h"
#include "upload_runs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace fenwa;
using namespace fenwa::test;

namespace {

// The connection test puts this sentence before the server's own refusal. A key rejected before
// any login is reported without it, as PassphraseProtectedKeyIsRefused expects.
const QString kAuthFailed = QStringLiteral("Exception: SFTP authentication failed — check the username and password/key. Error: ");

// The same rows on both servers.
class SftpUploads : public SftpTest, public ::testing::WithParamInterface<QString> {
protected:
    // Any parameter other than "sshd" selects the asyncssh server, so a third SFTP peer would need
    // its own branch here.
    SftpPeer& peer() {
        if (GetParam() == "sshd") return SshdPeer::shared();
        return AsyncsshPeer::shared();
    }
    // The fatal check on the port ends SetUp, and GoogleTest then skips the test body, so no row
    // runs against a server without a port.
    void SetUp() override {
        ASSERT_NE(peer().port(), 0);
        peer().trust();
    }
};

// Rows with a server of their own or one server's means (a fault option of asyncssh, sshd's
// processes and keys); each runs where the conformance suite runs that server.
template <const char* server>
class OnServer : public SftpTest {
protected:
    // A skip raised in SetUp keeps the body from running, so a row that builds its own server
    // starts none when that peer is not selected.
    void SetUp() override {
        if (!ProviderPeer::names().contains(server)) GTEST_SKIP() << "runs with the " << server << " peer";
    }
};
// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kAsyncssh[] = "asyncssh";
constexpr char kSshd[] = "sshd";
using AsyncsshFaults = OnServer<kAsyncssh>;
using SshdFaults = OnServer<kSshd>;

}  // namespace

TEST_P(SftpUploads, BlocksOf64KiBIntoNestedFolders) {
    const QString local = file(200000);
    // file() has already advanced counter, so this number belongs to the file just made and must
    // be read after that call.
    const QString remote = QStringLiteral("backups/%1/2025/data.zl").arg(counter);
    const Outcome o = runUpload(uploaderFor(peer()), local, remote);
    ASSERT_EQ(o.error, "");
    // One event per block, then a closing one: three full blocks reach 196608, the remaining 3392
    // bytes reach 200000, and the closing event repeats the total.
    const QList<UploadProgress> expected{{65536, 200000}, {131072, 200000}, {196608, 200000}, {200000, 200000}, {200000, 200000}};
    EXPECT_EQ(o.events, expected);
    expectStored(peer(), local, remote);

    // The folders exist now: creating them fails, which is ignored.
    const QString second = file(1000);
    // The second file() call moved counter on by one; subtracting it again names the same folder
    // as the first upload.
    const QString beside = QStringLiteral("backups/%1/2025/beside.zl").arg(counter - 1);
    ASSERT_EQ(runUpload(uploaderFor(peer()), second, beside).error, "");
    expectStored(peer(), second, beside);
}

TEST_P(SftpUploads, FolderThatCannotBeMadeFailsAtTheOpen) {
    const QString blocker = QStringLiteral("blocker%1").arg(counter);
    // A plain file under the folder's name makes every folder below it impossible to create. That
    // failure is ignored like the one for an existing folder, so the error appears only when the
    // remote file is opened.
    writeAll(peer().local(blocker), "a file where a folder should be");
    const Outcome o = runUpload(uploaderFor(peer()), file(10), blocker + "/in/x.bin");
    // Only the start is compared, because the cause after the colon is worded differently from
    // server to server.
    EXPECT_TRUE(o.error.startsWith("Exception: SFTP upload failed: Exception: Cannot open remote file \"" + blocker + "/in/x.bin\": "))
        << o.error.toStdString();
    EXPECT_TRUE(o.events.isEmpty());
}

TEST_P(SftpUploads, AbsolutePathAndPlainName) {
    const QString local = file(70000);
    const QString remote = peer().absolute(QStringLiteral("abs%1/in/data.zl").arg(counter));
    ASSERT_EQ(runUpload(uploaderFor(peer()), local, remote).error, "");
    expectStored(peer(), local, remote);

    // Without a slash there is no folder to create, and the file lands directly in the login's
    // start folder.
    const QString plain = QStringLiteral("plain%1.zl").arg(counter);
    ASSERT_EQ(runUpload(uploaderFor(peer()), local, plain).error, "");
    expectStored(peer(), local, plain);
}

TEST_P(SftpUploads, EmptyFileAndTruncatedLargerFile) {
    const QString remote = QStringLiteral("trunc%1.bin").arg(counter);
    writeAll(peer().local(remote), QByteArray(500000, 'x'));  // an older, larger file is cut to the new size
    const QString empty = file(0);
    const Outcome o = runUpload(uploaderFor(peer()), empty, remote);
    ASSERT_EQ(o.error, "");
    // No block is sent for an empty file, which leaves just the closing event.
    EXPECT_EQ(o.events, (QList<UploadProgress>{{0, 0}}));
    // With a total of zero the fraction must be 0 and not the result of dividing zero by zero.
    EXPECT_DOUBLE_EQ(o.events.last().fraction(), 0.0);
    expectStored(peer(), empty, remote);

    const QString small = file(1000);
    ASSERT_EQ(runUpload(uploaderFor(peer()), small, remote).error, "");
    expectStored(peer(), small, remote);
}


INSTANTIATE_TEST_SUITE_P(Servers, SftpUploads, ::testing::ValuesIn(ProviderPeer::names("sftp")),
                         [](const auto& info) { return info.param.toStdString(); });
// When no SFTP peer is selected the value list is empty, which GoogleTest would otherwise report
// as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SftpUploads);

TEST_F(AsyncsshFaults, PasswordAnswersAKeyboardInteractiveLogin) {
    AsyncsshPeer interactive({"--keyboard-interactive"});
    interactive.trust();
    const QString local = file(100000);
    ASSERT_EQ(runUpload(uploaderFor(interactive), local, "interactive.bin").error, "");
    expectStored(interactive, local, "interactive.bin");
    // The wrong password has to travel through the same prompt, which the method named in the
    // refusal shows.
    EXPECT_EQ(testError(uploaderFor(interactive, {{"password", "guess"}})),
              kAuthFailed + "Exception: Permission denied (keyboard-interactive)");
}

TEST_F(SshdFaults, PassphraseProtectedKeyIsRefused) {
    SshdPeer& peer = SshdPeer::shared();
    peer.trust();
    const SshKey locked = makeSshKey(dir.path(), "locked", "a passphrase");
    const QString expected = "Exception: Private key \"" + locked.privatePath +
                             "\" is protected by a passphrase, which is not supported — use a key without a passphrase";
    EXPECT_EQ(testError(uploaderFor(peer, {{"privateKeyPath", locked.privatePath}})), expected);
    // The upload wraps the very sentence the connection test gives, so both paths must refuse the
    // key with the same text.
    EXPECT_EQ(runUpload(uploaderFor(peer, {{"privateKeyPath", locked.privatePath}}), file(10), "locked.bin").error,
              "Exception: SFTP upload failed: " + expected);
}

TEST_F(AsyncsshFaults, DisposeClosesAnUploadWaitingForTheServer) {
    AsyncsshPeer holding({"--hold-after-bytes", "200000"});  // stops answering writes from there on
    holding.trust();
    const QString local = file(1000000);
    auto uploader = uploaderFor(holding);
    QList<UploadProgress> events;
    QString error;
    try {
        runTask(uploader->upload(local, "disposed.bin").drain([&](const UploadProgress& p) {
            // The check must come before the append: the list is empty only at the first event, so
            // dispose is started once, from inside the progress callback.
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

TEST_F(AsyncsshFaults, DroppedStreamClosesTheConnection) {
    AsyncsshPeer holding({"--hold-after-bytes", "200000"});
    holding.trust();
    const QString local = file(1000000);
    // The uploader outlives the stream dropped below, so the close has to come from the stream's
    // end and not from the uploader's.
    auto uploader = uploaderFor(holding);
    { const UploadStream dropped = uploader->upload(local, "dropped.bin"); }
    // Shows that the worker is still busy after the drop; with an idle pool the wait below would
    // prove nothing.
    ASSERT_GT(sftpPool().activeThreadCount(), 0);
    // Without the close the worker would wait for the held write until the request time-out.
    EXPECT_TRUE(waitUntil([] { return sftpPool().activeThreadCount() == 0; }, 20000));
}

TEST_F(AsyncsshFaults, ServerStoppingMidUpload) {
    AsyncsshPeer stopping({"--stop-after-bytes", "300000"});
    stopping.trust();
    const Outcome o = runUpload(uploaderFor(stopping), file(1000000), "stopped.bin");
    EXPECT_TRUE(o.error.startsWith("Exception: SFTP upload failed: Exception: Writing to \"stopped.bin\" failed: "))
        << o.error.toStdString();
    ASSERT_FALSE(o.events.isEmpty());
    EXPECT_LT(o.events.last().sent, 1000000);
}

// sshd's session processes stop (SIGSTOP) after the first block: the server reads nothing more
// and answers nothing. The upload ends with a sentence at the stall limit, or at once on dispose.
TEST_F(SshdFaults, AServerThatStopsAnsweringEndsTheUpload) {
    SshdPeer& peer = SshdPeer::shared();
    peer.trust();
    const QString local = file(16 * kMiB);
    const QString stalled = "Exception: SFTP upload failed: Exception: The SFTP server stopped answering — nothing was "
                            "transferred for 2 seconds";
    const QString closed = "Exception: SFTP upload failed: Exception: The SFTP connection was closed before the "
                           "transfer finished";
    for (const bool dispose : {false, true}) {
        SCOPED_TRACE(dispose ? "dispose" : "stall limit");
        // The configuration is built from the peer's credentials as usual, then only the stall
        // limit is shortened, to the 2 seconds named in the expected sentence.
        SftpUploader::Config config = SftpUploader::fromCredentials(peer.credentials())->config();
        config.stallLimit = std::chrono::seconds(2);
        auto uploader = std::make_shared<SftpUploader>(config);
        QList<int> stopped;
        QElapsedTimer sinceStop;
        QString error;
        try {
            runTask(uploader->upload(local, dispose ? "disposed.bin" : "stalled.bin").drain([&](const UploadProgress&) {
                        if (!stopped.isEmpty()) return;
                        stopped = peer.sessionProcesses();
                        // A stopped process keeps its connection open, so the client meets silence
                        // and not a disconnect.
                        for (const int pid : stopped) ::kill(pid, SIGSTOP);
                        sinceStop.start();
                        // The timer's lambda holds its own reference to the uploader. At 500 ms it
                        // fires well before the 2 second limit, so the two endings cannot be
                        // confused.
                        if (dispose) QTimer::singleShot(500, [uploader] { uploader->dispose(); });
                    }),
                    30000);
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        // Read before the cleanup below so that its time does not count. It is -1 if no progress
        // event came, a case the check on stopped catches.
        const qint64 took = sinceStop.isValid() ? sinceStop.elapsed() : -1;
        runTask(uploader->dispose());
        // SIGKILL ends even a stopped process, while SIGTERM would stay pending until it was
        // continued.
        for (const int pid : stopped) ::kill(pid, SIGKILL);
        ASSERT_FALSE(stopped.isEmpty());
        EXPECT_EQ(error, dispose ? closed : stalled);
        // The dispose case allows one second beyond its 500 ms timer; the stall case must fall
        // between 2 and 6 seconds.
        EXPECT_LT(took, dispose ? 1500 : 6000);
        if (!dispose) EXPECT_GE(took, 2000);
    }
}

TEST_F(AsyncsshFaults, DifferentRemoteSizeFailsTheCheck) {
    // The stored bytes are not at issue here: the server reports one byte too many, and the upload
    // must fail on that report alone.
    AsyncsshPeer lying({"--misreport-size"});
    lying.trust();
    const Outcome o = runUpload(uploaderFor(lying), file(200000), "lying.bin");
    EXPECT_EQ(o.error, "Exception: SFTP upload failed: Exception: SFTP upload integrity check failed — expected 200000 "
                       "bytes but remote file is 200001 bytes. Re-upload the file");
}

// 300 MiB, hashed where the server stored it (label slow).
TEST_F(SshdFaults, LargeFile) {
    if (qEnvironmentVariableIsEmpty("FENWA_SFTP_LARGE")) GTEST_SKIP() << "set FENWA_SFTP_LARGE (the slow entry does)";
    SshdPeer& peer = SshdPeer::shared();
    peer.trust();
    const qint64 size = 300 * kMiB;
    const QString local = file(size);
    const Outcome o = runUpload(uploaderFor(peer), local, "large/300.bin");
    ASSERT_EQ(o.error, "");
    // 314572800 bytes in blocks of 65536 make 4800 events, plus the closing one: 4801.
    EXPECT_EQ(o.events.size(), size / kSftpBlockSize + 1);
    EXPECT_EQ(o.events.last(), (UploadProgress{size, size}));
    expectStored(peer, local, "large/300.bin");
    // The shared server's folder outlives this row, so the 300 MiB are removed by hand.
    QFile::remove(peer.local("large/300.bin"));
}
