/*
 * Asks the web view service for a runtime version and, when there is one, has it create an
 * environment under the given directory. The outcome is kept in one process-wide flag that callers
 * query afterwards.
 */
#include "core/platform/web_view_environment.h"

#include <QDir>

#include <exception>

#include <qcoro/qcorofuture.h>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/platform/web_view_service.h"

namespace fenwa {

namespace {
bool environmentReady = false;
}

// Both references are used again after the first suspension, so what they refer to must outlive
// the task.
QCoro::Task<void> createWebViewEnvironment(WebViewService& service, const QString& appSupportDir) {
    try {
        // Each call is named before it is awaited (g++ 12 and the reference parameter).
        QFuture<std::optional<QString>> asking = service.runtimeVersion();
        const std::optional<QString> version = co_await asking;
        if (!version) {
            appLog(QStringLiteral("WebView2"), QStringLiteral("Runtime not found; the in-app web view is unavailable"));
            co_return;
        }
        const QString folder = QDir(appSupportDir).filePath(QStringLiteral("webview2"));
        QFuture<void> creating = service.createEnvironment(folder);
        co_await creating;
        // Reached only once the awaited creation has succeeded; an exception skips it and leaves
        // the flag as it was.
        environmentReady = true;
    } catch (const std::exception& e) {
        appLog(QStringLiteral("WebView2"), QStringLiteral("Init failed: ") + errorText(e));
    }
}

bool hasWebViewEnvironment() { return environmentReady; }

}  // namespace fenwa
