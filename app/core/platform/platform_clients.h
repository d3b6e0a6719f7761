#pragma once

#include "core/providers.h"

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

// The platform clients: the app side of the host's channels. Main thread only.
struct PlatformClients {
    WindowManager* windowManager = nullptr;
    ScreenInfo* screen = nullptr;
    SystemTray* tray = nullptr;
    SecureStorage* secureStorage = nullptr;
    UrlLauncher* urlLauncher = nullptr;
    WebViewService* webView = nullptr;
};

// Makes one channel client per channel of the hub, parented to it.
PlatformClients makeChannelPlatformClients(engine::ChannelHub* hub);

// The process-wide clients, for code that is not handed a container.
const PlatformClients& platformClients();
// Replaces the process's clients (they are not deleted: the caller keeps owning them).
void setPlatformClients(const PlatformClients& clients);
// Makes the channel clients of the hub and installs them process-wide.
void installChannelPlatformClients(engine::ChannelHub* hub);

// The clients a container hands out. The application overrides it with the channel clients over
// the engine's hub, a test with the fakes of its FakePlatform (FakePlatform::clients()).
inline const Provider<PlatformClients> platformClientsProvider("platformClients",
                                                               [](Ref&) { return platformClients(); });

// The container's clients; a missing one is fatal.
WindowManager& windowManager(ProviderContainer& container);
SystemTray& systemTray(ProviderContainer& container);
SecureStorage& secureStorage(ProviderContainer& container);
UrlLauncher& urlLauncher(ProviderContainer& container);
ScreenInfo& screenInfo(ProviderContainer& container);
WebViewService& webViewService(ProviderContainer& container);

// The same for the process-wide clients.
WindowManager& windowManager();
SystemTray& systemTray();
SecureStorage& secureStorage();
UrlLauncher& urlLauncher();
ScreenInfo& screenInfo();
WebViewService& webViewService();

}  // namespace fenwa
