/*
 * Stores the list of watch folders as one JSON file and acts on watchers whose workflow has been
 * deleted. A save replaces the whole list, so callers must pass every folder they want kept. The
 * watcher functions hold no state and work only through the control they are given.
 */
#include "model/watch_folder_repository.h"

#include <QDir>

#include <set>

#include "core/app_log.h"
#include "core/errors.h"
#include "model/store_io.h"

namespace fenwa {

QString WatchFolderRepository::filePath() const { return QDir(folder_).filePath(QStringLiteral("fenwa_watch_folders.json")); }

std::vector<WatchFolder> WatchFolderRepository::parse(const QByteArray& data) { return parseObjectArray<WatchFolder>(data); }

QByteArray WatchFolderRepository::serialize(const std::vector<WatchFolder>& folders) { return indentedJson(toJsonArray(folders)); }

StoreRead<std::vector<WatchFolder>> WatchFolderRepository::load() const {
    StoreRead<std::vector<WatchFolder>> read = readStore<std::vector<WatchFolder>>(filePath(), &parse);
    if (read.unreadable) appLog(QStringLiteral("WatchFolder"), unreadableStoreLogText(*read.unreadable));
    return read;
}

void WatchFolderRepository::saveAll(const std::vector<WatchFolder>& folders) const {
    writeFileWhole(filePath(), serialize(folders), acceptedBy(&parse));
}

bool isFolderRunnable(const WatchFolder& folder, const std::vector<SavedWorkflow>& workflows) {
    if (!folder.isEnabled) return false;
    for (const auto& w : workflows)
        if (w.id == folder.workflowId) return true;
    return false;
}

void detachDeletedWorkflowFolders(WatchFolderControl& control, const std::vector<SavedWorkflow>* previous,
                                  const std::vector<SavedWorkflow>& next) {
    // Without an earlier list, a deleted workflow cannot be told from one that was never there.
    if (!previous) return;
    std::set<QString> remaining;
    for (const auto& w : next) remaining.insert(w.id);
    std::set<QString> missing;
    // Only workflows that were present before and are gone now count: from {a, b} to {b, c}, just
    // a is missing. A folder whose workflow is in neither list is left alone.
    for (const auto& w : *previous)
        if (!remaining.count(w.id)) missing.insert(w.id);
    if (missing.empty()) return;
    const auto running = control.runningWatcherIds();
    for (const auto& folder : control.currentFolders()) {
        if (!missing.count(folder.workflowId)) continue;
        // The watcher is stopped before its pending work is dropped and the error is set. The
        // folder itself stays in the list, still enabled, and a folder with no running watcher
        // gets the error status too.
        if (std::find(running.begin(), running.end(), folder.id) != running.end()) control.stopWatcher(folder.id);
        control.forgetPending(folder.id);
        control.setStatus(folder.id, WatchFolderStatus::error, QString::fromUtf8(kWorkflowDeletedMessage));
    }
}

void stopAllWatchers(WatchFolderControl& control) {
    for (const auto& id : control.runningWatcherIds()) control.stopWatcher(id);
}

}  // namespace fenwa
