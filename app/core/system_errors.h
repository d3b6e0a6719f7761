#pragma once

#include <QString>

#include "core/errors.h"

namespace fenwa {

// Malformed or truncated data in a file or text; text form "FormatException: " + message.
class FormatException : public Error {
public:
    explicit FormatException(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString toString() const override { return QStringLiteral("FormatException: ") + message_; }

private:
    QString message_;
};

// A caller passed a value the operation cannot take; text form "Invalid argument(s): " + message.
class ArgumentError : public Error {
public:
    explicit ArgumentError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString toString() const override { return QStringLiteral("Invalid argument(s): ") + message_; }

private:
    QString message_;
};

// A failed file-system operation: what was attempted, on which path, and the OS's reason.
// Text form: "FileSystemException: Cannot open file, path = '/x' (OS Error: Permission denied, errno = 13)".
class FileSystemException : public Error {
public:
    // osErrno 0: no OS reason is known.
    FileSystemException(QString message, QString path, int osErrno = 0);
    const QString& message() const { return message_; }
    const QString& path() const { return path_; }
    int osErrno() const { return errno_; }
    QString toString() const override;

protected:
    virtual QString typeName() const { return QStringLiteral("FileSystemException"); }

private:
    QString message_;
    QString path_;
    int errno_;
};

// A file or folder that does not exist (ENOENT, ENOTDIR).
class PathNotFoundException : public FileSystemException {
public:
    using FileSystemException::FileSystemException;

protected:
    QString typeName() const override { return QStringLiteral("PathNotFoundException"); }
};

// Throws PathNotFoundException for a missing path, else FileSystemException.
[[noreturn]] void throwFileSystemError(const QString& message, const QString& path, int osErrno);

}  // namespace fenwa
