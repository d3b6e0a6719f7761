#pragma once

#include <QString>

#include <functional>

namespace fenwa {

// Writes "[tag] text" to the debug output and to the hook, if one is set.
void appLog(const QString& tag, const QString& text);

// The application's log hook: receives every line appLog writes ("[tag] text"). Empty: debug output only.
using AppLogHook = std::function<void(const QString& line)>;
void setAppLogHook(AppLogHook hook);

}  // namespace fenwa
