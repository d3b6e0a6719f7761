#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace fenwa {

// A new, uniquely named folder in the system temporary folder whose name begins with prefix
// ("fenwa_verify_"); throws FileSystemException when it cannot be made.
QString createTempFolder(const QString& prefix);

// Removes the folder and everything in it on a worker; a failure is ignored.
QCoro::Task<void> removeTempFolder(QString path);

}  // namespace fenwa
