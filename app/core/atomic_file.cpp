/*
 * Replaces files whole by writing to a staged file and renaming it. The constructor resolves
 * links, checks the existing target and opens the staged file; write() appends to it, and commit()
 * syncs, closes and renames. An open descriptor marks an unfinished file: the destructor removes
 * the staged file only while fd_ is still set. moveAsideUnreadable() stands apart and only
 * renames.
 */
#include "core/atomic_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/owned_files.h"

namespace fenwa {

namespace {

constexpr qint64 kMaxWriteBytes = qint64(64) << 20;

QString reasonOf(int osErrno) { return QString::fromLocal8Bit(std::strerror(osErrno)); }

// Where the bytes finally go: through a link to the file it names.
QString resolvedTarget(const QString& path) {
    // Renaming over a link would replace the link itself, so the file it names becomes the target.
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString target = info.symLinkTarget();
    return target.isEmpty() ? path : target;
}

}  // namespace

AtomicFile::AtomicFile(const QString& path) : path_(path), target_(resolvedTarget(path)) {
    const QByteArray target = QFile::encodeName(target_);
    struct stat existing {};
    const bool replaces = ::stat(target.constData(), &existing) == 0;
    if (replaces && S_ISDIR(existing.st_mode))
        throw AtomicFileError(QStringLiteral("Cannot open file"), reasonOf(EISDIR), path_, EISDIR);
    // A rename needs write permission on the folder, not on the file, so without this check a
    // read-only file would be replaced.
    if (replaces && ::access(target.constData(), W_OK) != 0) {
        const int osErrno = errno;
        throw AtomicFileError(QStringLiteral("Cannot open file"), reasonOf(osErrno), path_, osErrno);
    }
    staged_ = stagingPathFor(target_);
    fd_ = ::open(QFile::encodeName(staged_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int osErrno = errno;
        throw AtomicFileError(QStringLiteral("Cannot open file"), reasonOf(osErrno), path_, osErrno);
    }
    // The mode given to open() is reduced by the umask, so the old permissions are set explicitly.
    if (replaces) ::fchmod(fd_, existing.st_mode & 07777);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(QFile::encodeName(staged_).constData());
}

void AtomicFile::write(const char* data, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, size_t(std::min(length - done, kMaxWriteBytes)));
        // A signal interrupted the call before any byte was written, so the same part is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; it is reported as a full disk, which also keeps
            // the loop from running forever.
            const int osErrno = n < 0 ? errno : ENOSPC;
            throw AtomicFileError(QStringLiteral("Cannot write file"), reasonOf(osErrno), path_, osErrno);
        }
        done += n;
    }
    written_ += length;
}

void AtomicFile::commit() {
    int osErrno = 0;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (::fdatasync(fd_) != 0) osErrno = errno;
    // Clearing fd_ first keeps the destructor from closing the descriptor a second time. From here
    // on, commit() itself removes the staged file on failure.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && osErrno == 0 && errno != EINTR) osErrno = errno;
    if (osErrno == 0 &&
        std::rename(QFile::encodeName(staged_).constData(), QFile::encodeName(target_).constData()) != 0)
        osErrno = errno;
    if (osErrno != 0) {
        ::unlink(QFile::encodeName(staged_).constData());
        throw AtomicFileError(QStringLiteral("Cannot write file"), reasonOf(osErrno), path_, osErrno);
    }
}

void writeFileAtomically(const QString& path, std::string_view bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

QString moveAsideUnreadable(const QString& path) {
    const QString stamped = path + QStringLiteral(".unreadable-") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = stamped;
    // exists() follows links and is false for a dangling one, so links are tested separately.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stamped + QLatin1Char('_') + QString::number(n);
    if (!QFile::rename(path, target))
        throw Exception(QStringLiteral("Cannot move the unreadable file ") + path + QStringLiteral(" aside"));
    return target;
}

}  // namespace fenwa
