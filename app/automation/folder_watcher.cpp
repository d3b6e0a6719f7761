/*
 * Turns inotify events for one directory into lists of files that have stopped changing.
 * readEvents() drains the descriptor, onEvent() filters, accept() notes size and writing state and
 * starts the timers, and flush() compares sizes and passes the steady files to the callback.
 * pending_ and pendingOrder_ hold the same paths and must change together. Events and offer()
 * count only after start() has succeeded; after a stream error, watching resumes only with another
 * start().
 */
#include "automation/folder_watcher.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <qcoro/qcorotimer.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/app_log.h"
#include "core/errors.h"

namespace fenwa {

namespace {

constexpr quint32 kFileEvents = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY;
// After one of these the watch no longer stands for path_; a moved directory, for example, would
// still be reported under its old path.
constexpr quint32 kGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

const QStringList& ignoredFileNames() {
    static const QStringList names{QStringLiteral(".DS_Store"), QStringLiteral("Thumbs.db"), QStringLiteral("desktop.ini")};
    return names;
}

const QStringList& partialFileExtensions() {
    static const QStringList extensions{QStringLiteral(".tmp"), QStringLiteral(".part"), QStringLiteral(".crdownload"),
                                        QStringLiteral(".download")};
    return extensions;
}

// Size without following links; -1 when the entry is gone.
qint64 sizeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_size);
}

// A new name for an inode that already had one (a hard link) was not written through it.
bool isFreshInode(const QString& path) {
    struct stat st {};
    // A name that is already gone counts as fresh; flush() drops it if its size still cannot be
    // read.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return true;
    return st.st_nlink <= 1;
}

}  // namespace

QString lowerExtensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot).toLower();
}

bool isWatchCandidate(const QString& dir, const QString& fileName, const std::optional<QSet<QString>>& allowedExtensions) {
    const QString full = dir + QLatin1Char('/') + fileName;
    const QFileInfo info(full);
    if (info.isDir()) return false;      // follows links
    if (info.isSymLink()) return false;  // the entry itself
    if (!info.isFile()) return false;    // a pipe, socket or device (or gone)
    if (fileName.startsWith(QLatin1Char('.'))) return false;
    if (fileName.startsWith(QStringLiteral("~$"))) return false;
    if (ignoredFileNames().contains(fileName)) return false;
    const QString extension = lowerExtensionOf(fileName);
    // A download named "data.csv.part" is refused here, but its rename to "data.csv" arrives as
    // IN_MOVED_TO and is judged anew.
    if (partialFileExtensions().contains(extension)) return false;
    if (fileName.startsWith(QLatin1Char('_'))) return false;
    if (allowedExtensions && !allowedExtensions->contains(extension)) return false;
    return true;
}

FolderWatcher::FolderWatcher(QString path, std::chrono::milliseconds debounce,
                             std::optional<QSet<QString>> allowedExtensions, FilesCallback onFiles, ErrorCallback onError)
    : path_(std::move(path)),
      debounce_(debounce),
      allowedExtensions_(std::move(allowedExtensions)),
      onFiles_(std::move(onFiles)),
      onError_(std::move(onError)) {
    for (QTimer* timer : {&debounceTimer_, &maxWaitTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    }
    // Both timers lead to the same flush, which stops both first, so the one that fires earlier
    // wins.
    connect(&debounceTimer_, &QTimer::timeout, this, &FolderWatcher::startFlush);
    connect(&maxWaitTimer_, &QTimer::timeout, this, &FolderWatcher::startFlush);
}

FolderWatcher::~FolderWatcher() { closeSubscription(); }

QCoro::Task<void> FolderWatcher::start() {
    if (active_) co_return;
    if (!QFileInfo(path_).isDir()) {
        onError_(std::make_exception_ptr(FileSystemException(QStringLiteral("Watch directory does not exist"), path_)));
        co_return;
    }
    // A stream error leaves the descriptor open; it is closed here before a new one takes its
    // place.
    closeSubscription();
    // Without IN_NONBLOCK the read loop in readEvents() would block the main thread once the queue
    // is empty.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        onError_(std::make_exception_ptr(FileSystemException(QStringLiteral("Cannot watch directory"), path_, errno)));
        co_return;
    }
    // IN_ONLYDIR makes this fail if the path stopped being a directory after the check above.
    watch_ = ::inotify_add_watch(fd_, QFile::encodeName(path_).constData(), kFileEvents | kGoneEvents | IN_ONLYDIR);
    if (watch_ < 0) {
        // Kept before closeSubscription(), whose close() may overwrite errno.
        const int error = errno;
        closeSubscription();
        const QString message = error == ENOENT || error == ENOTDIR ? QStringLiteral("Watch directory does not exist")
                                                                    : QStringLiteral("Cannot watch directory");
        onError_(std::make_exception_ptr(FileSystemException(message, path_, error == ENOENT ? 0 : error)));
        co_return;
    }
    subscription_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(subscription_.get(), &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
    active_ = true;
}

QCoro::Task<void> FolderWatcher::stop() {
    // Closing the inotify descriptor ends the subscription at once; nothing to wait for.
    cancelTimers();
    closeSubscription();
    pending_.clear();
    pendingOrder_.clear();
    active_ = false;
    co_return;
}

QStringList FolderWatcher::pendingPaths() const { return pendingOrder_; }

void FolderWatcher::offer(const QStringList& paths) {
    if (!active_) return;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        // Both sides are cleaned so that "/data/in/" and "/data/in" compare equal; files in
        // subfolders fail the test.
        if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(path_)) continue;
        // A file already pending is skipped, since accept() with false would clear the mark that
        // it is still being written.
        if (pending_.count(p) || !isWatchCandidate(path_, info.fileName(), allowedExtensions_)) continue;
        accept(p, false);
    }
}

void FolderWatcher::closeSubscription() {
    // The notifier goes before the descriptor, so that it never watches a closed number that the
    // system may give out again.
    subscription_.reset();
    if (fd_ >= 0) ::close(fd_);  // drops the watch with it
    fd_ = -1;
    watch_ = -1;
}

void FolderWatcher::readEvents() {
    // Room for at least 16 events with the longest names; the alignment is needed for the cast to
    // inotify_event below.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (fd_ >= 0) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN only means that the queue is empty.
            if (n < 0 && errno != EAGAIN) streamError(QStringLiteral("Watch notifications failed"));
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length, as the name follows the struct. The position moves on before
            // the checks below, so a "continue" cannot read the same event twice.
            at += qsizetype(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: look at every entry again.
                const QStringList names = QDir(path_).entryList(QDir::Files | QDir::Hidden | QDir::System);
                // Passed as moved in, the files count as closed; the size comparison in flush()
                // still holds back one that grows. Files handed over earlier and still present are
                // taken in again.
                for (const QString& name : names) onEvent(IN_MOVED_TO, name);
                continue;
            }
            if (event->mask & kGoneEvents) {
                streamError(QStringLiteral("Watch directory was removed"));
                return;
            }
            // Without a name the event concerns the directory itself; IN_ISDIR marks subfolders.
            if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
            onEvent(event->mask, QFile::decodeName(event->name));
            if (fd_ < 0) return;  // a callback stopped the watcher
        }
    }
}

void FolderWatcher::onEvent(quint32 mask, const QString& name) {
    const QString full = path_ + QLatin1Char('/') + name;
    if (mask & IN_MODIFY) {
        // Only files already taken in: a write restarts their quiet period.
        auto it = pending_.find(full);
        // A write to a file that is not pending needs no action: the IN_CLOSE_WRITE that follows
        // takes it in.
        if (it == pending_.end()) return;
        accept(full, true);
        return;
    }
    if (!isWatchCandidate(path_, name, allowedExtensions_)) return;
    // Only the creation of a fresh inode sets the writing mark; closing or moving in clears it.
    accept(full, (mask & IN_CREATE) && isFreshInode(full));
}

void FolderWatcher::accept(const QString& filePath, bool writing) {
    // One entry per path: a repeated event renews size and mark but keeps the file's place in the
    // order.
    auto [it, added] = pending_.try_emplace(filePath);
    if (added) pendingOrder_.append(filePath);
    it->second.writing = writing;
    it->second.size = sizeOf(filePath);
    restartDebounce();
    // Not restarted by later events, so steady traffic cannot put off the flush forever: a
    // debounce of 5 s gives at most 30 s.
    if (!maxWaitTimer_.isActive()) maxWaitTimer_.start(debounce_ * maxWaitFactor);
}

void FolderWatcher::restartDebounce() { debounceTimer_.start(debounce_); }

void FolderWatcher::cancelTimers() {
    debounceTimer_.stop();
    maxWaitTimer_.stop();
}

void FolderWatcher::streamError(const QString& message) {
    // Only the first error is reported; later ones find the watcher inactive.
    if (!active_) return;
    active_ = false;
    cancelTimers();
    // Disabled rather than destroyed, because this runs inside the notifier's own signal.
    if (subscription_) subscription_->setEnabled(false);
    onError_(std::make_exception_ptr(FileSystemException(message, path_)));
}

// Nobody awaits the task, so flush() has to catch the callback's exceptions itself.
void FolderWatcher::startFlush() { flush(); }

QCoro::Task<void> FolderWatcher::flush() {
    cancelTimers();
    if (pendingOrder_.isEmpty()) co_return;
    // Both collections are emptied before the first wait, so events that arrive meanwhile gather
    // separately for the next flush.
    const QStringList order = std::exchange(pendingOrder_, {});
    std::map<QString, Seen> seen = std::exchange(pending_, {});
    QPointer<FolderWatcher> self(this);

    // Files without a size from their last event are read twice, stabilityProbeDelay apart.
    std::map<QString, qint64> firstReading;
    for (const QString& path : order)
        if (seen[path].size < 0) firstReading[path] = sizeOf(path);
    if (!firstReading.empty()) {
        co_await QCoro::sleepFor(stabilityProbeDelay);
        // The watcher may have been destroyed during the wait; no member may be touched then.
        if (!self) co_return;
    }

    QStringList stable;
    bool requeued = false;
    for (const QString& path : order) {
        const Seen& s = seen[path];
        const qint64 now = sizeOf(path);
        if (now < 0) continue;  // gone: dropped quietly
        const qint64 before = s.size >= 0 ? s.size : firstReading[path];
        // A file still marked as writing is held back even when its size stands still.
        if (!s.writing && before == now) {
            stable.append(path);
            continue;
        }
        // Still being written: wait one more quiet period (news from meanwhile win).
        auto [it, added] = pending_.try_emplace(path, Seen{now, s.writing});
        // The entry holds the size just read: with 100 at the last event and 150 now, the next
        // flush hands the file over if it is closed and still has 150.
        if (added) pendingOrder_.append(path);
        requeued = true;
    }
    // A timer started by a newer event is left alone, so its quiet period is not lengthened.
    if (requeued && !debounceTimer_.isActive()) restartDebounce();
    if (stable.isEmpty()) co_return;

    FilesCallback onFiles = onFiles_;  // the frame keeps the callback alive while it runs
    ErrorCallback onError = onError_;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> delivering = onFiles(stable);
        co_await delivering;
    } catch (...) {
        failure = std::current_exception();
    }
    // Uses the local copy, as the callback itself may end the watcher. If the watcher is already
    // gone, the failure is dropped.
    if (failure && self) onError(failure);
}

}  // namespace fenwa
