#pragma once

// Files a watch folder took in and has not finished yet, kept beside the watch-folder list in
// "fenwa_watch_pending.json" as {"<folder id>": ["<path>", ...]}. A pause, an edit or a quit
// leaves them in the watched directory, where no new notification reports them again; the folder
// takes them up when it watches next. Blocking calls: run them on the store worker.

#include <QString>
#include <QStringList>

#include <map>

namespace fenwa {

using PendingByFolder = std::map<QString, QStringList>;

// The file beside the watch-folder list whose path is given.
QString watchPendingFileBeside(const QString& watchFoldersFile);

// The stored table; a missing file is an empty one, an unreadable or malformed one is empty, logged
// and moved aside.
PendingByFolder loadWatchPending(const QString& file);
// Replaces the file (a damaged one is moved aside first); removes it when nothing is pending.
// Throws Exception.
void saveWatchPending(const QString& file, const PendingByFolder& pending);

}  // namespace fenwa
