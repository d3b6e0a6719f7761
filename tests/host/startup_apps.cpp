// Application libraries with the real start-up for the window tests under Xvfb:
// FENWA_TEST_APP_SLOW_ROOT hands over its root 1.5 s after start-up; FENWA_TEST_APP_BUSY
// reports a running operation, so closing asks first.
#include <QLabel>
#include <QTimer>

#include "engine/app_entry.h"
#include "core/platform/platform_clients.h"
#include "engine/engine_view.h"
#include "shell/startup/startup.h"
#include "shell/startup/window_tray_listener.h"

namespace {

QWidget* createRoot(fenwa::QuitGuardSources sources) {
    auto* root = new QLabel(QStringLiteral("Fenwa test application"));
    root->setAlignment(Qt::AlignCenter);
    new fenwa::WindowTrayListener(root, std::move(sources), root);
    return root;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fenwa_app_main(const fenwa::engine::AppContext* context) {
    fenwa::installChannelPlatformClients(context->channels);
    fenwa::StartupOptions options;
    options.arguments = context->arguments;
    options.assetsPath = context->assetsPath;
#if defined(FENWA_TEST_APP_SLOW_ROOT)
    // Start-up shows the window at once; the host must keep it unmapped until the late root.
    fenwa::engine::EngineView* view = context->view;
    options.view = nullptr;
    fenwa::runStartup(std::move(options));
    QTimer::singleShot(1500, view, [view] { view->setRootWidget(createRoot({})); });
#elif defined(FENWA_TEST_APP_BUSY)
    options.view = context->view;
    options.createRoot = [](const QString&) {
        return createRoot({[] { return std::optional<QString>(QStringLiteral("Compression")); }, [] { return 0; }});
    };
    fenwa::runStartup(std::move(options));
#endif
    return 0;
}
