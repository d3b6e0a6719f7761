#pragma once

// Every file the application writes whole goes through here: the bytes go to a temporary file
// beside the target, which is renamed over the target only by commit(). Without a commit (a
// failure or an exception on the way) the temporary file is removed, so a failure never leaves a
// partial file under the target's name and keeps a previous file there as it was.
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

class QSaveFile;

namespace fenwa {

class AtomicFileError : public FileSystemException {
public:
    AtomicFileError(const QString& what, QString reason, const QString& path, int osErrno = 0)
        : FileSystemException(what + QStringLiteral(" (") + reason + QLatin1Char(')'), path, osErrno),
          reason_(std::move(reason)) {}
    const QString& reason() const { return reason_; }
    // The reason is in the message already.
    QString toString() const override { return text(false); }

private:
    QString reason_;
};

class AtomicFile {
public:
    // Opens the temporary file; the target's folder must exist.
    explicit AtomicFile(const QString& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const char* data, qint64 length);
    void write(std::string_view bytes) { write(bytes.data(), qint64(bytes.size())); }
    void write(const uint8_t* data, qint64 length) { write(reinterpret_cast<const char*>(data), length); }
    // Renames the temporary file over the target.
    void commit();

    qint64 written() const { return written_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QSaveFile> file_;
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

}  // namespace fenwa
