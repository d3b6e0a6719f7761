#include "core/atomic_file.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>

namespace fenwa {

namespace {
constexpr qint64 kMaxWriteBytes = qint64(64) << 20;
}  // namespace

AtomicFile::AtomicFile(const QString& path) : path_(path), file_(std::make_unique<QSaveFile>(path)) {
    if (!file_->open(QIODevice::WriteOnly))
        throw AtomicFileError(QStringLiteral("Cannot open file"), file_->errorString(), path_);
}

AtomicFile::~AtomicFile() {
    if (file_) file_->cancelWriting();
}

void AtomicFile::write(const char* data, qint64 length) {
    qint64 done = 0;
    while (done < length) {
        errno = 0;  // the write's own reason, read right after it fails
        const qint64 n = file_->write(data + done, std::min(length - done, kMaxWriteBytes));
        if (n <= 0) {
            const int osErrno = n < 0 ? errno : 0;
            throw AtomicFileError(QStringLiteral("Cannot write file"), file_->errorString(), path_, osErrno);
        }
        done += n;
    }
    written_ += length;
}

void AtomicFile::commit() {
    errno = 0;
    if (!file_->commit()) {
        const int osErrno = errno;
        const QString reason = file_->errorString();
        file_.reset();
        throw AtomicFileError(QStringLiteral("Cannot write file"), reason, path_, osErrno);
    }
    file_.reset();
}

void writeFileAtomically(const QString& path, std::string_view bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

}  // namespace fenwa
