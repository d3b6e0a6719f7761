/*
 * Runs SFTP uploads and connection tests as coroutines over blocking libssh work. Each attempt
 * gets a cancel handle and a pool thread; an upload's worker reports through a mutex-guarded relay
 * that the coroutine drains until the end mark arrives, while a test's worker returns a key to ask
 * about or nothing. Handles are listed weakly twice, per uploader and per process, so disposal
 * stops one uploader's connections and application exit stops them all. Both coroutines work on
 * copied or shared state after their first wait, so the uploader may be gone by then.
 */
#include "cloud/providers/sftp/sftp_uploader.h"

#include "cloud/providers/sftp/known_hosts.h"
#include "core/errors.h"
#include "core/queued_call.h"
#include "core/worker.h"
#include "model/store_io.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>

#include <deque>

namespace fenwa {

namespace {

// Every connection of the process, closed when the application object goes, so the pool's
// threads end before the pool does.
struct OpenConnections {
    QMutex mutex;
    // Weak, so a listed handle still dies with its last user; newCancel() sweeps the expired
    // entries.
    std::vector<std::weak_ptr<SftpCancel>> all;
};

OpenConnections& openConnections() {
    static OpenConnections connections;
    return connections;
}

void cancelEveryConnection() {
    OpenConnections& c = openConnections();
    const QMutexLocker lock(&c.mutex);
    // The mutex is held and not recursive, so nothing reached from cancel() may call newCancel().
    for (const auto& weak : c.all)
        if (auto cancel = weak.lock()) cancel->cancel();
}

std::shared_ptr<SftpCancel> newCancel() {
    auto cancel = std::make_shared<SftpCancel>();
    OpenConnections& c = openConnections();
    const QMutexLocker lock(&c.mutex);
    std::erase_if(c.all, [](const auto& weak) { return weak.expired(); });
    c.all.push_back(cancel);
    return cancel;
}

// What a worker's transfer hands to the waiting task: the bytes sent after each block, then its end.
class TransferRelay {
public:
    // `sent` holds running totals, not increments. The end may share a batch with the last totals,
    // so a reader handles `sent` before `finished`.
    struct Batch {
        std::deque<qint64> sent;
        bool finished = false;
        std::exception_ptr error;
    };

    // Any thread.
    void sent(qint64 bytes) {
        const std::lock_guard lock(mutex_);
        pending_.sent.push_back(bytes);
        wakeLocked();
    }
    void finish(std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        pending_.finished = true;
        pending_.error = std::move(error);
        wakeLocked();
    }

    // Main thread: the list woken from now on, and none (before it is destroyed).
    void attach(detail::WakeList* list) {
        const std::lock_guard lock(mutex_);
        list_ = list;
        notified_ = false;
    }
    // `finished` is a plain bool that a move leaves set, hence the explicit reset. Clearing
    // notified_ under the same lock means a block arriving right after this queues a new wake
    // instead of being lost.
    Batch take() {
        const std::lock_guard lock(mutex_);
        Batch batch = std::move(pending_);
        pending_ = {};
        notified_ = false;
        return batch;
    }

private:
    // Call with mutex_ held. One wake covers everything until the next take(): three blocks
    // acknowledged in between queue one wake and come out as one batch of three totals. With no
    // list attached nothing is queued, but the pending batch keeps the data.
    void wakeLocked() {
        if (notified_ || !list_) return;
        notified_ = true;
        queueOnThreadOf(list_, [list = list_] { list->wakeAll(); });
    }

    std::mutex mutex_;
    Batch pending_;
    detail::WakeList* list_ = nullptr;
    bool notified_ = false;
};

// Keeps a relay pointed at a wake list while the awaiting frame lives; a frame destroyed early
// closes the connection.
class RelayLink {
public:
    RelayLink(std::shared_ptr<TransferRelay> relay, std::shared_ptr<SftpCancel> cancel, detail::WakeList* list)
        : relay_(std::move(relay)), cancel_(std::move(cancel)) {
        relay_->attach(list);
    }
    // Detaching comes first because the list dies with the frame. The worker may still call
    // finish() afterwards; it holds its own reference to the relay, which then wakes nobody.
    ~RelayLink() {
        relay_->attach(nullptr);
        if (!finished) cancel_->cancel();
    }
    // Set once the end mark was taken; every other way out of the frame leaves it false and so
    // cancels.
    bool finished = false;

private:
    std::shared_ptr<TransferRelay> relay_;
    std::shared_ptr<SftpCancel> cancel_;
};

// Blocks on a pool thread and reports failure by throwing. The connection is closed on return,
// thus before the caller marks the relay finished.
void runTransfer(const SftpLogin& login, const QString& localPath, const QString& remotePath, qint64 size,
                 const std::shared_ptr<SftpCancel>& cancel, TransferRelay& relay) {
    SftpConnection connection(login, cancel);
    connection.openSftp();
    const QString folder = sftpRemoteFolder(remotePath);
    // "a/b/f.txt" creates "a" and "a/b"; "/name" and "name" have no folder to create.
    if (!folder.isEmpty()) connection.sftpMakeDirs(folder);
    connection.upload(localPath, remotePath, size, [&relay](qint64 bytes) { relay.sent(bytes); });
}

// When the application object goes: every connection is closed and the pool's threads are joined
// while the crypto library is still set up. A thread that ends after its exit handler has run
// leaves the per-thread state (error queue, random generators) allocated for good.
void endEveryConnection() {
    // Cancelling first makes blocked calls fail, so the wait ends early; otherwise a busy
    // connection would use up the 3 seconds.
    cancelEveryConnection();
    sftpPool().waitForDone(3000);  // joins the idle threads too
}

}  // namespace

QThreadPool& sftpPool() {
    static QThreadPool pool;
    // A static initialiser runs once even when threads race here, so the exit routine is
    // registered a single time.
    static const bool once = [] {
        // A connection blocks its thread for its whole life, so this also caps the connections
        // open at once at 16.
        pool.setMaxThreadCount(16);
        qAddPostRoutine(endEveryConnection);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

QString expandKeyPath(const QString& path) {
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/"))) return path;
    // A HOME that is set but empty still wins over USERPROFILE and leads to the exception below.
    const QString home = qEnvironmentVariable(qEnvironmentVariableIsSet("HOME") ? "HOME" : "USERPROFILE");
    if (home.isEmpty())
        throw Exception(QStringLiteral("SFTP: Cannot expand \"~\" in private key path — HOME environment variable is not "
                                       "set. Use an absolute path instead (e.g. /home/user/.ssh/id_rsa)"));
    // Only the "~" is dropped: with HOME "/home/user", "~/.ssh/key" gives "/home/user/.ssh/key".
    // "~other/key" was already returned unchanged.
    return home + path.mid(1);
}

std::shared_ptr<SftpUploader> SftpUploader::fromCredentials(const CredentialMap& c,
                                                            std::shared_ptr<HostKeyPrompt> hostKeyPrompt) {
    Config cfg;
    cfg.host = c.value(QStringLiteral("host")).trimmed();
    if (cfg.host.isEmpty()) throw Exception(QStringLiteral("SFTP: Host is required"));
    cfg.username = c.value(QStringLiteral("username")).trimmed();
    if (cfg.username.isEmpty()) throw Exception(QStringLiteral("SFTP: Username is required"));
    bool ok = false;
    const int port = c.value(QStringLiteral("port")).trimmed().toInt(&ok);
    // Missing or non-numeric text gives 22; "2222" gives 2222.
    cfg.port = ok ? port : 22;
    const QString password = c.value(QStringLiteral("password")).trimmed();
    if (!password.isEmpty()) cfg.password = password;
    const QString keyPath = c.value(QStringLiteral("privateKeyPath")).trimmed();
    if (!keyPath.isEmpty()) cfg.privateKeyPath = keyPath;
    // One of the two is enough; when both are given, both are kept.
    if (!cfg.password && !cfg.privateKeyPath)
        throw ArgumentError(QStringLiteral("Provide either a password or a private key path"));
    cfg.hostKeyPrompt = std::move(hostKeyPrompt);
    return std::make_shared<SftpUploader>(std::move(cfg));
}

SftpUploader::SftpUploader(Config config) : m_config(std::move(config)) {}

SftpUploader::~SftpUploader() { m_connections->cancelAll(); }

// Enters the handle in this list and, through newCancel(), in the process-wide one. `open` has no
// lock, so keep its use on one thread.
std::shared_ptr<SftpCancel> SftpUploader::Connections::add() {
    std::erase_if(open, [](const auto& weak) { return weak.expired(); });
    auto cancel = newCancel();
    open.push_back(cancel);
    return cancel;
}

void SftpUploader::Connections::cancelAll() {
    for (const auto& weak : open)
        if (auto cancel = weak.lock()) cancel->cancel();
    open.clear();
}

// Copies the settings into plain values a worker can keep. Throws when "~" cannot be expanded,
// before any connection is made.
SftpLogin SftpUploader::login() const {
    SftpLogin l;
    l.host = m_config.host;
    l.port = m_config.port;
    l.username = m_config.username;
    l.password = m_config.password;
    if (m_config.privateKeyPath) l.privateKeyPath = expandKeyPath(*m_config.privateKeyPath);
    l.knownHostsFile = sftpKnownHostsFile();
    l.connectTimeout = m_config.connectTimeout;
    l.authTimeout = m_config.authTimeout;
    l.stallLimit = m_config.stallLimit;
    return l;
}

QCoro::Task<void> SftpUploader::uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) {
    try {
        const SftpLogin credentials = login();
        const std::shared_ptr<SftpCancel> cancel = m_connections->add();
        auto relay = std::make_shared<TransferRelay>();
        detail::WakeList woken;
        // Declared after `woken` so that it is destroyed first: the relay must let go of the list
        // before the list disappears.
        RelayLink link(relay, cancel, &woken);
        startOnWorker(sftpPool(), [credentials, localPath, remotePath, size, cancel, relay] {
            try {
                runTransfer(credentials, localPath, remotePath, size, cancel, *relay);
                relay->finish({});
            } catch (...) {
                // Carries the worker's exception to the coroutine, which rethrows it on its own
                // thread.
                relay->finish(std::current_exception());
            }
        });
        // Taking before waiting picks up whatever arrived before the first wait.
        for (;;) {
            TransferRelay::Batch batch = relay->take();
            for (const qint64 sent : batch.sent)
                if (!progress(sent, size)) co_return;  // nobody listens: the link closes the connection
            if (batch.finished) {
                // Set before the rethrow: a failed transfer has ended too and needs no cancelling.
                link.finished = true;
                if (batch.error) std::rethrow_exception(batch.error);
                break;
            }
            SignalWait next = woken.wait();
            co_await next;
        }
        // The answer no longer matters here, as the file is already uploaded.
        progress(size, size);
    } catch (...) {
        throw Exception(QStringLiteral("SFTP upload failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> SftpUploader::testConnection() {
    QCoro::Task<void> test = runTest(login(), m_config.hostKeyPrompt, m_connections);
    co_await test;
}

// For a new server the first probe yields its key, a yes stores it, and the second probe finds it
// trusted and returns. There is at most one question, hence at most two probes. Static with its
// own copies, since the answer may come after the uploader is gone.
QCoro::Task<void> SftpUploader::runTest(SftpLogin login, std::shared_ptr<HostKeyPrompt> prompt,
                                        std::shared_ptr<Connections> connections) {
    bool asked = false;
    for (;;) {
        const std::shared_ptr<SftpCancel> cancel = connections->add();
        // A key to ask about: new (no previous fingerprints) or changed.
        auto probe = runOnWorker(sftpPool(), [login, cancel]() -> std::optional<HostKeyCandidate> {
            try {
                probeSftpLogin(login, cancel);
                return std::nullopt;
            } catch (const UnknownHostKeyError& e) {
                // A key to decide on is an ordinary result here; any other exception passes
                // through the await and ends the test.
                return e.candidate();
            } catch (const ChangedHostKeyError& e) {
                return e.candidate();
            }
        });
        const std::optional<HostKeyCandidate> key = co_await probe;
        if (!key) co_return;
        const bool changed = !key->previousFingerprints.isEmpty();
        const QString refusal = changed ? changedHostKeyMessage(key->host, key->port, key->fingerprint)
                                        : unknownHostKeyMessage(*key);
        // Asked once: a key that is still not trusted after the answer yes is refused.
        if (!prompt || asked || key->knownHostsLine.isEmpty()) throw Exception(refusal);
        asked = true;
        QCoro::Task<bool> question = changed ? prompt->trustChangedHost(*key) : prompt->trustNewHost(*key);
        const bool trusted = co_await question;
        if (!trusted) throw Exception(changed ? declinedChangedHostKeyMessage(*key) : declinedHostKeyMessage(*key));
        auto remember = onStoreWorker([file = login.knownHostsFile, candidate = *key, changed] {
            if (changed) replaceKnownHost(file, candidate.host, candidate.port, candidate.knownHostsLine);
            else addKnownHost(file, candidate.knownHostsLine);
        });
        // The next probe reads this file, so the write has to be complete before the loop goes
        // round.
        co_await remember;
    }
}

// Does not wait for the workers; they end on their own once their calls fail.
QCoro::Task<void> SftpUploader::dispose() {
    m_connections->cancelAll();
    co_return;
}

}  // namespace fenwa
