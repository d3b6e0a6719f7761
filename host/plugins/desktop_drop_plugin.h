#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "desktop_drop": lets the window accept files dropped onto it (the drop zones take them with Qt's own drop events).
void registerDesktopDropPlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
