#pragma once

// Every error type shared by the application. Each has one text form (toString), which is what a
// notifier publishes and a user reads: "TypeName: message" for the typed ones, "Exception: " +
// sentence for plain errors.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <exception>

#include "core/units.h"

namespace fenwa {

// Base of every error the application raises itself; its text form is what users see.
class Error : public std::exception {
public:
    virtual QString toString() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray what_;
};

// A plain error carrying one sentence; its text form is "Exception: " + sentence.
class Exception : public Error {
public:
    explicit Exception(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString toString() const override { return QStringLiteral("Exception: ") + message_; }

private:
    QString message_;
};

// What a wait on a store throws when the store's notifier went first (the application closes);
// the caller's own guard drops it.
inline Exception storeGoneError() { return Exception(QStringLiteral("The application is closing.")); }

// Removes one leading "Exception: " and nothing else.
QString stripExceptionPrefix(const QString& text);

// Text form of any error: ours give toString(), others what().
QString errorText(const std::exception& error);
QString errorText(const std::exception_ptr& error);

// Common base of the application's own exception types.
class AppException : public Error {};

// An exception whose text is its type name, ": " and its message.
class MessageException : public AppException {
public:
    const QString& message() const { return message_; }
    QString toString() const override { return typeName() + QStringLiteral(": ") + message_; }
    virtual QString typeName() const = 0;

protected:
    explicit MessageException(QString message) : message_(std::move(message)) {}

private:
    QString message_;
};

#define FENWA_MESSAGE_EXCEPTION(Name, Text)                                        \
    class Name : public MessageException {                                         \
    public:                                                                        \
        explicit Name(QString message) : MessageException(std::move(message)) {}   \
        QString typeName() const override { return QStringLiteral(Text); }         \
    };

FENWA_MESSAGE_EXCEPTION(ChunkingException, "ChunkingException")
FENWA_MESSAGE_EXCEPTION(CompressionException, "CompressionException")
FENWA_MESSAGE_EXCEPTION(ConversionException, "ConversionException")
FENWA_MESSAGE_EXCEPTION(TrainingException, "TrainingException")
// Something this installation or this reader deliberately cannot do (a missing bridge library, a
// refused codec); text form "Unsupported operation: " + message.
FENWA_MESSAGE_EXCEPTION(UnsupportedOperationException, "Unsupported operation")

#undef FENWA_MESSAGE_EXCEPTION

// Malformed or truncated data in a file or text; text form "FormatException: " + message.
class FormatException : public Error {
public:
    explicit FormatException(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    QString toString() const override { return QStringLiteral("FormatException: ") + message_; }

private:
    QString message_;
};

// A caller passed a value the operation cannot take (a NUL character in a path handed to the
// bridge, say); text form "Invalid argument(s): " + message.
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
    QString toString() const override { return text(true); }
    // The same error about another path: a staged file's failure told about the user's file.
    virtual std::exception_ptr withPath(const QString& path) const;

protected:
    virtual QString typeName() const { return QStringLiteral("FileSystemException"); }
    // The text form, with or without the OS reason's part.
    QString text(bool withOsError) const;

private:
    QString message_;
    QString path_;
    int errno_;
};

// A file or folder that does not exist (ENOENT, ENOTDIR).
class PathNotFoundException : public FileSystemException {
public:
    using FileSystemException::FileSystemException;
    std::exception_ptr withPath(const QString& path) const override;

protected:
    QString typeName() const override { return QStringLiteral("PathNotFoundException"); }
};

// Throws PathNotFoundException for a missing path, else FileSystemException.
[[noreturn]] void throwFileSystemError(const QString& message, const QString& path, int osErrno);

// The size limits of core/units.h, one per kind of work.
enum class SizeLimit { frame, conversion, cloudUpload };

constexpr qint64 sizeLimitBytes(SizeLimit limit) {
    switch (limit) {
    case SizeLimit::frame: return kFrameLimitBytes;
    case SizeLimit::conversion: return kConversionCeilingBytes;
    case SizeLimit::cloudUpload: return kCloudUploadLimitBytes;
    }
    return 0;
}

// A file above one of the size limits; its text form, which users read, names the file's size, the
// limit and what to do instead.
class SizeLimitException : public AppException {
public:
    SizeLimit limit() const { return limit_; }
    qint64 sizeBytes() const { return sizeBytes_; }
    qint64 limitBytes() const { return limitBytes_; }
    QString toString() const override;

protected:
    SizeLimitException(SizeLimit limit, qint64 sizeBytes, qint64 limitBytes)
        : limit_(limit), sizeBytes_(sizeBytes), limitBytes_(limitBytes) {}

private:
    SizeLimit limit_;
    qint64 sizeBytes_;
    qint64 limitBytes_;
};

// The exception of one limit, so that a caller catches the limit it handles.
template <SizeLimit L>
class SizeLimitExceeded : public SizeLimitException {
public:
    explicit SizeLimitExceeded(qint64 sizeBytes, qint64 limitBytes = sizeLimitBytes(L))
        : SizeLimitException(L, sizeBytes, limitBytes) {}
};

using FileTooLargeException = SizeLimitExceeded<SizeLimit::frame>;
using ConversionSizeLimitException = SizeLimitExceeded<SizeLimit::conversion>;
using CloudUploadSizeLimitException = SizeLimitExceeded<SizeLimit::cloudUpload>;

class BatchCancelledException : public AppException {
public:
    QString toString() const override { return QStringLiteral("Batch run cancelled by user"); }
};

}  // namespace fenwa
