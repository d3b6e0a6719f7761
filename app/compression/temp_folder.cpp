#include "compression/temp_folder.h"

#include <QDir>
#include <QTemporaryDir>

#include "compression/worker.h"
#include "core/system_errors.h"

namespace fenwa {

QString createTempFolder(const QString& prefix) {
    QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid()) {
        throw FileSystemException(QStringLiteral("Cannot create temporary folder (") + dir.errorString() +
                                      QLatin1Char(')'),
                                  QDir::tempPath(), 0);
    }
    dir.setAutoRemove(false);
    return dir.path();
}

QCoro::Task<void> removeTempFolder(QString path) {
    auto job = [path] { QDir(path).removeRecursively(); };
    co_await onWorker(std::move(job));
}

}  // namespace fenwa
