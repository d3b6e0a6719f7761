/*
 * Carries calls and events over named channels through the Qt event loop. invokeMethod queues the
 * handler and returns a future at once; the handler completes it through a MethodReply, whose
 * copies share one state, so a copy kept by a plug-in can answer later. Events travel the other
 * way as queued signals.
 */
#include "engine/method_channel.h"

#include <QMetaObject>
#include <QPointer>

namespace fenwa::engine {

const char* ChannelError::what() const noexcept {
    // Kept in a member so the returned pointer outlives this call; the next what() replaces it.
    // Code "storage_error" with message "locked" gives "storage_error: locked".
    what_ = (code_ + QStringLiteral(": ") + message_).toUtf8();
    return what_.constData();
}

struct MethodReply::State {
    QPromise<QVariant> promise;
    bool done = false;
};

MethodReply::MethodReply() : state_(std::make_shared<State>()) { state_->promise.start(); }

void MethodReply::success(const QVariant& value) const {
    // The first completion wins: an error after a success is dropped, so the promise is never
    // finished twice.
    if (state_->done) return;
    state_->done = true;
    state_->promise.addResult(value);
    state_->promise.finish();
}

void MethodReply::error(const QString& code, const QString& message) const {
    if (state_->done) return;
    state_->done = true;
    state_->promise.setException(ChannelError(code, message));
    state_->promise.finish();
}

void MethodReply::notImplemented() const {
    error(QStringLiteral("not_implemented"), QStringLiteral("Method not implemented"));
}

QFuture<QVariant> MethodReply::future() const { return state_->promise.future(); }

MethodChannel::MethodChannel(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QFuture<QVariant> MethodChannel::invokeMethod(const QString& method, const QVariant& args) {
    MethodReply reply;
    QPointer<MethodChannel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, method, args, reply] {
            // The handler is looked up when the queued call runs, so one set after invokeMethod
            // but before that turn still answers.
            if (!self || !self->handler_) {
                reply.error(QStringLiteral("no_handler"), QStringLiteral("No plug-in answers this channel"));
                return;
            }
            try {
                self->handler_(method, args, reply);
            } catch (const std::exception& e) {
                // A ChannelError thrown by the handler also lands here: its own code survives only
                // inside the text. If the handler had already replied, this has no effect.
                reply.error(QStringLiteral("exception"), QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
    return reply.future();
}

void MethodChannel::setMethodCallHandler(Handler handler) { handler_ = std::move(handler); }

void MethodChannel::sendEvent(const QString& event, const QVariant& args) {
    QPointer<MethodChannel> self(this);
    QMetaObject::invokeMethod(
        this, [self, event, args] { if (self) emit self->eventReceived(event, args); }, Qt::QueuedConnection);
}

MethodChannel* ChannelHub::channel(const QString& name) {
    auto it = channels_.find(name);
    if (it != channels_.end()) return it.value();
    auto* created = new MethodChannel(name, this);
    channels_.insert(name, created);
    return created;
}

}  // namespace fenwa::engine
