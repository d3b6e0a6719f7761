/*
 * Converts the table of folder ids and paths to JSON and back. Loading and saving share one
 * parser: loading takes the table from it, while saving hands its yes-or-no form to the file
 * writer, so both judge a damaged file by the same rule. Folders without paths are left out in
 * both directions.
 */
#include "automation/watch_pending_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/json.h"
#include "model/store_io.h"

namespace fenwa {

namespace {

PendingByFolder parse(const QByteArray& data) {
    PendingByFolder pending;
    const Json root = Json::parse(data.toStdString());
    // Iterating an array would yield its indexes as folder ids, so a root that is not an object
    // counts as malformed.
    if (!root.is_object()) throw std::runtime_error("not an object");
    for (const auto& [id, paths] : root.items()) {
        QStringList list;
        // A path that is not a string throws here, which makes the whole file unreadable, not just
        // that entry.
        for (const Json& p : paths) list << QString::fromStdString(p.get<std::string>());
        if (!list.isEmpty()) pending[QString::fromStdString(id)] = list;
    }
    return pending;
}

bool readable(const QByteArray& data) {
    try {
        parse(data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

QString watchPendingFileBeside(const QString& watchFoldersFile) {
    return QFileInfo(watchFoldersFile).dir().filePath(QStringLiteral("fenwa_watch_pending.json"));
}

PendingByFolder loadWatchPending(const QString& file) {
    StoreRead<PendingByFolder> read = readStore<PendingByFolder>(file, &parse);
    if (read.unreadable) appLog(QStringLiteral("WatchFolder"), unreadableStoreLogText(*read.unreadable));
    return read.value;
}

void saveWatchPending(const QString& file, const PendingByFolder& pending) {
    Json root = Json::object();
    for (const auto& [id, paths] : pending) {
        if (paths.isEmpty()) continue;
        Json list = Json::array();
        for (const QString& p : paths) list.push_back(p.toStdString());
        root[id.toStdString()] = std::move(list);
    }
    if (root.empty()) {
        // An absent file is already the wanted state, so only a failed removal throws.
        if (QFileInfo::exists(file) && !QFile::remove(file))
            throw Exception(QStringLiteral("Cannot remove ") + file);
        return;
    }
    writeFileWhole(file, QByteArray::fromStdString(root.dump()), readable);
}

}  // namespace fenwa
