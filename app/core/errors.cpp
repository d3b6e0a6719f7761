/*
 * Builds the texts users read for errors and turns OS error numbers into typed exceptions. The
 * class hierarchy supplies the type name through typeName(), while text() puts message, path and
 * OS reason together. errorText() accepts any error, and throwFileSystemError() picks the class
 * from errno.
 */
#include "core/errors.h"

#include <cerrno>
#include <cstring>

#include "core/format.h"
#include "core/units.h"

namespace fenwa {

const char* Error::what() const noexcept {
    // The bytes live in the object because what() returns a bare pointer; it stays valid until the
    // next what() call or the end of the error.
    what_ = toString().toUtf8();
    return what_.constData();
}

QString stripExceptionPrefix(const QString& text) {
    static const QString prefix = QStringLiteral("Exception: ");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString errorText(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const Error*>(&error)) return ours->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error) {
    // A null pointer has to be caught here, since rethrowing one is undefined; it gives an empty
    // text.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

FileSystemException::FileSystemException(QString message, QString path, int osErrno)
    : message_(std::move(message)), path_(std::move(path)), errno_(osErrno) {}

QString FileSystemException::text(bool withOsError) const {
    QString text = typeName() + QStringLiteral(": ") + message_;
    if (!path_.isEmpty()) text += QStringLiteral(", path = '") + path_ + QLatin1Char('\'');
    // With errno 0 the OS part is left out, as strerror(0) would describe a success.
    if (withOsError && errno_ != 0) {
        text += QStringLiteral(" (OS Error: ") + QString::fromLocal8Bit(std::strerror(errno_)) +
                QStringLiteral(", errno = ") + QString::number(errno_) + QLatin1Char(')');
    }
    return text;
}

std::exception_ptr FileSystemException::withPath(const QString& path) const {
    return std::make_exception_ptr(FileSystemException(message_, path, errno_));
}

// Overridden because the base version would build a plain FileSystemException, and a handler for
// missing paths would no longer catch the copy.
std::exception_ptr PathNotFoundException::withPath(const QString& path) const {
    return std::make_exception_ptr(PathNotFoundException(message(), path, osErrno()));
}

void throwFileSystemError(const QString& message, const QString& path, int osErrno) {
    // ENOTDIR means a parent in the path is not a folder, so nothing can exist below it.
    if (osErrno == ENOENT || osErrno == ENOTDIR) throw PathNotFoundException(message, path, osErrno);
    throw FileSystemException(message, path, osErrno);
}

QString SizeLimitException::toString() const {
    switch (limit_) {
    case SizeLimit::frame:
        // The 500 MB here is fixed text, while the other two cases print limitBytes_.
        return QStringLiteral("FileTooLargeException: File (") + fixed(toMb(sizeBytes_), 1) +
               QStringLiteral(" MB) exceeds the 500 MB OpenZL payload limit — use Batch mode or the full pipeline to "
                              "auto-chunk files this large.");
    case SizeLimit::conversion:
        return QStringLiteral("File is ") + fixed(toMb(sizeBytes_), 1) + QStringLiteral(" MB, which exceeds the ") +
               fixed(toMb(limitBytes_), 0) +
               QStringLiteral(" MB single-conversion ceiling. Split the input or use the streaming pipeline.");
    case SizeLimit::cloudUpload:
        return QStringLiteral("File is ") + fixed(toGb(sizeBytes_), 1) + QStringLiteral(" GB — cloud upload limit is ") +
               fixed(toGb(limitBytes_), 0) +
               QStringLiteral(" GB per session. Split the file or use a pipeline script for larger jobs");
    }
    return {};
}

}  // namespace fenwa
