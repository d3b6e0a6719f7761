/*
 * Deletes working files and folders on a worker while the caller awaits; the removal calls'
 * results are dropped, so a path already gone passes silently.
 */
#include "compression/temp_folder.h"

#include <QDir>
#include <QFile>

#include "core/worker.h"

namespace fenwa {

QCoro::Task<void> removeTempFolder(QString path) {
    auto job = [path] { QDir(path).removeRecursively(); };
    auto removing = runOnWorker(std::move(job));
    co_await removing;
}

QCoro::Task<void> removeFileQuietly(QString path) {
    auto job = [path] { QFile::remove(path); };
    auto removing = runOnWorker(std::move(job));
    co_await removing;
}

}  // namespace fenwa
