// The application's entry point, called by the engine on its event loop.
#include <QLabel>

#include "app_entry.h"
#include "core/platform/platform_clients.h"
#include "engine_view.h"
#include "shell/startup.h"
#include "shell/window_tray_listener.h"

namespace {

// The root component. Until the shell lands this is a placeholder page; the shell takes over
// the window and tray listener from it.
QWidget* createRootWidget(const QString& appSupportDir) {
    Q_UNUSED(appSupportDir);
    auto* root = new QLabel(QStringLiteral("Fenwa"));
    root->setAlignment(Qt::AlignCenter);
    new fenwa::WindowTrayListener(root, fenwa::QuitGuardSources{}, root);
    return root;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenwa_app_main(const fenwa::engine::AppContext* context) {
    if (context == nullptr || context->view == nullptr || context->channels == nullptr) return 1;
    fenwa::installChannelPlatformClients(context->channels);
    fenwa::StartupOptions options;
    options.arguments = context->arguments;
    options.assetsPath = context->assetsPath;
    options.view = context->view;
    options.createRoot = createRootWidget;
    fenwa::runStartup(std::move(options));
    return 0;
}
