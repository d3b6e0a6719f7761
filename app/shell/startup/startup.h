#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include "core/package_info.h"

class QWidget;

namespace fenwa {

class ProviderContainer;

namespace engine {
class EngineView;
}

// What the application's entry point hands to start-up.
struct StartupOptions {
    // The application's container: the window manager, tray and web view come from it. Required.
    ProviderContainer* container = nullptr;
    QStringList arguments;
    QString assetsPath;
    engine::EngineView* view = nullptr;
    // Makes the root component; it runs once the window options are applied.
    std::function<QWidget*(const QString& appSupportDir)> createRoot;
    // Starts the single remote-configuration fetch; not awaited, it fails quietly.
    std::function<void()> startRemoteConfig = [] {};
    // The application's name and version; cachedPackageInfo() when not given.
    std::function<PackageInfo()> packageInfo;
};

// True when the arguments contain exactly "--hidden".
bool startsHidden(const QStringList& arguments);

// Removes what killed runs left in the folders and in every folder an ended process recorded as
// a staging folder (owned_files.h): the staged outputs and working folders of processes that no
// longer exist, on a worker. Logs "[Startup] Removed N leftovers of
// ended runs" when there were any.
QCoro::Task<void> removeLeftoversOfEndedRuns(QStringList folders);

// The start-up sequence: single instance, clean-up of the temporary and output folders (not
// awaited), logging, web-view environment, remote configuration,
// launch-at-login description, tray, window options, then the root component. A later start of
// a running application hands over to the first and ends with exit code 0.
QCoro::Task<void> runStartup(StartupOptions options);

// Drops the one toolkit report that is known noise; everything else goes to the previous handler.
void installFrameworkErrorFilter();

}  // namespace fenwa
