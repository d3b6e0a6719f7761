#include "core/worker.h"

#include <QCoreApplication>

#include <map>
#include <mutex>
#include <string>
#include <vector>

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
    // Never freed (nor the map that holds them): at static destruction the application is gone.
    static auto& pools = *new std::map<std::string, QThreadPool*>;
    const std::lock_guard<std::mutex> lock(guard);
    QThreadPool*& pool = pools[name];
    if (!pool) {
        pool = new QThreadPool;
        pool->setObjectName(QString::fromUtf8(name));
        pool->setMaxThreadCount(1);
        // Joined when the application object goes, as workerPool() is: a write still queued (a
        // store, the preferences) ends before the statics it uses are destroyed. Bounded, so a
        // write stuck on a dead disk does not keep the process from ending.
        static const bool once = [] {
            qAddPostRoutine([] {
                std::vector<QThreadPool*> all;
                {
                    const std::lock_guard<std::mutex> listing(guard);
                    for (const auto& entry : pools) all.push_back(entry.second);
                }
                for (QThreadPool* each : all) each->waitForDone(5000);
            });
            return true;
        }();
        Q_UNUSED(once);
    }
    return *pool;
}

}  // namespace fenwa
