// Application libraries with the real start-up for the window tests under Xvfb:
// FENWA_TEST_APP_SLOW_ROOT hands over its root 1.5 s after start-up; FENWA_TEST_APP_BUSY
// reports a running operation, so closing asks first.
#include <QLabel>
#include <QTimer>

#include "engine/app_entry.h"
#include "core/platform/platform_clients.h"
#include "core/providers.h"
#include "engine/engine_view.h"
#include "shell/startup/startup.h"
#include "shell/startup/window_tray_listener.h"

namespace {

QWidget* createRoot(fenwa::ProviderContainer& container, fenwa::QuitGuardSources sources) {
    auto* root = new QLabel(QStringLiteral("Fenwa test application"));
    root->setAlignment(Qt::AlignCenter);
    new fenwa::WindowTrayListener(container, root, std::move(sources), root);
    return root;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenwa_app_main(const fenwa::engine::AppContext* context) {
    // Lives to the end of the process as its current container, as the application's own does.
    auto* container = new fenwa::ProviderContainer(
        {fenwa::overrideWithValue(fenwa::platformClientsProvider, fenwa::makeChannelPlatformClients(context->channels))});
    fenwa::ProviderContainer::setCurrent(container);
    fenwa::StartupOptions options;
    options.container = container;
    options.arguments = context->arguments;
    options.assetsPath = context->assetsPath;
#if defined(FENWA_TEST_APP_SLOW_ROOT)
    // Start-up shows the window at once; the host must keep it unmapped until the late root.
    fenwa::engine::EngineView* view = context->view;
    options.view = nullptr;
    fenwa::runStartup(std::move(options));
    QTimer::singleShot(1500, view, [view, container] { view->setRootWidget(createRoot(*container, {})); });
#elif defined(FENWA_TEST_APP_BUSY)
    options.view = context->view;
    options.createRoot = [container](const QString&) {
        return createRoot(*container, {[] { return std::optional<QString>(QStringLiteral("Compression")); }, [] { return 0; }});
    };
    fenwa::runStartup(std::move(options));
#endif
    return 0;
}
