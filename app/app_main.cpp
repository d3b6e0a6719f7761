// The application's entry point, called by the engine on its event loop.
#include "engine/app_entry.h"
#include "core/platform/platform_clients.h"
#include "engine/engine_view.h"
#include "automation/watch_folder_notifier.h"
#include "cloud/ui/host_key_dialog.h"
#include "core/paths.h"
#include "core/providers.h"
#include "model/remote_config.h"
#include "model/watch_folder_repository.h"
#include "shell/startup/app_window_actions.h"
#include "shell/startup/launch_at_login.h"
#include "shell/startup/quit_guard.h"
#include "shell/update_notifier.h"
#include "shell/root_component.h"
#include "shell/shell_providers.h"
#include "shell/startup/startup.h"
#include "theme/app_fonts.h"
#include "theme/asset_icon_style.h"
#include "widgets/accessible_containers.h"
#include "shell/startup/window_tray_listener.h"

namespace {

// The process's provider container: the channel clients over the engine's hub, the watch-folder
// records in the application-support folder; the shell owns the window and tray listener while it
// exists. Lives to the end of the process.
fenwa::ProviderContainer* makeAppContainer(fenwa::engine::ChannelHub* channels) {
    auto* container = new fenwa::ProviderContainer({
        fenwa::overrideWithValue(fenwa::platformClientsProvider, fenwa::makeChannelPlatformClients(channels)),
        fenwa::overrideWith(fenwa::watchFolderRepositoryProvider,
                            [](fenwa::Ref&) -> fenwa::WatchFolderRepositoryPtr {
                                return std::make_shared<fenwa::WatchFolderRepository>(fenwa::appSupportDir());
                            }),
        fenwa::overrideWith(fenwa::shellCompanionsProvider,
                            [](fenwa::Ref& ref) -> fenwa::ShellCompanions {
                                fenwa::ProviderContainer* state = &ref.container();
                                return [state](QWidget* shell) {
                                    new fenwa::WindowTrayListener(*state, shell, fenwa::quitGuardSources(*state), shell);
                                };
                            }),
        fenwa::overrideWith(fenwa::revealWindowProvider,
                            [](fenwa::Ref& ref) -> fenwa::RevealWindow {
                                fenwa::ProviderContainer* state = &ref.container();
                                return [state] { fenwa::showMainWindow(fenwa::windowManager(*state)); };
                            }),
        // SFTP connection tests ask the user about a server seen for the first time.
        fenwa::overrideWith(fenwa::hostKeyPromptProvider,
                            [](fenwa::Ref&) { return fenwa::makeHostKeyDialogPrompt(); }),
        fenwa::overrideWithValue(fenwa::launchAtLoginControlProvider,
                                 std::shared_ptr<fenwa::LaunchAtLoginControl>(std::make_shared<fenwa::LaunchAtLoginAdapter>())),
        fenwa::overrideWith(fenwa::updateAutoCheckProvider,
                            [](fenwa::Ref& ref) -> fenwa::UpdateAutoCheck {
                                fenwa::ProviderContainer* state = &ref.container();
                                return [state] { state->notifier(fenwa::updateNotifierProvider).startAutoCheck(); };
                            }),
    });
    fenwa::ProviderContainer::setCurrent(container);
    return container;
}

// The root component (theme, start gate, terms, shell). The watch folders load with the root
// state and start watching the enabled ones.
QWidget* createRootWidget(fenwa::ProviderContainer& container) {
    container.notifier(fenwa::watchFoldersProvider);
    return fenwa::createRootComponent(container);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenwa_app_main(const fenwa::engine::AppContext* context) {
    if (context == nullptr || context->view == nullptr || context->channels == nullptr) return 1;
    fenwa::installAssetIconStyle();
    fenwa::installAccessibleContainers();
    fenwa::ProviderContainer* container = makeAppContainer(context->channels);
    fenwa::setAssetsDir(context->assetsPath);
    fenwa::StartupOptions options;
    options.container = container;
    options.arguments = context->arguments;
    options.assetsPath = context->assetsPath;
    options.view = context->view;
    options.createRoot = [container](const QString&) { return createRootWidget(*container); };
    options.startRemoteConfig = [] { fenwa::RemoteConfig::defaults()->ensureFetched(); };
    fenwa::runStartup(std::move(options));
    return 0;
}
