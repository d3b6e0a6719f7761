#include "plugin_registrar.h"

namespace fenwa::engine {

MethodChannel* PluginRegistrar::registerPlugin(const QString& channelName) {
    order_.append(channelName);
    return hub_->channel(channelName);
}

}  // namespace fenwa::engine
