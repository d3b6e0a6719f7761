/*
 * Picks the exception type for a failed file operation from its errno and renders the failure as
 * text, leaving out an empty path and an errno of 0.
 */
#include "core/system_errors.h"

#include <cerrno>
#include <cstring>

namespace fenwa {

FileSystemException::FileSystemException(QString message, QString path, int osErrno)
    : message_(std::move(message)), path_(std::move(path)), errno_(osErrno) {}

QString FileSystemException::toString() const {
    // typeName() is virtual, so a PathNotFoundException prints its own name through this same
    // code.
    QString text = typeName() + QStringLiteral(": ") + message_;
    if (!path_.isEmpty()) text += QStringLiteral(", path = '") + path_ + QLatin1Char('\'');
    if (errno_ != 0) {
        text += QStringLiteral(" (OS Error: ") + QString::fromLocal8Bit(std::strerror(errno_)) +
                QStringLiteral(", errno = ") + QString::number(errno_) + QLatin1Char(')');
    }
    return text;
}

void throwFileSystemError(const QString& message, const QString& path, int osErrno) {
    if (osErrno == ENOENT || osErrno == ENOTDIR) throw PathNotFoundException(message, path, osErrno);
    throw FileSystemException(message, path, osErrno);
}

}  // namespace fenwa
