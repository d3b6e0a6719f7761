// The SFTP uploader's own rules, and its failures against loopback sockets that misbehave.
#include "app_data_home.h"
#include "await.h"
#include "print_qstring.h"
#include "cloud/providers/sftp/sftp_uploader.h"
#include "peer_process.h"
#include "test_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

// Changes one environment variable for the life of the object and then puts the old state back. A
// missing value removes the variable, while an empty one sets it to empty, a difference the HOME
// cases depend on. qgetenv returns an empty array for both states, hence the separate wasSet_.
// Both are read in the initialiser list, before the body changes anything.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name), previous_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (wasSet_) qputenv(name_, previous_);
        else qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    QByteArray previous_;
    bool wasSet_;
};

// Returns the error text of what f throws, or an empty string if it throws nothing. A comparison
// with an expected failure therefore also fails when the call unexpectedly succeeds.
QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return {};
}

QString uploadError(const std::shared_ptr<SftpUploader>& uploader, const QString& local, const QString& remote) {
    // drain() turns the upload into a single task that runTask can run to its end, so an error at
    // any point of the transfer comes out here.
    return failureOf([&] { runTask(uploader->upload(local, remote).drain()); });
}

QString testError(const std::shared_ptr<SftpUploader>& uploader) {
    return failureOf([&] { runTask(uploader->testConnection()); });
}

}  // namespace

// HOME decides whenever it is set, even to nothing; USERPROFILE counts only when HOME is not set
// at all. Only "~" alone or before a forward slash is expanded, so "~bob/..." and "~\..." come
// back unchanged and raise no error even when neither variable is set.
TEST(SftpKeyPath, ExpandsOnlyATildeOfItsOwn) {
    struct Case {
        std::optional<QByteArray> home, userProfile;
        QString path, expanded;
    };
    const QString noHome = QStringLiteral(
        "Exception: SFTP: Cannot expand \"~\" in private key path — HOME environment variable is not set. Use an "
        "absolute path instead (e.g. /home/user/.ssh/id_rsa)");
    const Case cases[] = {
        {"/home/ann", std::nullopt, "~/.ssh/id_rsa", "/home/ann/.ssh/id_rsa"},
        {"/home/ann", std::nullopt, "~", "/home/ann"},
        {std::nullopt, "C:/Users/ann", "~/.ssh/id_rsa", "C:/Users/ann/.ssh/id_rsa"},
        {"", "C:/Users/ann", "~/.ssh/id_rsa", noHome},  // an empty HOME is not replaced
        {std::nullopt, std::nullopt, "~/.ssh/id_rsa", noHome},
        {std::nullopt, std::nullopt, "~bob/.ssh/id_rsa", "~bob/.ssh/id_rsa"},
        {std::nullopt, std::nullopt, "~\\.ssh\\id_rsa", "~\\.ssh\\id_rsa"},
        {"/home/ann", std::nullopt, "/keys/~/id", "/keys/~/id"},
    };
    for (const Case& c : cases) {
        // Both variables are set or removed for each row, so the values of the machine running the
        // tests cannot reach a case. They are restored at the end of each pass.
        const ScopedEnv home("HOME", c.home), profile("USERPROFILE", c.userProfile);
        QString got;
        // The path and the error text go into the same string, which lets a row of the table
        // expect either.
        try {
            got = expandKeyPath(c.path);
        } catch (const std::exception& e) {
            got = errorText(e);
        }
        EXPECT_EQ(got, c.expanded) << c.path.toStdString();
    }
}

TEST(SftpCredentials, ChecksHostUserAndALoginInThatOrder) {
    struct Case {
        CredentialMap creds;
        QString failure;
    };
    // Each row fails at the first check it does not meet: the first lacks host, user and login,
    // yet only the host is named. Values of blanks count as missing, and a missing login is
    // reported with the "Invalid argument(s)" prefix in place of "Exception".
    const Case cases[] = {
        {{{"host", "   "}}, "Exception: SFTP: Host is required"},
        {{{"username", "ann"}, {"password", "x"}}, "Exception: SFTP: Host is required"},
        {{{"host", "h"}, {"username", " "}, {"password", "x"}}, "Exception: SFTP: Username is required"},
        {{{"host", "h"}, {"username", "ann"}, {"password", "  "}},
         "Invalid argument(s): Provide either a password or a private key path"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { SftpUploader::fromCredentials(c.creds); }), c.failure);
}

TEST(SftpCredentials, ReadsPortPasswordAndKeyPath) {
    struct Case {
        QString port;
        int expected;
    };
    // Blanks around a number are dropped, and text that is empty or no number falls back to 22
    // rather than failing.
    for (const Case& c : {Case{"2222", 2222}, Case{" 2222 ", 2222}, Case{"", 22}, Case{"ssh", 22}}) {
        // The password of blanks becomes no password, which is accepted here because a key path is
        // given. That path is trimmed but keeps its "~", so expanding it is not part of reading
        // the credentials.
        const auto u = SftpUploader::fromCredentials({{"host", " h "}, {"username", " ann "}, {"port", c.port},
                                                      {"password", "   "}, {"privateKeyPath", " ~/.ssh/id "}});
        EXPECT_EQ(u->config().port, c.expected) << c.port.toStdString();
        EXPECT_EQ(u->config().host, "h");
        EXPECT_EQ(u->config().username, "ann");
        EXPECT_FALSE(u->config().password.has_value());
        EXPECT_EQ(u->config().privateKeyPath, std::optional<QString>("~/.ssh/id"));
    }
    // Trimming applies to the password too, so one that really begins or ends with a blank cannot
    // be given this way.
    const auto withPassword = SftpUploader::fromCredentials({{"host", "h"}, {"username", "u"}, {"password", " pw "}});
    EXPECT_EQ(withPassword->config().password, std::optional<QString>("pw"));
    EXPECT_FALSE(withPassword->config().privateKeyPath.has_value());
}

TEST(SftpRemotePath, FoldersAreMadeOutermostFirst) {
    struct Case {
        QString remote;
        QStringList folders;
    };
    // What follows the last slash is the file name and is not a folder to make. SFTP creates one
    // level per request, so a parent has to come before its child. In "a//b/" the folder part is
    // "a//b"; the empty piece between the slashes is dropped, which leaves "a" and "a/b". A file
    // directly under "/" needs no folder.
    const Case cases[] = {
        {"backups/2025/data.zl", {"backups", "backups/2025"}},
        {"/srv/in/data.zl", {"/srv", "/srv/in"}},
        {"data.zl", {}},
        {"/data.zl", {}},
        {"a//b/", {"a", "a/b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sftpFolderChain(sftpRemoteFolder(c.remote)), c.folders) << c.remote.toStdString();
}

// Builds uploaders from a Config directly, without fromCredentials, because the timeouts have to
// be short: the tests that wait for one would otherwise take as long as the normal limits. The
// data home of its own keeps the known-hosts file of the real user out of the tests.
class SftpLocalFailures : public ::testing::Test {
protected:
    std::shared_ptr<SftpUploader> uploader(int port) {
        SftpUploader::Config cfg;
        cfg.host = QStringLiteral("127.0.0.1");
        cfg.port = port;
        cfg.username = QStringLiteral("ann");
        cfg.password = QStringLiteral("pw");
        cfg.connectTimeout = std::chrono::milliseconds(700);
        cfg.authTimeout = std::chrono::milliseconds(700);
        return std::make_shared<SftpUploader>(cfg);
    }
    QString file() {
        const QString path = dir.filePath("f.bin");
        writeAll(path, "data");
        return path;
    }
    AppDataHome home;
    QTemporaryDir dir;
};

TEST_F(SftpLocalFailures, RefusedConnectionPassesTheSystemsWords) {
    // Nothing listens on this port, so the kernel refuses the connection at once and no timeout is
    // involved.
    const int port = freePort();
    const QString expected = QStringLiteral("Exception: Cannot connect to 127.0.0.1:%1: Connection refused").arg(port);
    EXPECT_EQ(testError(uploader(port)), expected);
    EXPECT_EQ(uploadError(uploader(port), file(), "x.bin"), "Exception: SFTP upload failed: " + expected);
}

TEST_F(SftpLocalFailures, UnknownHostName) {
    // Serves only as a source of a filled-in Config; no connection is made to port 22.
    auto u = uploader(22);
    SftpUploader::Config cfg = u->config();
    // The .invalid domain is reserved and never resolves. The words after the colon come from the
    // system's resolver, so only the start of the message is compared.
    cfg.host = QStringLiteral("no-such-host.invalid");
    const QString error = testError(std::make_shared<SftpUploader>(cfg));
    EXPECT_TRUE(error.startsWith("Exception: Cannot resolve host \"no-such-host.invalid\": ")) << error.toStdString();
}

TEST_F(SftpLocalFailures, ConnectionNotOpenInTime) {
    // A listener whose queue is full: the kernel drops further SYNs, so connecting hangs.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // The socket was bound to port 0, which lets the kernel choose; getsockname then gives the
    // port it chose.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    QTcpSocket filler;  // takes the one place in the queue
    filler.connectToHost(QHostAddress::LocalHost, quint16(port));
    // The filler has to be connected before the uploader tries, or the uploader could take the
    // free place itself. It also has to stay in scope until both attempts are over.
    ASSERT_TRUE(filler.waitForConnected(5000));
    const QString expected = QStringLiteral("Exception: Connection to 127.0.0.1:%1 timed out — check the host and port").arg(port);
    EXPECT_EQ(testError(uploader(port)), expected);
    EXPECT_EQ(uploadError(uploader(port), file(), "x.bin"), "Exception: SFTP upload failed: " + expected);
    ::close(listener);
}

// The kernel completes the TCP connection although the server never accepts it, so the connect
// step succeeds and it is authTimeout that runs out. The text shows the nesting: the timeout sits
// inside the login failure, and an upload puts its own prefix before both.
TEST_F(SftpLocalFailures, ServerThatNeverSpeaksTimesOutTheLogin) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString expected = QStringLiteral(
        "Exception: SFTP authentication failed — check the username and password/key. Error: Exception: SSH "
        "authentication timed out — check credentials and server config");
    EXPECT_EQ(testError(uploader(silent.serverPort())), expected);
    EXPECT_EQ(uploadError(uploader(silent.serverPort()), file(), "x.bin"), "Exception: SFTP upload failed: " + expected);
}

TEST_F(SftpLocalFailures, MissingKeyFilePassesUnwrapped) {
    QTcpServer listener;  // a login would time out here
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    SftpUploader::Config cfg = uploader(listener.serverPort())->config();
    // With the password gone, the key file is the only login left, so its absence cannot be
    // covered up by a password attempt.
    cfg.password.reset();
    cfg.privateKeyPath = dir.filePath("missing_key");
    const QString error = testError(std::make_shared<SftpUploader>(cfg));
    // The message has to begin with the file error itself, without the "SFTP authentication
    // failed" prefix that the login timeout above gets. The reason after the colon is left open.
    EXPECT_TRUE(error.startsWith("Exception: Cannot read private key \"" + dir.filePath("missing_key") + "\": "))
        << error.toStdString();
}
