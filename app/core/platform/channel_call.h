/*
 * Turns a channel's QVariant replies into typed futures: the void and bool forms both go through
 * the plain call and convert its reply in a continuation.
 */
#pragma once

#include <QFuture>
#include <QVariant>

#include "engine/channel_protocol.h"
#include "engine/method_channel.h"

namespace fenwa::platform_detail {

// One call over a channel; a failed call's future rethrows engine::ChannelError.
inline QFuture<QVariant> call(engine::MethodChannel* channel, QLatin1String method, const QVariant& args = {}) {
    return channel->invokeMethod(QString(method), args);
}

inline QFuture<void> callVoid(engine::MethodChannel* channel, QLatin1String method, const QVariant& args = {}) {
    // A failed call skips this continuation, so its error passes on to the returned future.
    return call(channel, method, args).then([](const QVariant&) {});
}

inline QFuture<bool> callBool(engine::MethodChannel* channel, QLatin1String method, const QVariant& args = {}) {
    // An invalid reply reads as false.
    return call(channel, method, args).then([](const QVariant& value) { return value.toBool(); });
}

}  // namespace fenwa::platform_detail
