/*
 * Resolves per-user folders and classifies file-system entries. Nothing is cached, so the
 * environment and the disk are consulted again on later calls.
 */
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include "core/errors.h"

namespace fenwa {

QString appSupportDir() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty variable counts as unset: with home /home/a the result is
    // /home/a/.local/share/fenwa.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = QDir(base).filePath(QStringLiteral("fenwa"));
    if (!QDir().mkpath(dir)) throw Exception(QStringLiteral("Cannot create the application folder ") + dir);
    return dir;
}

QString downloadsDir() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

QString documentsDir() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

bool isSpecialFile(const QString& path) {
    struct stat st {};
    // A failed stat, as for a missing path or a dangling link, answers false.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace fenwa
