#pragma once

#include <QString>

#include <functional>

namespace fenwa {

// Passes "[tag] text" to the application's log hook. Until start-up points the hook at the debug
// output (installDebugLogHook), lines are dropped.
void appLog(const QString& tag, const QString& text);

using AppLogHook = std::function<void(const QString& line)>;
void setAppLogHook(AppLogHook hook);
// Points the hook at the debug output, unless a hook is already set (a test's).
void installDebugLogHook();

}  // namespace fenwa
