#include "compression/temp_folder.h"

#include <QDir>
#include <QFile>

#include "core/worker.h"

namespace fenwa {

QCoro::Task<void> removeTempFolder(QString path) {
    auto job = [path] { QDir(path).removeRecursively(); };
    co_await runOnWorker(std::move(job));
}

QCoro::Task<void> removeFileQuietly(QString path) {
    auto job = [path] { QFile::remove(path); };
    co_await runOnWorker(std::move(job));
}

}  // namespace fenwa
