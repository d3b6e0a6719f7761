/*
 * Writes a file through QSaveFile, whose temporary file replaces the target in commit(); after
 * that file_ is null, so write() and commit() must not be called again.
 */
#include "formats/output_file.h"

#include "formats/format_exception.h"

namespace fenwa {

OutputFile::OutputFile(const QString& path) : path_(path), file_(std::make_unique<QSaveFile>(path)) {
    if (!file_->open(QIODevice::WriteOnly))
        throw FileSystemException(QStringLiteral("Cannot open file (%1)").arg(file_->errorString()), path_);
}

OutputFile::~OutputFile() {
    if (file_) file_->cancelWriting();
}

void OutputFile::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take just part of the bytes, so the loop goes on from done. Zero counts as a
        // failure, or the loop would never end.
        const qint64 n = file_->write(bytes.data() + done, qint64(bytes.size() - done));
        if (n <= 0)
            throw FileSystemException(QStringLiteral("Cannot write file (%1)").arg(file_->errorString()), path_);
        done += std::size_t(n);
    }
    written_ += qint64(bytes.size());
}

void OutputFile::commit() {
    if (!file_->commit())
        throw FileSystemException(QStringLiteral("Cannot write file (%1)").arg(file_->errorString()), path_);
    file_.reset();
}

void writeWholeFile(const QString& path, std::string_view bytes) {
    OutputFile file(path);
    file.write(bytes);
    file.commit();
}

}  // namespace fenwa
