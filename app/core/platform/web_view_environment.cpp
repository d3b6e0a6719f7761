#include "core/platform/web_view_environment.h"

#include <QDir>

#include <exception>

#include <qcoro/qcorofuture.h>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/platform/platform_clients.h"
#include "core/platform/web_view_service.h"

namespace fenwa {

namespace {
bool environmentReady = false;
}

QCoro::Task<void> createWebViewEnvironment(const QString& appSupportDir) {
    try {
        WebViewService& service = webViewService();
        const std::optional<QString> version = co_await service.runtimeVersion();
        if (!version) {
            appLog(QStringLiteral("WebView2"), QStringLiteral("Runtime not found; the in-app web view is unavailable"));
            co_return;
        }
        co_await service.createEnvironment(QDir(appSupportDir).filePath(QStringLiteral("webview2")));
        environmentReady = true;
    } catch (const std::exception& e) {
        appLog(QStringLiteral("WebView2"), QStringLiteral("Init failed: ") + errorText(e));
    }
}

bool hasWebViewEnvironment() { return environmentReady; }

}  // namespace fenwa
