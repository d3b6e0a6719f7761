#pragma once

#include <QVariant>
#include <QVariantMap>

#include "channel_protocol.h"
#include "method_channel.h"

namespace fenwa::host {

inline QVariantMap argumentMap(const QVariant& args) { return args.toMap(); }

inline void replyBadArguments(const engine::MethodReply& reply, const QString& what) {
    reply.error(QString(protocol::kErrorBadArguments), what);
}

}  // namespace fenwa::host
