#pragma once

#include <QException>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "engine/engine_export.h"

namespace fenwa::engine {

// Error reply of a channel call; a QFuture<QVariant> of a failed call rethrows it from result().
class FENWA_ENGINE_EXPORT ChannelError : public QException {
public:
    ChannelError(QString code, QString message) : code_(std::move(code)), message_(std::move(message)) {}
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override;
    void raise() const override { throw *this; }
    ChannelError* clone() const override { return new ChannelError(*this); }

private:
    QString code_;
    QString message_;
    mutable QByteArray what_;
};

// The plug-in side of one call. Completing it more than once has no effect.
class FENWA_ENGINE_EXPORT MethodReply {
public:
    MethodReply();
    void success(const QVariant& value = {}) const;
    void error(const QString& code, const QString& message) const;
    void notImplemented() const;
    QFuture<QVariant> future() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A named, bidirectional channel between the application and one plug-in. Calls go to the
// plug-in's handler on a later event-loop turn; events go back to the application queued.
class FENWA_ENGINE_EXPORT MethodChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& method, const QVariant& args, const MethodReply& reply)>;

    explicit MethodChannel(QString name, QObject* parent = nullptr);
    const QString& name() const { return name_; }

    // Application side.
    QFuture<QVariant> invokeMethod(const QString& method, const QVariant& args = {});

    // Plug-in side.
    void setMethodCallHandler(Handler handler);
    bool hasHandler() const { return static_cast<bool>(handler_); }
    void sendEvent(const QString& event, const QVariant& args = {});

signals:
    void eventReceived(const QString& event, const QVariant& args);

private:
    QString name_;
    Handler handler_;
};

// All channels of one engine, created on first use by name.
class FENWA_ENGINE_EXPORT ChannelHub : public QObject {
    Q_OBJECT
public:
    explicit ChannelHub(QObject* parent = nullptr) : QObject(parent) {}
    MethodChannel* channel(const QString& name);

private:
    QHash<QString, MethodChannel*> channels_;
};

}  // namespace fenwa::engine
