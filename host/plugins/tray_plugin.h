#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "tray_manager": the system tray icon (QSystemTrayIcon): icon, tooltip, context menu and click events; errors when the desktop has no tray.
void registerTrayPlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
