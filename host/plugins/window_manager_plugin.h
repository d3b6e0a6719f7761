#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "window_manager": size, position, title and visibility of the top-level window, prevent-close,
// a queued destroy, and the window's close, minimise, restore and focus events.
void registerWindowManagerPlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
