/*
 * Builds the channel-backed clients on a hub and hands out a container's clients as references.
 * The accessors read the set from the container's provider and stop the program on a null pointer,
 * so their callers need no null check. A container without an override holds only null pointers,
 * so its provider must be overridden before the first accessor call.
 */
#include "core/platform/platform_clients.h"

#include <QtGlobal>

#include "engine/channel_protocol.h"
#include "core/platform/screen_info.h"
#include "core/platform/secure_storage.h"
#include "core/platform/system_tray.h"
#include "core/platform/url_launcher.h"
#include "core/platform/web_view_service.h"
#include "core/platform/window_manager.h"
#include "engine/method_channel.h"

namespace fenwa {

namespace {
template <typename T>
T& required(T* client, const char* name) {
    // qFatal ends the process, so the dereference below is not reached with null. The name tells
    // which field was empty, such as "tray".
    if (client == nullptr) qFatal("Platform client %s is not installed", name);
    return *client;
}

const PlatformClients& clientsOf(ProviderContainer& container) { return container.read(platformClientsProvider); }
}  // namespace

// Each call makes a new set. The hub must not be null; as the parent it deletes the clients, after
// which the returned pointers must not be used.
PlatformClients makeChannelPlatformClients(engine::ChannelHub* hub) {
    PlatformClients made;
    made.windowManager = new ChannelWindowManager(hub->channel(QString(protocol::kWindowManagerChannel)), hub);
    made.screen = new ChannelScreenInfo(hub->channel(QString(protocol::kScreenChannel)), hub);
    made.tray = new ChannelSystemTray(hub->channel(QString(protocol::kTrayChannel)), hub);
    made.secureStorage = new ChannelSecureStorage(hub->channel(QString(protocol::kSecureStorageChannel)), hub);
    made.urlLauncher = new ChannelUrlLauncher(hub->channel(QString(protocol::kUrlLauncherChannel)), hub);
    made.webView = new ChannelWebViewService(hub->channel(QString(protocol::kWebViewChannel)), hub);
    return made;
}

// Looked up anew on each call, so the answer belongs to the container passed in.
WindowManager& windowManager(ProviderContainer& c) { return required(clientsOf(c).windowManager, "windowManager"); }
SystemTray& systemTray(ProviderContainer& c) { return required(clientsOf(c).tray, "tray"); }
SecureStorage& secureStorage(ProviderContainer& c) { return required(clientsOf(c).secureStorage, "secureStorage"); }
UrlLauncher& urlLauncher(ProviderContainer& c) { return required(clientsOf(c).urlLauncher, "urlLauncher"); }
ScreenInfo& screenInfo(ProviderContainer& c) { return required(clientsOf(c).screen, "screen"); }
WebViewService& webViewService(ProviderContainer& c) { return required(clientsOf(c).webView, "webView"); }

}  // namespace fenwa
