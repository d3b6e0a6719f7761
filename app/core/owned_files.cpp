#include "core/owned_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/errors.h"

namespace fenwa {

namespace {

// "<pid>-<12 hex>": the owner and a random part that keeps names of one owner apart.
QString ownedTag() {
    return QString::number(::getpid()) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

const QRegularExpression& stagedName() {
    static const QRegularExpression re(QStringLiteral("^\\.fenwa-([1-9][0-9]{0,9})-[0-9a-f]{12}-.+$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression& workingFolderName() {
    static const QRegularExpression re(QStringLiteral("^fenwa_[a-z]+_([1-9][0-9]{0,9})-[0-9a-f]{12}$"));
    return re;
}

}  // namespace

QString stagingPathFor(const QString& finalPath) {
    const QFileInfo info(finalPath);
    return info.absolutePath() + QStringLiteral("/.fenwa-") + ownedTag() + QLatin1Char('-') + info.fileName();
}

void landStaged(const QString& staged, const QString& finalPath) {
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(staged);
        throw Exception(QStringLiteral("Cannot write ") + finalPath + QStringLiteral(": ") + reason);
    }
}

QString createWorkingFolder(const QString& prefix) {
    const QString temp = QDir::tempPath();
    for (int attempt = 0;; ++attempt) {
        const QString path = temp + QLatin1Char('/') + prefix + ownedTag();
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
        if (errno != EEXIST || attempt == 16) {
            throw FileSystemException(QStringLiteral("Cannot create temporary folder"), temp, errno);
        }
    }
}

std::optional<qint64> leftoverOwner(const QString& name) {
    for (const QRegularExpression* re : {&stagedName(), &workingFolderName()}) {
        const QRegularExpressionMatch m = re->match(name);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 pid = m.captured(1).toLongLong(&ok);
        if (ok && pid <= qint64(INT32_MAX)) return pid;
    }
    return std::nullopt;
}

bool processExists(qint64 pid) {
    if (pid <= 0 || pid > qint64(INT32_MAX)) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QStringList removeLeftoversOfEndedProcesses(const QString& folder) {
    QStringList removed;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const std::optional<qint64> owner = leftoverOwner(name);
        if (!owner || processExists(*owner)) continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        const bool staged = stagedName().match(name).hasMatch();
        bool gone = false;
        if (staged && S_ISREG(st.st_mode)) gone = ::unlink(QFile::encodeName(path).constData()) == 0;
        else if (!staged && S_ISDIR(st.st_mode)) gone = QDir(path).removeRecursively();
        if (gone) removed.append(name);
    }
    return removed;
}

}  // namespace fenwa
