/*
 * Wraps POSIX descriptors in calls that either finish or throw an error carrying the path and
 * errno. Short transfers and interrupted calls are absorbed in the loops of readAt and writeAll,
 * and copyBytes builds its block copy on readAt. Code that writes should end with close(), because
 * the destructor drops any error the system reports at that point.
 */
#include "compression/file_io.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/errors.h"

namespace fenwa {

namespace {

// Largest single read or write; the kernel caps a call at just under 2 GiB anyway.
constexpr qint64 kMaxIo = qint64(64) << 20;

}  // namespace

FileHandle FileHandle::openRead(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwFileSystemError(QStringLiteral("Cannot open file"), path, errno);
    // Only a hint for read-ahead over the whole file (length 0 means to the end), so its result is
    // ignored.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return FileHandle(fd, path);
}

FileHandle FileHandle::openWrite(const QString& path, bool truncate) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) throwFileSystemError(QStringLiteral("Cannot open file"), path, errno);
    return FileHandle(fd, path);
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

void FileHandle::close() {
    if (fd_ < 0) return;
    // The member is cleared before the system call, so the destructor cannot close the same number
    // again when this throws. After EINTR Linux has already released the descriptor, so that
    // counts as closed.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throwFileSystemError(QStringLiteral("Cannot close file"), path_, errno);
}

qint64 FileHandle::readAt(uint8_t* dst, qint64 length, qint64 offset) {
    qint64 done = 0;
    while (done < length) {
        const size_t want = size_t(std::min(length - done, kMaxIo));
        // pread leaves the file position alone, while read advances it, which is what lets
        // copyBytes continue from block to block.
        const ssize_t got = offset < 0 ? ::read(fd_, dst + done, want) : ::pread(fd_, dst + done, want, offset + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileSystemError(QStringLiteral("Read failed"), path_, errno);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void FileHandle::writeAll(const uint8_t* src, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t put = ::write(fd_, src + done, size_t(std::min(length - done, kMaxIo)));
        if (put < 0) {
            if (errno == EINTR) continue;
            throwFileSystemError(QStringLiteral("Write failed"), path_, errno);
        }
        done += put;
    }
}

qint64 fileLength(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        throwFileSystemError(QStringLiteral("Cannot retrieve length of file"), path, errno);
    }
    // stat succeeds on a directory too, so that case is turned into an error by hand.
    if (S_ISDIR(st.st_mode)) throwFileSystemError(QStringLiteral("Cannot retrieve length of file"), path, EISDIR);
    return qint64(st.st_size);
}

void syncToDisk(const QString& path) {
    FileHandle file = FileHandle::openRead(path);
    if (::fdatasync(file.fd()) != 0) throwFileSystemError(QStringLiteral("Cannot write file"), path, errno);
    file.close();
}

qint64 copyBytes(FileHandle& from, const ByteSink& to, std::optional<qint64> length) {
    std::vector<uint8_t> block(static_cast<size_t>(kCopyBlockBytes));
    qint64 copied = 0;
    for (;;) {
        qint64 want = kCopyBlockBytes;
        if (length) {
            const qint64 remaining = *length - copied;
            // With a length of 10 MiB the blocks are 4, 4 and 2 MiB; then nothing remains and the
            // loop ends without reading past the range. Blocks already passed on stay with the
            // sink if a later read fails.
            if (remaining == 0) break;
            want = std::min(remaining, kCopyBlockBytes);
        }
        const qint64 got = from.readAt(block.data(), want);
        if (got == 0) {
            if (length) {
                throw FormatException(QStringLiteral("Unexpected EOF: ") + QString::number(*length - copied) +
                                      QStringLiteral(" bytes still expected"));
            }
            break;
        }
        to(block.data(), got);
        copied += got;
    }
    return copied;
}

}  // namespace fenwa
