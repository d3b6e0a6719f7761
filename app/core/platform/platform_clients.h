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

// The clients a container hands out: none unless overridden. The application overrides it with the
// channel clients over the engine's hub, a test with the fakes of its FakePlatform:
//   ProviderContainer c({overrideWithValue(platformClientsProvider, platform.clients())});
inline const Provider<PlatformClients> platformClientsProvider("platformClients", [](Ref&) { return PlatformClients{}; });

// The container's clients; a missing one is fatal.
WindowManager& windowManager(ProviderContainer& container);
SystemTray& systemTray(ProviderContainer& container);
SecureStorage& secureStorage(ProviderContainer& container);
UrlLauncher& urlLauncher(ProviderContainer& container);
ScreenInfo& screenInfo(ProviderContainer& container);
WebViewService& webViewService(ProviderContainer& container);

}  // namespace fenwa
