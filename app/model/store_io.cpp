/*
 * Reads and replaces whole files for the stores, and turns failures into exceptions whose message
 * names the path. The shared pool runs its jobs one at a time, so a read queued after a write sees
 * what that write left. A damaged file is moved aside rather than overwritten, either when a load
 * rejects it or just before a save replaces it.
 */
#include "model/store_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/pending_writes.h"

namespace fenwa {

QThreadPool& storeIoPool() { return serialPool("fenwa stores"); }

bool waitForStoreWrites(int timeoutMs) { return storeIoPool().waitForDone(timeoutMs); }

void detail::trackUntilQuit(const QFuture<void>& work) { PendingWrites::track(work); }

std::optional<QByteArray> readFileIfExists(const QString& path) {
    QFile file(path);
    // A missing file is a normal result, not an error; one that disappears between this check and
    // open() throws instead.
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    QByteArray data = file.readAll();
    // readAll() has no failure result of its own, so without this check a read that broke off
    // midway would pass for the whole file.
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    return data;
}

UnreadableStore keepUnreadable(const QString& path, const QString& reason) {
    UnreadableStore kept{path, QString(), reason};
    try {
        kept.keptAs = moveAsideUnreadable(path);
    } catch (const std::exception&) {
        // It stays; a save then tries again and fails rather than write over it.
    }
    return kept;
}

QString unreadableStoreLogText(const UnreadableStore& store) {
    return store.path + QStringLiteral(" could not be read (") + store.reason +
           (store.keptAs.isEmpty() ? QStringLiteral("); it could not be moved aside either")
                                   : QStringLiteral("); kept as ") + store.keptAs);
}

QString unreadableStoreSentence(const QString& what, const UnreadableStore& store) {
    if (store.keptAs.isEmpty())
        return QStringLiteral("The stored list of ") + what + QStringLiteral(" could not be read, and ") + store.path +
               QStringLiteral(" could not be moved aside; nothing is written over it.");
    return QStringLiteral("The stored list of ") + what + QStringLiteral(" could not be read and was kept as ") +
           store.keptAs + QLatin1Char('.');
}

void ensureFolder(const QString& dir) {
    if (!QDir().mkpath(dir)) throw Exception(QStringLiteral("Cannot create the folder ") + dir);
}

void writeFileWhole(const QString& path, const QByteArray& data, const std::function<bool(const QByteArray&)>& readable) {
    ensureFolder(QFileInfo(path).absolutePath());
    // Must come before the check below: a folder at this path would fail to read there and be
    // moved aside as if it were a damaged file.
    if (QFileInfo(path).isDir()) throw Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": it is a folder"));
    if (readable && QFileInfo::exists(path)) {
        bool keep = false;
        try {
            const auto existing = readFileIfExists(path);
            // None means that the file vanished after the exists() check, so there is nothing to
            // move aside.
            keep = !existing || readable(*existing);
        } catch (const std::exception&) {
            keep = false;
        }
        // Outside the try on purpose: when the move fails, its exception leaves the function
        // before anything is written over the file.
        if (!keep) moveAsideUnreadable(path);
    }
    try {
        writeFileAtomically(path, data);
    } catch (const AtomicFileError& e) {
        throw Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + e.reason());
    }
}

}  // namespace fenwa
