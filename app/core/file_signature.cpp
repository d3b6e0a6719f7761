/*
 * Detects that an input changed during a run by comparing two stat results, one from before the
 * first read and one from after the last.
 */
#include "core/file_signature.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "core/worker.h"

namespace fenwa {

FileSignature fileSignature(const QString& path) {
    struct stat st {};
    // A failed stat gives size -1, so a file that vanished after its first signature counts as
    // changed.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_dev),
            quint64(st.st_ino)};
}

InputChangedException::InputChangedException(const QString& path)
    : Exception(QFileInfo(path).fileName() +
                QStringLiteral(" changed while it was being read, so what was read is incomplete. Process it again "
                               "once the file is complete.")) {}

void throwIfChanged(const QString& path, const FileSignature& before, const QStringList& made) {
    if (fileSignature(path) == before) return;
    // Outputs made from a partial read go before the throw, so none is left looking finished.
    for (const QString& output : made) QFile::remove(output);
    throw InputChangedException(path);
}

// Parameters are taken by value because the coroutine outlives the caller's temporaries while it
// is suspended.
QCoro::Task<void> dropIfChanged(QString path, FileSignature before, QStringList made) {
    auto checking = runOnWorker([path, before, made] { throwIfChanged(path, before, made); });
    co_await checking;
}

}  // namespace fenwa
