#pragma once
// Clean-up of working files on a worker. Working folders are made by createWorkingFolder
// (core/owned_files.h), so a killed run's folders can be recognised later.

#include <QString>
#include <qcoro/qcorotask.h>

namespace fenwa {

// Removes the folder and everything in it on a worker; a failure is ignored.
QCoro::Task<void> removeTempFolder(QString path);

// Removes the file on a worker; a failure is ignored.
QCoro::Task<void> removeFileQuietly(QString path);

}  // namespace fenwa
