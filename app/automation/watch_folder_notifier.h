#pragma once

// The watch folders: one state per stored folder, one watcher per enabled folder, and the runs
// that carry each delivered file through the folder's workflow into "_processed" or "_failed".
//
//   auto& folders = container.notifier(watchFoldersProvider);
//   co_await folders.ready();
//   co_await folders.add(WatchFolder::create(name, dir, workflowId, outputDir));
//
// At most one run per folder at a time; files arriving meanwhile wait for it. Runs do not take
// the one-operation marker. A file is never moved over another one. A mode that uploads without a
// usable uploader fails its files with the reason. Pausing a folder ends its run after the file
// in progress; files it took in and did not finish are taken up again on resume and at the next
// start (watch_pending_files.h).
//
// Every change of a stored folder is written first and shown after: a failed write changes
// nothing and reaches the caller. Changes are written one after another. Main thread only.

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "automation/folder_watcher.h"
#include "automation/watch_folder_state.h"
#include "automation/watch_pending_files.h"
#include "automation/workflow_runner.h"
#include "core/cancel_token.h"
#include "core/providers.h"
#include "core/run_guard.h"
#include "core/signal_wait.h"
#include "core/state_fields.h"
#include "model/activity_record.h"
#include "model/saved_workflow.h"
#include "model/watch_folder.h"
#include "model/watch_folder_repository.h"

namespace fenwa {

#define FENWA_WATCH_FOLDER_STATE_FIELDS(F, C, J, K) \
    F(WatchFolder, folder) \
    F(WatchFolderStatus, status, WatchFolderStatus::idle) \
    F(qint64, processedCount, 0) \
    F(qint64, failedCount, 0) \
    C(std::optional<QString>, lastError, clearLastError) \
    F(qint64, unseenCount, 0)
struct WatchFolderState {
    FENWA_STATE_FIELDS(WatchFolderState, FENWA_WATCH_FOLDER_STATE_FIELDS)
};

// How long a second of debounce and the first retry wait are; tests shorten both.
struct WatchTiming {
    std::chrono::milliseconds debounceSecond{1000};
    std::chrono::milliseconds retryBase = retryBaseDelay;
};
extern const Provider<WatchTiming> watchTimingProvider;

// Why a folder cannot be kept beside the stored ones, or none: a directory that is not a full
// path, or a watched directory another stored folder (not the one of the same id) already watches.
std::optional<QString> watchFolderRefusal(const WatchFolder& folder, const std::vector<WatchFolder>& stored);
// The stored folder, other than `exceptId`, that watches the directory; none when there is none.
std::optional<WatchFolder> folderWatching(const QString& dir, const std::vector<WatchFolder>& stored,
                                          const QString& exceptId = QString());

enum class FolderPresence { folder, missing, notAFolder };

class WatchFolderNotifier : public AsyncNotifier<std::vector<WatchFolderState>>, public WatchFolderControl {
public:
    WatchFolderNotifier();
    ~WatchFolderNotifier() override;

    QCoro::Task<void> startWatchers();
    // Each throws Exception when the folder is refused (watchFolderRefusal) or cannot be written;
    // nothing is started, stopped or shown then.
    QCoro::Task<void> add(WatchFolder folder);
    QCoro::Task<void> update(WatchFolder folder);
    QCoro::Task<void> remove(QString folderId);
    QCoro::Task<void> pause(QString folderId);
    QCoro::Task<void> resume(QString folderId);
    // Whether the path names a folder, nothing, or something else (read on a worker).
    QCoro::Task<FolderPresence> folderPresence(QString path);
    void clearUnseen();
    QCoro::Task<void> updateFolder(QString folderId, std::function<WatchFolder(const WatchFolder&)> change);
    QCoro::Task<void> processArrivedFiles(QString folderId, QStringList paths);

    // Folders watching or processing (the quit warning counts them).
    int activeCount() const;
    // The stored file the load could not read, and where it was kept; none when it read.
    const std::optional<UnreadableStore>& unreadable() const { return unreadable_; }

    // WatchFolderControl
    std::vector<WatchFolder> currentFolders() const override;
    std::vector<QString> runningWatcherIds() const override;
    void stopWatcher(const QString& folderId) override;
    void forgetPending(const QString& folderId) override;
    void setStatus(const QString& folderId, WatchFolderStatus status, std::optional<QString> message) override;

protected:
    QCoro::Task<std::vector<WatchFolderState>> buildAsync() override;

private:
    using States = std::vector<WatchFolderState>;
    using FolderChange = std::function<std::vector<WatchFolder>(const std::vector<WatchFolder>&)>;
    States states() const { return state().valueOr({}); }
    std::optional<WatchFolderState> stateOf(const QString& folderId) const;
    void publishStates(States next);
    // Writes the changed list, then publishes rows that follow it; throws when the write fails.
    QCoro::Task<void> store(FolderChange change);
    States rowsOfStored() const;
    QCoro::Task<bool> createFolderWatcher(WatchFolder folder, std::vector<SavedWorkflow> workflows);
    QCoro::Task<std::vector<SavedWorkflow>> workflows();
    // Why a folder's workflow is not there: deleted, or the saved workflows could not be read.
    QString missingWorkflowText();
    QCoro::Task<void> runFiles(QString folderId, QStringList paths);
    // The steps of a pass: its workflow and services, each file (false: the pass ends here), and
    // its record and counts. Each throws PassEnded when the pass ends early.
    struct Pass;
    QCoro::Task<void> beginPass(QString folderId, Pass& pass);
    QCoro::Task<bool> passFile(QString folderId, QString path, Pass& pass);
    QCoro::Task<void> endPass(QString folderId, qsizetype fileCount, Pass& pass);

    // Files taken in and not finished, by folder; written to pendingFile_ after each change.
    void noteAccepted(const QString& folderId, const QStringList& paths);
    void noteDone(const QString& folderId, const QString& path);
    void dropAccepted(const QString& folderId);
    void persistAccepted();
    // Hands the folder's unfinished files to its new watcher.
    void offerAccepted(const QString& folderId);

    RunCounter runs_;  // never made stale: its guards tell whether the notifier is still there
    std::map<QString, std::unique_ptr<FolderWatcher>> watchers_;
    std::map<QString, bool> busy_;
    std::map<QString, QStringList> queued_;
    std::set<QString> pausing_;  // folders whose pause is being written
    std::vector<WatchFolder> stored_;  // as last read or written
    TurnChain storeTurns_;
    PendingByFolder accepted_;
    QString pendingFile_;
    Subscription workflowsChanged_;
    CancelToken disposed_;  // set when the notifier goes
    QThreadPool& saves_;  // one thread: saves land in the order they were made
    std::optional<UnreadableStore> unreadable_;
};

// What the watch-folder panel says of a stored list that could not be read.
QString unreadableWatchFoldersSentence(const UnreadableStore& store);

inline const NotifierProvider<WatchFolderNotifier> watchFoldersProvider("watchFolders");

// The entry of one run; none when nothing was processed or failed. The failure note (why files
// failed) follows the steps.
std::optional<ActivityRecord> watchRunRecord(const std::optional<QString>& cloudNote, const PipelineConfig& config,
                                             int failed, const WatchFolder& folder, int processed, qint64 totalBytes,
                                             const std::optional<QString>& failureNote = std::nullopt);

}  // namespace fenwa
