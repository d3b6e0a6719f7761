#pragma once
// Blocking file helpers for worker jobs: sizes, whole and ranged reads into native memory and
// 4 MiB block copies (whole-file writes: core/atomic_file.h). Every failure of the
// file system is a FileSystemException (PathNotFoundException for a missing path).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/units.h"

namespace fenwa {

inline constexpr qint64 kCopyBlockBytes = 4 * kMiB;

// An open POSIX file descriptor, closed by the destructor.
class FileHandle {
public:
    static FileHandle openRead(const QString& path);
    // Created when missing; truncated when `truncate`, else appended to.
    static FileHandle openWrite(const QString& path, bool truncate);
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    // Reads up to `length` bytes at `offset` (or at the current position when offset < 0); stops
    // early only at the end of the file. Returns the count read.
    qint64 readAt(uint8_t* dst, qint64 length, qint64 offset = -1);
    void writeAll(const uint8_t* src, qint64 length);
    void close();

private:
    FileHandle(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    QString path_;
};

// Size of the file at path in bytes.
qint64 fileLength(const QString& path);

// Writes the file's data through to the disk.
void syncToDisk(const QString& path);

// Copies `length` bytes (or everything up to the end when none) from `from` to `to` in 4 MiB
// blocks. A source that ends early raises FormatException "Unexpected EOF: N bytes still expected".
using ByteSink = std::function<void(const uint8_t* data, qint64 length)>;
qint64 copyBytes(FileHandle& from, const ByteSink& to, std::optional<qint64> length = std::nullopt);

}  // namespace fenwa
