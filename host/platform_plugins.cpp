/*
 * Hands the one registrar to the register function of each platform plug-in in turn; those shown
 * claim their channel from it and install a call handler there, so the registrar must not be null.
 */
#include "platform_plugins.h"

#include "plugins/auto_updater_plugin.h"
#include "plugins/desktop_drop_plugin.h"
#include "plugins/screen_plugin.h"
#include "plugins/secure_storage_plugin.h"
#include "plugins/tray_plugin.h"
#include "plugins/url_launcher_plugin.h"
#include "plugins/webview_plugin.h"
#include "plugins/window_manager_plugin.h"

namespace fenwa::host {

void registerPlatformPlugins(engine::PluginRegistrar* registrar) {
    registerAutoUpdaterPlugin(registrar);
    registerDesktopDropPlugin(registrar);
    registerWebviewPlugin(registrar);
    registerSecureStoragePlugin(registrar);
    registerScreenPlugin(registrar);
    registerTrayPlugin(registrar);
    registerUrlLauncherPlugin(registrar);
    registerWindowManagerPlugin(registrar);
}

}  // namespace fenwa::host
