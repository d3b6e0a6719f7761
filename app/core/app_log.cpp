/*
 * Formats log lines and passes them to one process-wide hook, guarded by a mutex.
 */
#include "core/app_log.h"

#include <QDebug>
#include <QMutex>

namespace fenwa {

namespace {
QMutex& hookMutex() {
    static QMutex m;
    return m;
}
AppLogHook& hook() {
    static AppLogHook h;
    return h;
}
}  // namespace

void appLog(const QString& tag, const QString& text) {
    const QString line = QLatin1Char('[') + tag + QStringLiteral("] ") + text;
    AppLogHook h;
    {
        // The hook is copied under the lock and called after its release, so a hook that itself
        // logs or sets another hook doesn't deadlock.
        QMutexLocker lock(&hookMutex());
        h = hook();
    }
    if (h) h(line);
}

void installDebugLogHook() {
    QMutexLocker lock(&hookMutex());
    if (!hook()) hook() = [](const QString& line) { qDebug().noquote() << line; };
}

void setAppLogHook(AppLogHook h) {
    QMutexLocker lock(&hookMutex());
    hook() = std::move(h);
}

}  // namespace fenwa
