#pragma once

// Whether a user's file stayed the same while a run read it. A run that reads a file someone is
// still writing gets only the part that was there: it takes the file's signature before it reads
// and compares it after, and a file that changed meanwhile is not reported done.
//
//   const FileSignature before = fileSignature(input);   // before the first read
//   ... convert, compress, hash, upload ...
//   throwIfChanged(input, before);                       // InputChangedException when it changed

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include "core/errors.h"

namespace fenwa {

// Size, modification time and identity of a file (links followed); size -1 when it cannot be read.
struct FileSignature {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileSignature&) const = default;
};

// Blocking (one stat).
FileSignature fileSignature(const QString& path);

// The file changed (grew, was written or replaced) while it was being read.
class InputChangedException : public Exception {
public:
    explicit InputChangedException(const QString& path);
};

// Throws InputChangedException when the file's signature is no longer `before`, after removing
// the files `made` from what was read. Blocking.
void throwIfChanged(const QString& path, const FileSignature& before, const QStringList& made = {});

// throwIfChanged on a worker, for a run on the main thread.
QCoro::Task<void> dropIfChanged(QString path, FileSignature before, QStringList made = {});

}  // namespace fenwa
