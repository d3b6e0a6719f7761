#include "core/worker.h"

#include <QCoreApplication>

namespace fenwa {

QThreadPool& workerPool() {
    static QThreadPool pool;
    static const bool once = [] {
        pool.setObjectName(QStringLiteral("fenwa workers"));
        // Joined when the application object goes, as Qt joins its global pool.
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

}  // namespace fenwa
