#include "model/store_io.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/pending_writes.h"

namespace fenwa {

QThreadPool& storeIoPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

bool waitForStoreWrites(int timeoutMs) { return storeIoPool().waitForDone(timeoutMs); }

void detail::trackUntilQuit(const QFuture<void>& work) { PendingWrites::track(work); }

std::optional<QByteArray> readFileIfExists(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    return data;
}

QString moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('_') + QString::number(n);
    if (!QFile::rename(path, target))
        throw Exception(QStringLiteral("Cannot move the unreadable file ") + path + QStringLiteral(" aside"));
    return target;
}

void ensureFolder(const QString& dir) {
    if (!QDir().mkpath(dir)) throw Exception(QStringLiteral("Cannot create the folder ") + dir);
}

void writeFileWhole(const QString& path, const QByteArray& data, const std::function<bool(const QByteArray&)>& readable) {
    ensureFolder(QFileInfo(path).absolutePath());
    if (QFileInfo(path).isDir()) throw Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": it is a folder"));
    if (readable && QFileInfo::exists(path)) {
        bool keep = false;
        try {
            const auto existing = readFileIfExists(path);
            keep = !existing || readable(*existing);
        } catch (const std::exception&) {
            keep = false;
        }
        if (!keep) moveAside(path);
    }
    try {
        writeFileAtomically(path, data);
    } catch (const AtomicFileError& e) {
        throw Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + e.reason());
    }
}

}  // namespace fenwa
