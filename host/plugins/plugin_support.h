/*
 * Gives the plug-ins a shared bad-arguments reply and a base class that passes a channel's calls
 * to a virtual method.
 */
#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include "engine/channel_protocol.h"
#include "engine/method_channel.h"

namespace fenwa::host {

// Arguments that are not a map give an empty map, so lookups fall back to defaults.
inline QVariantMap argumentMap(const QVariant& args) { return args.toMap(); }

inline void replyBadArguments(const engine::MethodReply& reply, const QString& what) {
    reply.error(QString(protocol::kErrorBadArguments), what);
}

// A plug-in with state: owned by its channel, answering each call with handle().
class ChannelPlugin : public QObject {
public:
    // The channel, which must not be null, becomes the QObject parent and deletes the plug-in with
    // itself.
    explicit ChannelPlugin(engine::MethodChannel* channel) : QObject(channel), channel_(channel) {
        channel_->setMethodCallHandler(
            [this](const QString& method, const QVariant& args, const engine::MethodReply& reply) {
                handle(method, args.toMap(), reply);
            });
    }

protected:
    virtual void handle(const QString& method, const QVariantMap& args, const engine::MethodReply& reply) = 0;
    engine::MethodChannel* channel_;
};

}  // namespace fenwa::host
