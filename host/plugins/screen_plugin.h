#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "screen_retriever": display geometry of the screens, for centring the window.
void registerScreenPlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
