/*
 * Lists plug-ins by channel name and offers events to hooks; a repeated name is listed twice but
 * gets the same channel.
 */
#include "engine/plugin_registrar.h"

namespace fenwa::engine {

MethodChannel* PluginRegistrar::registerPlugin(const QString& channelName) {
    order_.append(channelName);
    return hub_->channel(channelName);
}

bool PluginRegistrar::handleTopLevelEvent(QEvent* event) const {
    for (const auto& hook : hooks_) {
        if (hook(event)) return true;
    }
    return false;
}

}  // namespace fenwa::engine
