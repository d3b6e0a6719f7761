#pragma once

namespace fenwa::engine {
class ChannelHub;
}

namespace fenwa {

class ScreenInfo;
class SecureStorage;
class SystemTray;
class UrlLauncher;
class WebViewService;
class WindowManager;

// The platform clients of the process. Start-up installs the channel clients over the engine's
// hub; tests install fakes. Main thread only; the clients live until replaced.
struct PlatformClients {
    WindowManager* windowManager = nullptr;
    ScreenInfo* screen = nullptr;
    SystemTray* tray = nullptr;
    SecureStorage* secureStorage = nullptr;
    UrlLauncher* urlLauncher = nullptr;
    WebViewService* webView = nullptr;
};

const PlatformClients& platformClients();
// Replaces the process's clients (they are not deleted: the caller keeps owning them).
void setPlatformClients(const PlatformClients& clients);
// Makes one channel client per channel of the hub, parented to it, and installs them.
void installChannelPlatformClients(engine::ChannelHub* hub);

// Shorthands for the installed clients.
WindowManager& windowManager();
SystemTray& systemTray();
SecureStorage& secureStorage();
UrlLauncher& urlLauncher();
ScreenInfo& screenInfo();
WebViewService& webViewService();

}  // namespace fenwa
