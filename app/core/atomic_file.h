#pragma once

// Every file the application writes whole goes through here: the bytes go to a staged file
// beside the target (stagingPathFor, core/owned_files.h: a short owner-stamped name, found by the
// next start if the process is killed), which is synced and renamed over the target only by
// commit(). Without a commit (a failure or an exception on the way) the staged file is removed,
// so a failure never leaves a partial file under the target's name and keeps a previous file
// there as it was. A target that is a link is written through it; a replaced file keeps its
// permissions, a new one gets 0666 less the umask.
//
// Failures throw AtomicFileError, a FileSystemException "Cannot open file (<reason>)" or "Cannot
// write file (<reason>)" with the target's path; callers that word their own sentence use
// reason(), the file system's own words. A failed write or commit also keeps the OS's errno
// (osErrno()), so a caller can tell a full disk apart.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/errors.h"

namespace fenwa {

class AtomicFileError : public FileSystemException {
public:
    AtomicFileError(const QString& what, QString reason, const QString& path, int osErrno = 0)
        : FileSystemException(what + QStringLiteral(" (") + reason + QLatin1Char(')'), path, osErrno),
          what_(what),
          reason_(std::move(reason)) {}
    const QString& reason() const { return reason_; }
    // The reason is in the message already.
    QString toString() const override { return text(false); }
    std::exception_ptr withPath(const QString& path) const override {
        return std::make_exception_ptr(AtomicFileError(what_, reason_, path, osErrno()));
    }

private:
    QString what_;
    QString reason_;
};

class AtomicFile {
public:
    // Opens the staged file; the target's folder must exist.
    explicit AtomicFile(const QString& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const char* data, qint64 length);
    void write(std::string_view bytes) { write(bytes.data(), qint64(bytes.size())); }
    void write(const uint8_t* data, qint64 length) { write(reinterpret_cast<const char*>(data), length); }
    // Syncs the staged file's data and renames it over the target.
    void commit();

    qint64 written() const { return written_; }
    const QString& path() const { return path_; }

private:
    void discard();

    QString path_;    // as given: what errors name
    QString target_;  // where the rename goes (a link's target)
    QString staged_;
    int fd_ = -1;
    qint64 written_ = 0;
};

// Writes bytes as the whole content of path.
void writeFileAtomically(const QString& path, std::string_view bytes);
inline void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, std::string_view(bytes.constData(), size_t(bytes.size())));
}
inline void writeFileAtomically(const QString& path, const uint8_t* data, qint64 length) {
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size_t(length)));
}

// Keeps a stored file that cannot be read for the user: renames it to
// "<name>.unreadable-<yyyyMMdd_HHmmss>" beside it ("_2", "_3", ... when that is taken) and returns
// the new path. Throws Exception when the rename fails; the file then stays where it was.
QString moveAsideUnreadable(const QString& path);

}  // namespace fenwa
