#pragma once

// Watches one directory (not its subfolders) and hands over new files once they are complete.
//
//   FolderWatcher watcher(dir, std::chrono::seconds(5), QSet<QString>{".csv"}, onFiles, onError);
//   co_await watcher.start();          // watcher.active() tells whether watching began
//   ...                                // onFiles(paths) after a quiet period
//   co_await watcher.stop();
//
// Linux inotify: a file counts as arrived when it is created, moved in or closed after writing;
// every further write restarts the quiet period, and a file whose writer has not closed it yet
// waits for another period. A flush comes `debounce` after the last event, and at the latest
// maxWaitFactor debounces after the first one. A file is handed over when its size is the one it
// had at its last event (or, without one, stays the same over stabilityProbeDelay). A file that
// cannot be read is handed over too, so that its processing fails visibly.
//
// Main thread only. The callbacks belong to the creator and must outlive the watcher's flushes.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace fenwa {

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int maxWaitFactor = 6;
    static constexpr std::chrono::milliseconds stabilityProbeDelay{100};
    static constexpr std::chrono::seconds watcherStopTimeout{3};

    using FilesCallback = std::function<QCoro::Task<void>(QStringList paths)>;
    using ErrorCallback = std::function<void(std::exception_ptr error)>;

    // allowedExtensions: lower-case, with the dot; none accepts every extension.
    FolderWatcher(QString path, std::chrono::milliseconds debounce, std::optional<QSet<QString>> allowedExtensions,
                  FilesCallback onFiles, ErrorCallback onError);
    ~FolderWatcher() override;

    // Subscribes when the directory exists; otherwise onError gets "Watch directory does not
    // exist" before this completes. Does nothing while active.
    QCoro::Task<void> start();
    // Ends the subscription and the timers; pending files are forgotten.
    QCoro::Task<void> stop();

    bool active() const { return active_; }
    const QString& path() const { return path_; }
    std::chrono::milliseconds debounce() const { return debounce_; }
    // Files taken in and waiting for the next flush.
    qsizetype pendingCount() const { return pendingOrder_.size(); }
    QStringList pendingPaths() const;
    // Takes in files of the directory that are already there, as if they had just arrived; only
    // while active, and only those a notification would have passed.
    void offer(const QStringList& paths);

private:
    struct Seen {
        qint64 size = -1;      // at the last event; -1 when unknown
        bool writing = false;  // created or written, not closed since
    };
    void readEvents();
    void onEvent(quint32 mask, const QString& name);
    void accept(const QString& filePath, bool writing);
    void streamError(const QString& message);
    void restartDebounce();
    void startFlush();
    QCoro::Task<void> flush();
    void cancelTimers();
    void closeSubscription();

    QString path_;
    std::chrono::milliseconds debounce_;
    std::optional<QSet<QString>> allowedExtensions_;
    FilesCallback onFiles_;
    ErrorCallback onError_;

    int fd_ = -1;
    int watch_ = -1;
    std::unique_ptr<QSocketNotifier> subscription_;
    QTimer debounceTimer_;
    QTimer maxWaitTimer_;
    QStringList pendingOrder_;
    std::map<QString, Seen> pending_;
    bool active_ = false;
};

// Whether a direct child of `dir` may be handed over: a regular file (not a folder, pipe, socket or
// device), not a link, not hidden or an office lock ("~$"), not a system file or a partial download, not under a "_" name, and with an
// allowed extension.
bool isWatchCandidate(const QString& dir, const QString& fileName, const std::optional<QSet<QString>>& allowedExtensions);

// The lower-cased text from the last "." of the name; empty without a dot.
QString lowerExtensionOf(const QString& fileName);

}  // namespace fenwa
