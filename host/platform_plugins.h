#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// Registers the eight platform plug-ins in their fixed order: auto-updater, file drop, web view,
// secure storage, screen, tray, URL launcher, window manager.
void registerPlatformPlugins(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
