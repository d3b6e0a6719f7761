#include "shell/startup/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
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
#include "core/signal_wait.h"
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

// Hidden only when the tray can bring the window back.
bool staysHidden(bool startHidden) { return startHidden && trayIsSetUp(); }

// Every awaited call is named first: with g++ 12, `co_await` on a temporary inside a condition
// loses a reference parameter across the suspension.
QCoro::Task<void> onWindowReady(WindowManager& window, bool startHidden) {
    // A hidden start was hidden before the first frame; hiding again here would take back a
    // tray click made since.
    if (staysHidden(startHidden)) co_return;
    QCoro::Task<void> showing = showMainWindow(window);
    co_await showing;
}

// Until the window's first picture is on screen; straight on for a view without a root or one
// that is not shown.
QCoro::Task<void> untilFirstPainted(engine::EngineView* shown) {
    QPointer<engine::EngineView> view(shown);
    if (!view || !view->rootWidget() || view->hasPainted()) co_return;
    if (!view->hasRenderedFirstFrame()) {
        SignalWait frame(view.data(), &engine::EngineView::firstFrame, std::chrono::seconds(5));
        co_await frame;
    }
    // The host shows the window at the first frame, before this resumes.
    if (!view || !view->window()->isVisible() || view->hasPainted()) co_return;
    SignalWait painted(view.data(), &engine::EngineView::firstPainted, std::chrono::seconds(5));
    co_await painted;
}

QCoro::Task<void> setupTrayOrLog(SystemTray& tray, QString assetsPath) {
    try {
        QCoro::Task<void> setup = setupTray(tray, assetsPath);
        co_await setup;
    } catch (const std::exception& e) {
        appLog(QStringLiteral("Tray"), QStringLiteral("Setup failed: ") + errorText(e));
    }
}

QCoro::Task<void> applyWindowOptions(WindowManager& window, bool startHidden) {
    QFuture<void> ready = window.waitUntilReadyToShow();
    co_await ready;
    QFuture<bool> fullScreen = window.isFullScreen();
    if (co_await fullScreen) {
        QFuture<void> leaving = window.setFullScreen(false);
        co_await leaving;
    }
    QFuture<bool> maximized = window.isMaximized();
    if (co_await maximized) {
        QFuture<void> unmaximizing = window.unmaximize();
        co_await unmaximizing;
    }
    QFuture<bool> minimized = window.isMinimized();
    if (co_await minimized) {
        QFuture<void> restoring = window.restore();
        co_await restoring;
    }
    QFuture<void> sizing = window.setSize(QSize(1100, 700));
    co_await sizing;
    QFuture<void> centring = window.center();
    co_await centring;
    QFuture<void> minimum = window.setMinimumSize(QSize(900, 640));
    co_await minimum;
    QFuture<void> titling = window.setTitle(QStringLiteral("Fenwa"));
    co_await titling;
    onWindowReady(window, startHidden);  // not awaited
}

}  // namespace

QCoro::Task<void> removeLeftoversOfEndedRuns(QStringList folders) {
    try {
        auto sweep = [folders] {
            QStringList removed = sweepRecordedStagingFolders();  // wherever an ended run staged files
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
    ProviderContainer* const container = options.container;
    WindowManager* const window = &windowManager(*container);
    // First of all: whatever start-up logs from here on (preferences moved aside) reaches the debug output.
    installFrameworkErrorFilter();
    installDebugLogHook();
    try {
        // A second start brings the running instance forward and ends.
        auto* instance = new SingleInstance(qApp);
        if (!instance->claim()) {
            QFuture<void> destroying = window->destroy();
            co_await destroying;
            QCoreApplication::exit(0);
            co_return;
        }
        QObject::connect(instance, &SingleInstance::activationRequested, qApp, [window] { showMainWindow(*window); });
        auto findingOutput = storedOutputFolder();
        const QString outputFolder = co_await findingOutput;
        removeLeftoversOfEndedRuns({QDir::tempPath(), outputFolder});  // not awaited: a slow folder never holds up the window

        static bool waitsAtExit = false;
        if (!waitsAtExit) {
            // A plain close before the shell listens ends the loop at once: writes still get their time.
            // Then what the end cuts short goes, without waiting for a job that still runs.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
                waitForPendingWrites(kQuitWriteGraceMs);
                endWorkCutShort();
            });
            waitsAtExit = true;
        }
        const bool startHidden = startsHidden(options.arguments);
        const QString appSupport = appSupportDir();
        QCoro::Task<void> webView = createWebViewEnvironment(webViewService(*container), appSupport);
        co_await webView;
        if (options.startRemoteConfig) options.startRemoteConfig();
        const PackageInfo package = options.packageInfo ? options.packageInfo() : cachedPackageInfo();
        LaunchAtLogin::setup(package.appName, executablePath(), {kHiddenSwitch});

        // A hidden start needs the tray first, to bring the window back; any other start sets it
        // up after the root, so that it does not hold up the first frame.
        if (startHidden) {
            QCoro::Task<void> tray = setupTrayOrLog(systemTray(*container), options.assetsPath);
            co_await tray;
        }

        // Hidden before the first frame, at which the host shows the window unless told otherwise.
        if (staysHidden(startHidden)) {
            QFuture<void> hiding = window->hide();
            co_await hiding;
        }
        // The options before the root: the window maps at the root's first frame (the host holds a show
        // until then), already at its size and place and with its title.
        QCoro::Task<void> windowOptions = applyWindowOptions(*window, startHidden);
        co_await windowOptions;
        if (options.view && options.createRoot) options.view->setRootWidget(options.createRoot(appSupport));
        if (!startHidden) {
            QCoro::Task<void> painted = untilFirstPainted(options.view);
            co_await painted;
            QCoro::Task<void> tray = setupTrayOrLog(systemTray(*container), options.assetsPath);
            co_await tray;
        }
    } catch (const std::exception& e) {
        // The window never shows: end rather than linger invisible.
        appLog(QStringLiteral("Startup"), QStringLiteral("Failed: ") + errorText(e));
        QCoreApplication::exit(1);
    }
}

}  // namespace fenwa
