#pragma once

// Errors raised by the format readers and writers.
//  - FormatException: the input is malformed or uses something we cannot read
//    (text form "FormatException: " + message). The convert step treats these
//    as format errors.
//  - UnsupportedFormatException: a known feature that is deliberately refused
//    (text form "Unsupported operation: " + message).
//  - FileSystemException: a file could not be opened, read or written
//    (text form "FileSystemException: " + message + ", path = '<path>'").
// FormatException and FileSystemException are the shared types of core/system_errors.h.
// Conversion failures that are not about the input's format use
// ConversionException (model/exceptions.h).

#include <QString>

#include "core/system_errors.h"
#include "model/exceptions.h"

namespace fenwa {

class UnsupportedFormatException : public MessageException {
public:
    explicit UnsupportedFormatException(QString message) : MessageException(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("Unsupported operation"); }
};

}  // namespace fenwa
