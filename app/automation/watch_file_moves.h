#pragma once

// Where a watch folder puts a file it is done with: into "_processed" or "_failed" beside it,
// never over another file.
//
//   const QString kept = moveToSubfolder(path, QDir(watchPath).filePath(kWatchProcessedFolder));

#include <QString>

namespace fenwa {

inline const QString kWatchProcessedFolder = QStringLiteral("_processed");
inline const QString kWatchFailedFolder = QStringLiteral("_failed");

// Moves the file into the folder (made when missing) under its name, or "<name>_<yyyyMMdd_HHmmss>.<ext>"
// when that is taken, or that with "_2", "_3", ...; never over an existing file. Across file systems
// the file is copied exclusively, synced, compared by size and then removed. Returns where it went;
// throws FileSystemException when the folder cannot be made or the file cannot be moved. Blocking.
QString moveToSubfolder(const QString& path, const QString& destinationDir);

}  // namespace fenwa
