/*
 * Logs in to an SFTP server through libssh and uploads files over that login. Constructing a
 * connection opens the TCP socket, runs the SSH handshake, checks the host key and only then
 * authenticates; openSftp must follow before folders are made or files sent. Until login is done
 * the session is non-blocking and deadlines bound the waits; afterwards calls block, and a watcher
 * thread shuts the socket down when nothing moves for too long. The cancel object is shared with
 * other threads and holds its own duplicate of the socket, so a cancel or a stall can wake a
 * blocked call. Code that sees a call fail asks check() first, so that the real reason is reported
 * instead of the library's error.
 */
#include "cloud/providers/sftp/sftp_connection.h"

#include "cloud/providers/sftp/known_hosts.h"

#include <QFile>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fenwa {

namespace {

using Clock = std::chrono::steady_clock;

QString hostPort(const QString& host, int port) { return host + QLatin1Char(':') + QString::number(port); }

QString osError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Milliseconds left until the deadline, at most 100 so cancellation is seen promptly.
int slice(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // With 250 ms left this gives 100, with 40 left 40, and past the deadline 0, which makes poll
    // return at once rather than wait forever as a negative value would.
    return int(std::clamp<long long>(left, 0, 100));
}

// Refuses the passphrase libssh asks for; the profile holds none.
int refusePassphrase(const char*, char*, size_t, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    // The failure code makes the import fail, and the flag set above lets readPrivateKey tell a
    // protected key from an unreadable one.
    return -1;
}

// Frees the key on every way out of the scope, exceptions included. A null key, as when the
// profile names no key file, is accepted by ssh_key_free.
struct KeyGuard {
    ssh_key key = nullptr;
    ~KeyGuard() { ssh_key_free(key); }
};

// Reads and parses a private key without a passphrase; the key text is overwritten with NULs right
// after parsing, whether parsing worked or not.
ssh_key readPrivateKey(const QString& path) {
    QFile file(path);
    // Unbuffered, so that QFile keeps no second copy of the key text that the wipe below would not
    // reach.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Exception(QStringLiteral("Cannot read private key \"%1\": %2").arg(path, file.errorString()));
    QByteArray text = file.readAll();
    file.close();
    ssh_key key = nullptr;
    bool asked = false;
    const int rc = ssh_pki_import_privkey_base64(text.constData(), nullptr, refusePassphrase, &asked, &key);
    // A plain memset on a buffer that is about to die may be optimised away; explicit_bzero may
    // not.
    explicit_bzero(text.data(), size_t(text.size()));
    if (rc != SSH_OK || !key) {
        if (asked)
            throw Exception(QStringLiteral("Private key \"%1\" is protected by a passphrase, which is not supported — "
                                           "use a key without a passphrase")
                                .arg(path));
        throw Exception(QStringLiteral("Cannot parse private key \"%1\" — it is not a supported private key").arg(path));
    }
    return key;
}

QString authFailure(const QString& cause) {
    return QStringLiteral("SFTP authentication failed — check the username and password/key. Error: ") + cause;
}

}  // namespace

UnknownHostKeyError::UnknownHostKeyError(HostKeyCandidate candidate)
    : Exception(unknownHostKeyMessage(candidate)), candidate_(std::move(candidate)) {}

ChangedHostKeyError::ChangedHostKeyError(HostKeyCandidate candidate)
    : Exception(changedHostKeyMessage(candidate.host, candidate.port, candidate.fingerprint)),
      candidate_(std::move(candidate)) {}

// The watcher uses the mutex and the socket duplicate, so the thread has to end before either
// goes.
SftpCancel::~SftpCancel() {
    unwatch();
    detach();
}

void SftpCancel::cancel() {
    // The flag is set before the lock is taken. A socket attached later is then shut down by
    // attach(), and one attached already is shut down here, so no order of the two calls leaves a
    // live connection.
    cancelled_ = true;
    const std::lock_guard lock(mutex_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void SftpCancel::check() const {
    // A stall is reported ahead of a cancel because its text says more. The limit is printed in
    // seconds, so 1500 ms reads as 1.5.
    if (stalled_)
        throw Exception(QStringLiteral("The SFTP server stopped answering — nothing was transferred for %1 seconds")
                            .arg(QString::number(double(limit_.count()) / 1000.0)));
    if (cancelled_) throw Exception(QStringLiteral("The SFTP connection was closed before the transfer finished"));
}

void SftpCancel::watch(std::chrono::milliseconds limit) {
    const std::lock_guard lock(mutex_);
    // A limit of zero or less means no watching, and a second call while watching changes nothing.
    if (watching_ || limit.count() <= 0) return;
    watching_ = true;
    limit_ = limit;
    // The clock starts now, so time spent before watching does not count as a stall.
    lastMove_ = Clock::now();
    watcher_ = std::thread([this] { watchLoop(); });
}

void SftpCancel::moved() {
    const std::lock_guard lock(mutex_);
    lastMove_ = Clock::now();
}

// The flag changes under the lock, but the lock is released before the join: the loop needs the
// mutex to wake up and would otherwise never finish. Calling this again is harmless, since a
// joined thread is no longer joinable, and the id test keeps the watcher from joining itself.
void SftpCancel::unwatch() {
    {
        const std::lock_guard lock(mutex_);
        watching_ = false;
    }
    wake_.notify_all();
    if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
}

void SftpCancel::watchLoop() {
    std::unique_lock lock(mutex_);
    // Queue sizes are never negative, so the first look at a socket always counts as movement.
    int lastOut = -1, lastIn = -1;
    while (watching_) {
        // The wait gives up the mutex, which lets moved(), cancel() and detach() in between looks.
        // An early wake-up only means one extra look.
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (!watching_) break;
        if (socket_ >= 0) {
            // Bytes leaving the send queue or arriving in the receive queue are movement too.
            int out = 0, in = 0;
            ::ioctl(socket_, SIOCOUTQ, &out);
            ::ioctl(socket_, SIOCINQ, &in);
            if (out != lastOut || in != lastIn) {
                lastOut = out;
                lastIn = in;
                lastMove_ = Clock::now();
            }
        }
        // The test runs about four times a second, so with a limit of 30 s a silent connection is
        // cut roughly 30 to 30.25 s after the last movement.
        if (Clock::now() - lastMove_ >= limit_) {
            // Set before the shutdown, so the thread whose blocked call then fails finds the stall
            // in check().
            stalled_ = true;
            if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
            break;
        }
    }
}

void SftpCancel::attach(int socket) {
    const std::lock_guard lock(mutex_);
    // A duplicate refers to the same connection, so shutting it down also ends calls on the
    // original descriptor. Owning it means that a number closed elsewhere and reused for another
    // file is never touched. Any earlier duplicate must be detached first, because it is
    // overwritten here.
    socket_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (cancelled_ && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void SftpCancel::detach() {
    const std::lock_guard lock(mutex_);
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

SftpConnection::SftpConnection(const SftpLogin& login, std::shared_ptr<SftpCancel> cancel)
    : login_(login), cancel_(std::move(cancel)) {
    try {
        connectSocket();
        startSession();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever was
        // already opened is released here.
        close();
        throw;
    }
}

SftpConnection::~SftpConnection() { close(); }

// Releases from the inside out: SFTP channel, session, socket, then the watcher and its duplicate.
// Each handle is cleared after release, so the destructor may call this again after the
// constructor's own cleanup.
void SftpConnection::close() {
    // Still watched: closing talks to the server too.
    if (sftp_) sftp_free(sftp_);
    sftp_ = nullptr;
    if (session_) {
        if (sessionOwnsSocket_) ssh_disconnect(session_);
        ssh_free(session_);
    }
    session_ = nullptr;
    // Until startSession hands the socket to libssh it belongs to this class; after that, closing
    // it here too could hit a descriptor number already given to something else.
    if (!sessionOwnsSocket_ && socket_ >= 0) ::close(socket_);
    socket_ = -1;
    cancel_->unwatch();
    cancel_->detach();
}

QString SftpConnection::lastError() const {
    const char* text = session_ ? ssh_get_error(session_) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("the connection was closed");
}

void SftpConnection::connectSocket() {
    const QString where = hostPort(login_.host, login_.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = login_.host.toUtf8();
    const QByteArray port = QByteArray::number(login_.port);
    if (const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); rc != 0)
        throw Exception(QStringLiteral("Cannot resolve host \"%1\": %2").arg(login_.host, QString::fromLocal8Bit(gai_strerror(rc))));
    // One deadline covers all addresses, and name resolution comes before it. With 10 s allowed, a
    // first address that fails after 4 s leaves 6 s for the rest.
    const auto deadline = Clock::now() + login_.connectTimeout;
    QString failure;
    bool timedOut = false;
    for (addrinfo* a = found; a && socket_ < 0 && !timedOut; a = a->ai_next) {
        // Non-blocking, so that connect returns at once with EINPROGRESS and the loop below can
        // watch for cancellation and the deadline.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failure = osError(errno);
            continue;
        }
        // Attached before connecting, so a cancel from another thread already reaches this
        // attempt.
        cancel_->attach(fd);
        int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            for (;;) {
                if (cancel_->cancelled()) break;
                if (Clock::now() >= deadline) {
                    timedOut = true;
                    break;
                }
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, slice(deadline)) > 0) {
                    // A ready socket only says that the attempt has ended; SO_ERROR tells how,
                    // with 0 for connected and otherwise the errno of the failure.
                    socklen_t len = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                    break;
                }
            }
        }
        if (error == 0 && !timedOut && !cancel_->cancelled()) {
            // Each block waits for its answer: without this, Nagle and delayed ACKs cost 40 ms a block.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            socket_ = fd;
            break;
        }
        // The duplicate goes before the next address is tried, since attach() would overwrite it
        // and leak the descriptor.
        cancel_->detach();
        ::close(fd);
        // EINPROGRESS here means the wait was cut short by a cancel or the deadline, which is no
        // reason to report. Otherwise the last failing address supplies the message.
        if (error != 0 && error != EINPROGRESS) failure = osError(error);
    }
    ::freeaddrinfo(found);
    // The address list is already freed, so the throws from here on leak nothing. A cancel
    // outranks the timeout, and the timeout outranks a connect error.
    cancel_->check();
    if (timedOut) throw Exception(QStringLiteral("Connection to %1 timed out — check the host and port").arg(where));
    if (socket_ < 0) throw Exception(QStringLiteral("Cannot connect to %1: %2").arg(where, failure));
}

// Repeats a non-blocking libssh call until it returns something other than `again`, waiting on the
// socket between tries. The caller passes the right "try again" code, since connecting uses
// SSH_AGAIN and authentication SSH_AUTH_AGAIN. A result that arrives is returned even if the
// deadline has just passed.
int SftpConnection::pump(const std::function<int()>& call, int again, Clock::time_point deadline) {
    for (;;) {
        const int rc = call();
        if (rc != again) return rc;
        cancel_->check();
        if (Clock::now() >= deadline)
            throw Exception(QStringLiteral("SSH authentication timed out — check credentials and server config"));
        pollfd p{socket_, POLLIN, 0};
        // Writability is awaited only while libssh has bytes to send. An idle socket is nearly
        // always writable, so asking every time would turn the wait into a busy loop.
        if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) p.events |= POLLOUT;
        ::poll(&p, 1, slice(deadline));
    }
}

void SftpConnection::startSession() {
    ssh_key key = nullptr;
    if (login_.privateKeyPath) key = readPrivateKey(*login_.privateKeyPath);
    // Holds the key until authentication is over, as authenticateWith only borrows it.
    const KeyGuard keyGuard{key};

    session_ = ssh_new();
    if (!session_) throw Exception(QStringLiteral("Cannot start an SSH session"));
    const QByteArray host = login_.host.toUtf8();
    const QByteArray user = login_.username.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(login_.knownHostsFile);
    const unsigned int port = unsigned(login_.port);
    const bool processConfig = false;
    // libssh's own bound of its waits; the stall watch below is the one that holds.
    const long requestTimeout = long(std::chrono::duration_cast<std::chrono::seconds>(kSftpStallLimit).count());
    // No ~/.ssh/config, no agent, no default identities, no other known-hosts file: only what the
    // profile names. An option that does not take would leave libssh's default in place.
    const auto set = [this](ssh_options_e option, const void* value) {
        if (ssh_options_set(session_, option, value) != SSH_OK)
            throw Exception(QStringLiteral("Cannot set up the SSH session: ") + lastError());
    };
    set(SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    set(SSH_OPTIONS_HOST, host.constData());
    set(SSH_OPTIONS_PORT, &port);
    set(SSH_OPTIONS_USER, user.constData());
    set(SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.constData());
    set(SSH_OPTIONS_TIMEOUT, &requestTimeout);
    set(SSH_OPTIONS_FD, &socket_);
    // Non-blocking mode is what makes the calls return "again" to pump instead of waiting inside
    // the library.
    ssh_set_blocking(session_, 0);

    // The handshake and the authentication share this one allowance.
    const auto deadline = Clock::now() + login_.authTimeout;
    try {
        // Set before the first attempt, so that close() leaves the descriptor to the session even
        // when the handshake fails.
        sessionOwnsSocket_ = true;
        const int rc = pump([this] { return ssh_connect(session_); }, SSH_AGAIN, deadline);
        if (rc != SSH_OK) throw Exception(lastError());
    } catch (const Exception& e) {
        cancel_->check();
        throw Exception(authFailure(e.toString()));
    }
    // Stands before authentication so that no password goes to a server whose key is not trusted,
    // and outside both try blocks because their handlers would turn the typed host-key errors into
    // plain authentication failures and lose the candidate.
    checkHostKey();
    try {
        authenticateWith(key, deadline);
    } catch (const Exception& e) {
        cancel_->check();
        throw Exception(authFailure(e.toString()));
    }
    // Blocking from here on: every call waits on the socket, which a stall shuts down.
    ssh_set_blocking(session_, 1);
    // Started only now, since the deadlines cover the steps before. It keeps running through
    // uploads until close() stops it.
    cancel_->watch(login_.stallLimit);
}

void SftpConnection::checkHostKey() {
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session_, &serverKey) != SSH_OK)
        throw Exception(QStringLiteral("The SFTP server sent no host key"));
    const KeyGuard keyGuard{serverKey};
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    QString fingerprint;
    // If hashing fails the fingerprint stays empty, but the comparison below still runs, as it
    // does not depend on it.
    if (ssh_get_publickey_hash(serverKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == SSH_OK) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        fingerprint = QString::fromLatin1(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    // Built on demand, because a key that is already trusted needs no candidate. If the export
    // fails, knownHostsLine stays empty.
    const auto candidate = [&] {
        HostKeyCandidate c{login_.host, login_.port, QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(serverKey))),
                           fingerprint, {}, {}};
        char* entry = nullptr;
        if (ssh_session_export_known_hosts_entry(session_, &entry) == SSH_OK) {
            c.knownHostsLine = QByteArray(entry).trimmed();
            ssh_string_free_char(entry);
        }
        return c;
    };
    switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    // OTHER means that the file holds a key of a different type for this server. It is treated
    // like a changed key, so that a new key type cannot pass for a first visit.
    case SSH_KNOWN_HOSTS_OTHER: {
        HostKeyCandidate changed = candidate();
        changed.previousFingerprints = knownHostFingerprints(login_.knownHostsFile, login_.host, login_.port);
        throw ChangedHostKeyError(std::move(changed));
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    // NOT_FOUND means there is no known-hosts file yet, so the server is simply unknown.
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        throw UnknownHostKeyError(candidate());
    case SSH_KNOWN_HOSTS_ERROR:
        // An error during the check falls through to the throw below, so a key that could not be
        // compared is refused.
        break;
    }
    throw Exception(QStringLiteral("Cannot check the SFTP server's host key against %1: %2").arg(login_.knownHostsFile, lastError()));
}

void SftpConnection::authenticateWith(ssh_key key, Clock::time_point deadline) {
    // The "none" request comes first because the server's answer to it carries the list of methods
    // that ssh_userauth_list returns. A server that needs no credentials accepts right here.
    int rc = pump([this] { return ssh_userauth_none(session_, nullptr); }, SSH_AUTH_AGAIN, deadline);
    if (rc == SSH_AUTH_SUCCESS) return;
    if (rc == SSH_AUTH_ERROR) throw Exception(lastError());
    const int offered = ssh_userauth_list(session_, nullptr);
    QStringList tried;
    // A key the server rejects is not final: control goes on to the password if the profile has
    // one. Only SSH_AUTH_ERROR, a failure of the exchange itself, ends the attempt.
    if (key && (offered & SSH_AUTH_METHOD_PUBLICKEY)) {
        tried << QStringLiteral("publickey");
        rc = pump([this, key] { return ssh_userauth_publickey(session_, nullptr, key); }, SSH_AUTH_AGAIN, deadline);
        if (rc == SSH_AUTH_SUCCESS) return;
        if (rc == SSH_AUTH_ERROR) throw Exception(lastError());
    }
    if (login_.password && (offered & SSH_AUTH_METHOD_PASSWORD)) {
        tried << QStringLiteral("password");
        QByteArray password = login_.password->toUtf8();
        rc = pump([this, &password] { return ssh_userauth_password(session_, nullptr, password.constData()); },
                  SSH_AUTH_AGAIN, deadline);
        explicit_bzero(password.data(), size_t(password.size()));
        if (rc == SSH_AUTH_SUCCESS) return;
        if (rc == SSH_AUTH_ERROR) throw Exception(lastError());
    } else if (login_.password && (offered & SSH_AUTH_METHOD_INTERACTIVE)) {
        // Keyboard-interactive: the password answers every hidden prompt.
        tried << QStringLiteral("keyboard-interactive");
        QByteArray password = login_.password->toUtf8();
        // Servers may ask in several rounds, each announced by SSH_AUTH_INFO. The bound of 8 stops
        // one that keeps asking; the result is then still SSH_AUTH_INFO and ends as "Permission
        // denied".
        for (int round = 0; round < 8; ++round) {
            rc = pump([this] { return ssh_userauth_kbdint(session_, nullptr, nullptr); }, SSH_AUTH_AGAIN, deadline);
            if (rc != SSH_AUTH_INFO) break;
            const int prompts = ssh_userauth_kbdint_getnprompts(session_);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                ssh_userauth_kbdint_getprompt(session_, unsigned(i), &echo);
                // A nonzero echo marks a prompt whose answer may be shown, such as a user name, so
                // the password is withheld and an empty answer sent.
                ssh_userauth_kbdint_setanswer(session_, unsigned(i), echo ? "" : password.constData());
            }
        }
        explicit_bzero(password.data(), size_t(password.size()));
        if (rc == SSH_AUTH_SUCCESS) return;
        if (rc == SSH_AUTH_ERROR) throw Exception(lastError());
    }
    // Nothing was tried when the offered methods match none of the profile's credentials. After a
    // refused key and password the text reads "Permission denied (publickey,password)".
    if (tried.isEmpty()) tried << QStringLiteral("none");
    throw Exception(QStringLiteral("Permission denied (%1)").arg(tried.join(QLatin1Char(','))));
}

void SftpConnection::openSftp() {
    // Kept in the member before sftp_init runs, so close() frees it even if the start fails.
    sftp_ = sftp_new(session_);
    if (!sftp_) throw Exception(QStringLiteral("Cannot open the SFTP channel: ") + lastError());
    if (sftp_init(sftp_) != SSH_OK) {
        cancel_->check();
        throw Exception(QStringLiteral("Cannot start SFTP on the server: ") + lastError());
    }
}

void SftpConnection::sftpMakeDirs(const QString& folder) {
    for (const QString& path : sftpFolderChain(folder)) {
        cancel_->check();
        // The result is not examined, because a folder that already exists also reports failure.
        // One that is really absent shows up when upload() opens the file in it.
        sftp_mkdir(sftp_, path.toUtf8().constData(), 0755);
        cancel_->moved();
    }
}

// Sends exactly `size` bytes, the length the caller expects: bytes appended to the local file
// meanwhile are ignored, and a file that shrank is an error. An existing remote file is emptied on
// opening, so a failed upload leaves a partial file there.
void SftpConnection::upload(const QString& localPath, const QString& remotePath, qint64 size,
                            const std::function<void(qint64)>& sent) {
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read file \"%1\": %2").arg(localPath, local.errorString()));
    const QByteArray remote = remotePath.toUtf8();
    sftp_file file = sftp_open(sftp_, remote.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file) {
        cancel_->check();
        throw Exception(QStringLiteral("Cannot open remote file \"%1\": %2").arg(remotePath, lastError()));
    }
    std::vector<char> block(kSftpBlockSize);
    qint64 done = 0;
    try {
        while (done < size) {
            cancel_->check();
            // The last read is cut to what remains: with a block of 1000 and a size of 2500, the
            // reads ask for 1000, 1000 and 500.
            const qint64 n = local.read(block.data(), qMin<qint64>(kSftpBlockSize, size - done));
            if (n < 0) throw Exception(QStringLiteral("Cannot read file \"%1\": %2").arg(localPath, local.errorString()));
            if (n == 0) throw Exception(QStringLiteral("File \"%1\" became shorter while it was uploaded").arg(localPath));
            // One call may take only part of the block, so the rest is offered again from where it
            // stopped. Each accepted part restarts the stall clock.
            for (qint64 written = 0; written < n;) {
                const ssize_t w = sftp_write(file, block.data() + written, size_t(n - written));
                if (w <= 0) {
                    cancel_->check();
                    throw Exception(QStringLiteral("Writing to \"%1\" failed: %2").arg(remotePath, lastError()));
                }
                written += w;
                cancel_->moved();
            }
            done += n;
            // Reports the running total after each whole block, not the block's own length; an
            // empty file produces no report.
            sent(done);
        }
    } catch (...) {
        // Also reached when the progress callback throws. The result of closing is ignored so that
        // the first error is the one passed on.
        sftp_close(file);
        throw;
    }
    // The server can report a failed write as late as the close, so its result decides too.
    if (sftp_close(file) != SSH_OK) {
        cancel_->check();
        throw Exception(QStringLiteral("Closing \"%1\" failed: %2").arg(remotePath, lastError()));
    }
    // Size check; only a differing reported size fails.
    if (sftp_attributes attributes = sftp_stat(sftp_, remote.constData())) {
        // A server may leave the size out, and the field means something only when the flag is
        // set. Both are copied before the attributes are freed.
        const bool hasSize = attributes->flags & SSH_FILEXFER_ATTR_SIZE;
        const qint64 remoteSize = qint64(attributes->size);
        sftp_attributes_free(attributes);
        if (hasSize && remoteSize != size)
            throw Exception(QStringLiteral("SFTP upload integrity check failed — expected %1 bytes but remote file is %2 bytes. "
                                           "Re-upload the file")
                                .arg(size)
                                .arg(remoteSize));
    }
}

QString sftpRemoteFolder(const QString& remotePath) {
    const qsizetype slash = remotePath.lastIndexOf(QLatin1Char('/'));
    // "/a/b.txt" gives "/a", while "b.txt" and "/b.txt" both give an empty folder, for which
    // sftpFolderChain returns no paths and nothing is created.
    return slash < 0 ? QString() : remotePath.left(slash);
}

// Lists parents before children, because mkdir creates one level at a time: "/a//b/" gives "/a"
// and "/a/b", and "a/b" gives "a" and "a/b".
QStringList sftpFolderChain(const QString& folder) {
    const bool absolute = folder.startsWith(QLatin1Char('/'));
    QStringList chain;
    QString path;
    for (const QString& piece : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = path.isEmpty() ? (absolute ? QStringLiteral("/") + piece : piece) : path + QLatin1Char('/') + piece;
        chain << path;
    }
    return chain;
}

void probeSftpLogin(const SftpLogin& login, std::shared_ptr<SftpCancel> cancel) {
    // The constructor performs the whole login and the destructor ends it at once, so a return
    // without an exception means that the host key and the credentials were accepted. The SFTP
    // channel itself is not opened.
    const SftpConnection connection(login, std::move(cancel));
}

}  // namespace fenwa
