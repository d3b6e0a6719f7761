#include "shell/startup/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <exception>

#include <qcoro/qcorofuture.h>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/owned_files.h"
#include "core/paths.h"
#include "core/platform/platform_clients.h"
#include "core/platform/web_view_environment.h"
#include "core/platform/window_manager.h"
#include "core/stall_probe.h"
#include "core/worker.h"
#include "engine/engine_view.h"
#include "model/settings_notifiers.h"
#include "shell/startup/app_window_actions.h"
#include "shell/startup/launch_at_login.h"
#include "shell/startup/single_instance.h"
#include "shell/startup/tray_setup.h"

namespace fenwa {

namespace {

const QString kHiddenSwitch = QStringLiteral("--hidden");

QtMessageHandler previousHandler = nullptr;

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("_pressedKeys.containsKey"))) return;
    if (previousHandler) previousHandler(type, context, message);
}

QString executablePath() {
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    return appImage.isEmpty() ? QCoreApplication::applicationFilePath() : appImage;
}

QCoro::Task<void> onWindowReady(bool startHidden) {
    // Hidden only when the tray can bring the window back.
    if (startHidden && trayIsSetUp()) co_await windowManager().hide();
    else co_await showMainWindow();
}

QCoro::Task<void> applyWindowOptions(bool startHidden) {
    WindowManager& window = windowManager();
    co_await window.waitUntilReadyToShow();
    if (co_await window.isFullScreen()) co_await window.setFullScreen(false);
    if (co_await window.isMaximized()) co_await window.unmaximize();
    if (co_await window.isMinimized()) co_await window.restore();
    co_await window.setSize(QSize(1100, 700));
    co_await window.center();
    co_await window.setMinimumSize(QSize(900, 640));
    co_await window.setTitle(QStringLiteral("Fenwa"));
    onWindowReady(startHidden);  // not awaited
}

}  // namespace

QCoro::Task<void> removeLeftoversOfEndedRuns(QStringList folders) {
    try {
        auto sweep = [folders] {
            QStringList removed;
            for (const QString& folder : folders) {
                if (!folder.isEmpty()) removed += removeLeftoversOfEndedProcesses(folder);
            }
            return removed;
        };
        auto sweeping = runOnWorker(std::move(sweep));
        const QStringList removed = co_await sweeping;
        if (!removed.isEmpty()) {
            appLog(QStringLiteral("Startup"), QStringLiteral("Removed ") + QString::number(removed.size()) +
                                                  QStringLiteral(" leftovers of ended runs"));
        }
    } catch (const std::exception& e) {
        appLog(QStringLiteral("Startup"), QStringLiteral("Leftover clean-up failed: ") + errorText(e));
    }
}

bool startsHidden(const QStringList& arguments) { return arguments.contains(kHiddenSwitch); }

void installFrameworkErrorFilter() {
    QtMessageHandler previous = qInstallMessageHandler(filterMessage);
    if (previous != filterMessage) previousHandler = previous;
}

QCoro::Task<void> runStartup(StartupOptions options) {
    installStallProbe();
    try {
        // A second start brings the running instance forward and ends.
        auto* instance = new SingleInstance(qApp);
        if (!instance->claim()) {
            co_await windowManager().destroy();
            QCoreApplication::exit(0);
            co_return;
        }
        QObject::connect(instance, &SingleInstance::activationRequested, qApp, [] { showMainWindow(); });
        auto findingOutput = storedOutputFolder();
        const QString outputFolder = co_await findingOutput;
        removeLeftoversOfEndedRuns({QDir::tempPath(), outputFolder});  // not awaited: a slow folder never holds up the window

        static bool waitsAtExit = false;
        if (!waitsAtExit) {
            // A plain close before the shell listens ends the loop at once: writes still get their time.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { waitForPendingWrites(kQuitWriteGraceMs); });
            waitsAtExit = true;
        }
        const bool startHidden = startsHidden(options.arguments);
        installFrameworkErrorFilter();
        installDebugLogHook();
        const QString appSupport = appSupportDir();
        co_await createWebViewEnvironment(appSupport);
        if (options.startRemoteConfig) options.startRemoteConfig();
        const PackageInfo package = options.packageInfo ? options.packageInfo() : cachedPackageInfo();
        LaunchAtLogin::setup(package.appName, executablePath(), {kHiddenSwitch});

        try {
            co_await setupTray(options.assetsPath);
        } catch (const std::exception& e) {
            appLog(QStringLiteral("Tray"), QStringLiteral("Setup failed: ") + errorText(e));
        }

        // The root first: the window then maps with its first frame instead of an empty one.
        if (options.view && options.createRoot) options.view->setRootWidget(options.createRoot(appSupport));
        co_await applyWindowOptions(startHidden);
    } catch (const std::exception& e) {
        // The window never shows: end rather than linger invisible.
        appLog(QStringLiteral("Startup"), QStringLiteral("Failed: ") + errorText(e));
        QCoreApplication::exit(1);
    }
}

}  // namespace fenwa
