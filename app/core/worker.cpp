#include "core/worker.h"

#include <QCoreApplication>

#include <map>
#include <mutex>
#include <string>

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

QThreadPool& serialPool(const char* name) {
    static std::mutex guard;
    static std::map<std::string, QThreadPool*> pools;  // never freed: at static destruction the application is gone
    const std::lock_guard<std::mutex> lock(guard);
    QThreadPool*& pool = pools[name];
    if (!pool) {
        pool = new QThreadPool;
        pool->setObjectName(QString::fromUtf8(name));
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

}  // namespace fenwa
