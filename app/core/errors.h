#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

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

// Removes one leading "Exception: " and nothing else.
QString stripExceptionPrefix(const QString& text);

// Text form of any error: ours give toString(), others what().
QString errorText(const std::exception& error);
QString errorText(const std::exception_ptr& error);

}  // namespace fenwa
