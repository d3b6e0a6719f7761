/*
 * Gives temporary files and folders names that carry their owner's pid, so that a later process
 * can tell whose they are and remove them once the owner has ended. An output is staged beside its
 * final path by stagingPathFor() and renamed into place by landStaged(). Staging folders can be
 * anywhere, so each process keeps a list of them on disk, which sweepRecordedStagingFolders()
 * reads in a later run. Names are the only link between creating and sweeping: ownedTag() and
 * keptExtension() must keep producing what the patterns here accept.
 */
#include "core/owned_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/paths.h"

namespace fenwa {

namespace {

// "<pid>-<12 hex>": the owner and a random part that keeps names of one owner apart.
QString ownedTag() {
    // Id128 is plain hex without braces or dashes, so a tag looks like "4321-0123456789ab".
    return QString::number(::getpid()) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The short form, and the earlier form that ended with "-" and the whole final name.
const QRegularExpression& stagedName() {
    // Group 1 is the owner's pid. The dot must match everything because the earlier form holds a
    // whole file name, and that may contain a line break.
    static const QRegularExpression re(
        QStringLiteral("^\\.fenwa-([1-9][0-9]{0,9})-[0-9a-f]{12}(?:\\.[A-Za-z0-9]{1,16}|-.+)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression& recordsListName() {
    static const QRegularExpression re(QStringLiteral("^([1-9][0-9]{0,9})-[0-9a-f]{12}\\.list$"));
    return re;
}

// The final name's last extension when it is short and plain, with its dot; else empty.
QString keptExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot at all and a leading dot only: ".profile" keeps nothing, "data.tar.gz"
    // keeps ".gz".
    if (dot <= 0) return {};
    const QString ext = fileName.mid(dot + 1);
    if (ext.isEmpty() || ext.size() > 16) return {};
    for (const QChar c : ext) {
        // isLetterOrNumber() accepts letters of every script, but stagedName() takes ASCII only;
        // without the first test a staged file could get a name the sweep doesn't recognize.
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return {};
    }
    return QLatin1Char('.') + ext;
}

// This process's list of the folders it staged files in, one NUL-ended path per folder.
class StagingRecords {
public:
    static StagingRecords& instance() {
        static StagingRecords records;
        return records;
    }

    // Adds the folder to the list once; a list that cannot be written leaves the file unrecorded.
    void record(const QString& folder) {
        QString listPath;
        try {
            listPath = stagingRecordsFolder() + QLatin1Char('/') + tag_ + QStringLiteral(".list");
        } catch (const std::exception&) {
            return;
        }
        // The list's path is part of the key, so a folder is written again if the support folder
        // moves to another place.
        const QString key = listPath + QChar(0) + folder;
        QMutexLocker lock(&mutex_);
        // Added before the disk steps, so removeOwnLeftovers() still finds the folder when the
        // list cannot be written.
        if (!folders_.contains(folder)) folders_.append(folder);
        if (recorded_.contains(key)) return;
        if (!QDir().mkpath(QFileInfo(listPath).absolutePath())) return;
        const int fd = ::open(QFile::encodeName(listPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        QByteArray entry = QFile::encodeName(folder);
        // NUL ends an entry because it is the one byte a path cannot contain; a line break can be
        // part of a folder name.
        entry.append('\0');
        const bool written = ::write(fd, entry.constData(), size_t(entry.size())) == entry.size();
        ::close(fd);
        // A failed or short write is not marked as recorded, so the next file staged in this
        // folder tries again.
        if (written) recorded_.insert(key);
    }

    // Every folder this process staged a file in, listed or not.
    QStringList folders() {
        QMutexLocker lock(&mutex_);
        return folders_;
    }

private:
    // The tag is drawn once, which gives the process a single list file for its whole life.
    StagingRecords() : tag_(ownedTag()) {}
    QMutex mutex_;
    QSet<QString> recorded_;
    QStringList folders_;
    const QString tag_;
};

const QRegularExpression& workingFolderName() {
    static const QRegularExpression re(QStringLiteral("^fenwa_[a-z]+_([1-9][0-9]{0,9})-[0-9a-f]{12}$"));
    return re;
}

}  // namespace

// Records the folder before the caller can create the file, so a crash in between leaves at most a
// needless entry. Staging in the final folder itself keeps the later rename within one directory,
// with no copying.
QString stagingPathFor(const QString& finalPath) {
    const QFileInfo info(finalPath);
    const QString folder = info.absolutePath();
    StagingRecords::instance().record(folder);
    return folder + QStringLiteral("/.fenwa-") + ownedTag() + keptExtension(info.fileName());
}

LandingError::LandingError(QString path, int osErrno)
    : Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(osErrno))),
      path_(std::move(path)),
      errno_(osErrno) {}

void landStaged(const QString& staged, const QString& finalPath) {
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        // Saved first because removing the staged file may overwrite errno.
        const int osErrno = errno;
        QFile::remove(staged);
        throw LandingError(finalPath, osErrno);
    }
}

QString createWorkingFolder(const QString& prefix) {
    const QString temp = QDir::tempPath();
    for (int attempt = 0;; ++attempt) {
        const QString path = temp + QLatin1Char('/') + prefix + ownedTag();
        // mkdir both tests and creates in one step, so two processes cannot end up with the same
        // folder; 0700 keeps other users out.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
        // Only a name collision is worth a new random tag. Attempts run from 0 to 16, so the 17th
        // collision in a row is reported as an error.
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
        // The patterns allow ten digits, so a name can hold 9999999999, which is above the pid
        // range and yields no owner.
        if (ok && pid <= qint64(INT32_MAX)) return pid;
    }
    return std::nullopt;
}

bool processExists(qint64 pid) {
    // Zero and negative values must not reach kill(), where they address process groups instead of
    // one process.
    if (pid <= 0 || pid > qint64(INT32_MAX)) return false;
    // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists
    // but belongs to another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

namespace {

// Removes, among folder's direct entries, the staged outputs and working folders of the owners
// `mine` picks (removeLeftoversOfEndedProcesses).
template <class Pick>
QStringList removeLeftoversOf(const QString& folder, Pick mine) {
    QStringList removed;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const std::optional<qint64> owner = leftoverOwner(name);
        if (!owner || !mine(*owner)) continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is neither a
        // regular file nor a folder below and stays.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        const bool staged = stagedName().match(name).hasMatch();
        bool gone = false;
        // The entry's type must fit its name: staged names are removed only as regular files,
        // working folder names only as folders.
        if (staged && S_ISREG(st.st_mode)) gone = ::unlink(QFile::encodeName(path).constData()) == 0;
        else if (!staged && S_ISDIR(st.st_mode)) gone = QDir(path).removeRecursively();
        if (gone) removed.append(name);
    }
    return removed;
}

}  // namespace

QStringList removeLeftoversOfEndedProcesses(const QString& folder) {
    // A pid since reused by an unrelated process counts as running, so those leftovers wait for a
    // later sweep.
    return removeLeftoversOf(folder, [](qint64 owner) { return !processExists(owner); });
}

// Matches by pid alone and cannot tell finished work from work in progress, so call it only when
// this process no longer uses its staged files or working folders.
QStringList removeOwnLeftovers() {
    const qint64 self = ::getpid();
    const auto own = [self](qint64 owner) { return owner == self; };
    QStringList removed = removeLeftoversOf(QDir::tempPath(), own);
    for (const QString& folder : StagingRecords::instance().folders()) removed += removeLeftoversOf(folder, own);
    return removed;
}

QString stagingRecordsFolder() { return appSupportDir() + QStringLiteral("/staging"); }

QStringList sweepRecordedStagingFolders() {
    QString records;
    try {
        records = stagingRecordsFolder();
    } catch (const std::exception&) {
        return {};
    }
    QStringList removed;
    QSet<QString> swept;
    for (const QString& name : QDir(records).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = recordsListName().match(name);
        // The list of a running process is skipped, this process's own included, since it may
        // still grow.
        if (!m.hasMatch() || processExists(m.captured(1).toLongLong())) continue;
        const QString listPath = records + QLatin1Char('/') + name;
        QFile list(listPath);
        if (!list.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = list.readAll();
        list.close();
        for (const QByteArray& entry : bytes.split('\0')) {
            const QString folder = QFile::decodeName(entry);
            // Splitting "/a", NUL, "/b", NUL gives "/a", "/b" and an empty last piece, which is
            // dropped here. Folders named by several lists are swept once.
            if (folder.isEmpty() || swept.contains(folder)) continue;
            swept.insert(folder);
            removed += removeLeftoversOfEndedProcesses(folder);
        }
        // Removed only after its folders were swept, so an interrupted sweep finds the list again
        // next time.
        QFile::remove(listPath);
    }
    return removed;
}

}  // namespace fenwa
