/*
 * Works on path text to choose where decompressed data goes, and consults the file system only to
 * tell whether two paths are one file.
 */
#include "compression/output_naming.h"

#include <QDir>
#include <QFileInfo>

namespace fenwa {

QString decompressedOutputPath(const QString& path) {
    for (const QLatin1String ending : {QLatin1String(".czl"), QLatin1String(".zl")}) {
        if (path.endsWith(ending, Qt::CaseSensitive)) return path.chopped(ending.size());
    }
    return path;
}

QString queueOutputPath(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A dot at position 0 does not count as an extension, so ".zl" keeps its whole name instead of
    // becoming empty.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return info.dir().filePath(dot > 0 ? name.left(dot) : name);
}

bool isSameFile(const QString& a, const QString& b) {
    const QFileInfo x(a), y(b);
    if (x.absoluteFilePath() == y.absoluteFilePath()) return true;
    return x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath();
}

}  // namespace fenwa
