#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/providers.h"
#include "model/enums.h"
#include "model/saved_workflow.h"
#include "model/store_io.h"
#include "model/watch_folder.h"

namespace fenwa {

// Reads and writes "fenwa_watch_folders.json" in its folder: a JSON array indented by two spaces.
// Its calls block; callers run them on the store worker.
class WatchFolderRepository {
public:
    explicit WatchFolderRepository(QString folder) : folder_(std::move(folder)) {}

    QString filePath() const;
    // The stored list; a missing file is an empty list. An unreadable or malformed one is an empty
    // list and a log line, and is moved aside (`unreadable` says where).
    StoreRead<std::vector<WatchFolder>> load() const;
    std::vector<WatchFolder> loadAll() const { return load().value; }
    // Replaces the file with the list; a damaged file is moved aside first. Throws Exception.
    void saveAll(const std::vector<WatchFolder>& folders) const;

    static std::vector<WatchFolder> parse(const QByteArray& data);
    static QByteArray serialize(const std::vector<WatchFolder>& folders);

private:
    QString folder_;
};

using WatchFolderRepositoryPtr = std::shared_ptr<const WatchFolderRepository>;

inline constexpr const char* kWatchFolderRepositoryNotOverridden =
    "watchFolderRepositoryProvider must be overridden in app startup with a path from getApplicationSupportDirectory()";

// No working default: start-up overrides it with a repository on the application-support folder.
inline const Provider<WatchFolderRepositoryPtr> watchFolderRepositoryProvider(
    "watchFolderRepository", [](Ref&) -> WatchFolderRepositoryPtr {
        throw Exception(QString::fromLatin1(kWatchFolderRepositoryNotOverridden));
    });

// The folder is enabled and a saved workflow with its workflowId exists.
bool isFolderRunnable(const WatchFolder& folder, const std::vector<SavedWorkflow>& workflows);

// What the watch-folder notifier offers to the rules below.
class WatchFolderControl {
public:
    virtual ~WatchFolderControl() = default;
    // The folders of the notifier's current list (empty while it is not loaded).
    virtual std::vector<WatchFolder> currentFolders() const = 0;
    // Ids of the folders whose watcher runs.
    virtual std::vector<QString> runningWatcherIds() const = 0;
    // Stops the folder's watcher without waiting and removes it from the watcher table.
    virtual void stopWatcher(const QString& folderId) = 0;
    // Forgets the folder's busy flag and queued files.
    virtual void forgetPending(const QString& folderId) = 0;
    virtual void setStatus(const QString& folderId, WatchFolderStatus status, std::optional<QString> message) = 0;
};

inline constexpr const char* kWorkflowDeletedMessage = "Workflow deleted — re-assign a workflow to resume";

// Listener of the saved-workflow list: folders bound to a workflow that disappeared are stopped and
// put in error. The folders themselves are neither changed nor saved. No previous list: nothing.
void detachDeletedWorkflowFolders(WatchFolderControl& control, const std::vector<SavedWorkflow>* previous,
                                  const std::vector<SavedWorkflow>& next);

// Stops every running watcher and empties the watcher table.
void stopAllWatchers(WatchFolderControl& control);

}  // namespace fenwa
