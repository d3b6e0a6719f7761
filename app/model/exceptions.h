/*
 * Defines the exceptions the application throws, all under AppException, so one catch of that base
 * covers them. One group carries a ready message and prefixes it with its type name. The
 * size-limit group carries byte counts instead, which a handler can read directly, and words its
 * text on demand. Cancellation has a type of its own, so a handler can tell it from a failure.
 */
#pragma once

#include <QString>
#include <QtGlobal>

#include "core/errors.h"
#include "core/units.h"

namespace fenwa {

// Common base of the application's own exception types.
class AppException : public Error {};

// An exception whose text is its type name, ": " and its message.
class MessageException : public AppException {
public:
    const QString& message() const { return message_; }
    QString toString() const override { return typeName() + QStringLiteral(": ") + message_; }
    // Left pure so that only the concrete types made by the macro below can be thrown.
    virtual QString typeName() const = 0;

protected:
    explicit MessageException(QString message) : message_(std::move(message)) {}

private:
    QString message_;
};

// Because #Name repeats the class name, ConversionException("bad row") reads "ConversionException:
// bad row".
#define FENWA_MESSAGE_EXCEPTION(Name)                                               \
    class Name : public MessageException {                                         \
    public:                                                                        \
        explicit Name(QString message) : MessageException(std::move(message)) {}   \
        QString typeName() const override { return QStringLiteral(#Name); }        \
    };

FENWA_MESSAGE_EXCEPTION(ChunkingException)
FENWA_MESSAGE_EXCEPTION(CompressionException)
FENWA_MESSAGE_EXCEPTION(ConversionException)
FENWA_MESSAGE_EXCEPTION(TrainingException)

#undef FENWA_MESSAGE_EXCEPTION

inline constexpr qint64 kFrameLimitBytes = 524288000;
// 10 × 1024³ bytes; too large for 32 bits, hence qint64.
inline constexpr qint64 kConversionCeilingBytes = 10737418240;
// 100 × 1024³ bytes.
inline constexpr qint64 kCloudUploadLimitBytes = 107374182400;

class FileTooLargeException : public AppException {
public:
    // Only records the two numbers. It does not compare them, so the code that throws must already
    // have checked the size.
    explicit FileTooLargeException(qint64 sizeBytes, qint64 limitBytes = kFrameLimitBytes)
        : sizeBytes_(sizeBytes), limitBytes_(limitBytes) {}
    qint64 sizeBytes() const { return sizeBytes_; }
    qint64 limitBytes() const { return limitBytes_; }
    QString toString() const override;

private:
    qint64 sizeBytes_;
    qint64 limitBytes_;
};

class ConversionSizeLimitException : public AppException {
public:
    // The ceiling defaults to the constant above; a caller that enforces another one passes it so
    // that the text matches.
    explicit ConversionSizeLimitException(qint64 sizeBytes, qint64 ceilingBytes = kConversionCeilingBytes)
        : sizeBytes_(sizeBytes), ceilingBytes_(ceilingBytes) {}
    qint64 sizeBytes() const { return sizeBytes_; }
    qint64 ceilingBytes() const { return ceilingBytes_; }
    QString toString() const override;

private:
    qint64 sizeBytes_;
    qint64 ceilingBytes_;
};

class CloudUploadSizeLimitException : public AppException {
public:
    explicit CloudUploadSizeLimitException(qint64 sizeBytes, qint64 limitBytes = kCloudUploadLimitBytes)
        : sizeBytes_(sizeBytes), limitBytes_(limitBytes) {}
    qint64 sizeBytes() const { return sizeBytes_; }
    qint64 limitBytes() const { return limitBytes_; }
    QString toString() const override;

private:
    qint64 sizeBytes_;
    qint64 limitBytes_;
};

// Carries no data, since its type alone says what happened.
class BatchCancelledException : public AppException {
public:
    QString toString() const override { return QStringLiteral("Batch run cancelled by user"); }
};

}  // namespace fenwa
