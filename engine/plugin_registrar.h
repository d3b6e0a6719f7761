#pragma once

#include <QString>
#include <QStringList>

#include "engine_export.h"
#include "method_channel.h"

namespace fenwa::engine {

// Hands each plug-in its channel and remembers the order of registration.
class FENWA_ENGINE_EXPORT PluginRegistrar {
public:
    explicit PluginRegistrar(ChannelHub* hub) : hub_(hub) {}
    MethodChannel* registerPlugin(const QString& channelName);
    const QStringList& registeredPlugins() const { return order_; }
    ChannelHub* hub() const { return hub_; }

private:
    ChannelHub* hub_;
    QStringList order_;
};

}  // namespace fenwa::engine
