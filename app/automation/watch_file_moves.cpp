#include "automation/watch_file_moves.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/app_log.h"
#include "core/errors.h"
#include "model/pipeline_kinds.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace fenwa {

namespace {

// rename(2) that fails with EEXIST instead of replacing the target.
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

// Copies into a file that must not exist yet, syncs it and checks its size; EEXIST when taken.
int copyExclusively(const QString& from, const QString& to) {
    // Not blocking: a pipe opened for reading would wait for a writer.
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat kind {};
    if (::fstat(in, &kind) != 0 || !S_ISREG(kind.st_mode)) {
        ::close(in);
        return EINVAL;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = errno;
                break;
            }
            done += w;
        }
        if (error) break;
    }
    if (!error && ::fsync(out) != 0) error = errno;
    struct stat a {}, b {};
    if (!error && (::fstat(in, &a) != 0 || ::fstat(out, &b) != 0 || a.st_size != b.st_size)) error = error ? error : EIO;
    ::close(in);
    if (::close(out) != 0 && !error) error = errno;
    if (error) ::unlink(QFile::encodeName(to).constData());
    return error;
}

}  // namespace

QString moveToSubfolder(const QString& path, const QString& destinationDir) {
    if (!QDir().mkpath(destinationDir))
        throw FileSystemException(QStringLiteral("Cannot create directory"), destinationDir, EACCES);
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString stamp = QDateTime::currentDateTime().toString(copyTimestampFormat);
    const QDir dest(destinationDir);
    for (int n = 0;; ++n) {
        QString target;
        if (n == 0) target = dest.filePath(name);
        else if (n == 1) target = dest.filePath(base + QLatin1Char('_') + stamp + extension);
        else target = dest.filePath(base + QLatin1Char('_') + stamp + QLatin1Char('_') + QString::number(n) + extension);
        int error = renameNoReplace(path, target);
        if (error == EXDEV) {
            error = copyExclusively(path, target);
            if (error == 0) {
                if (!QFile::remove(path)) appLog(QStringLiteral("WatchFolder"), QStringLiteral("Copied but could not remove ") + path);
                return target;
            }
        }
        if (error == 0) return target;
        if (error != EEXIST) throwFileSystemError(QStringLiteral("Cannot move file"), path, error);
    }
}

}  // namespace fenwa
