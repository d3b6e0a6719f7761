#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace fenwa {

class WebViewService;

// The process-wide in-app web-view environment, made once at start-up with the user-data
// folder "webview2" in the application-support folder. Never fails: without a runtime, or
// when creation fails, one debug line says so and no environment exists.
QCoro::Task<void> createWebViewEnvironment(WebViewService& service, const QString& appSupportDir);

// Whether the environment exists (the in-app web view is available).
bool hasWebViewEnvironment();

}  // namespace fenwa
