#pragma once

// Errors raised by the format readers and writers.
//  - FormatException: the input is malformed or uses something we cannot read
//    (text form "FormatException: " + message). The convert step treats these
//    as format errors.
//  - UnsupportedFormatException: a known feature that is deliberately refused
//    (text form "Unsupported operation: " + message).
//  - FileSystemException: a file could not be opened, read or written
//    (text form "FileSystemException: " + message + ", path = '<path>'").
// Conversion failures that are not about the input's format use
// ConversionException (model/exceptions.h).

#include <QString>

#include "model/exceptions.h"

namespace fenwa {

class FormatException : public MessageException {
public:
    explicit FormatException(QString message) : MessageException(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("FormatException"); }
};

class UnsupportedFormatException : public MessageException {
public:
    explicit UnsupportedFormatException(QString message) : MessageException(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("Unsupported operation"); }
};

class FileSystemException : public MessageException {
public:
    FileSystemException(QString message, QString path) : MessageException(std::move(message)), path_(std::move(path)) {}
    QString typeName() const override { return QStringLiteral("FileSystemException"); }
    QString toString() const override { return MessageException::toString() + QStringLiteral(", path = '") + path_ + "'"; }
    const QString& path() const { return path_; }

private:
    QString path_;
};

}  // namespace fenwa
