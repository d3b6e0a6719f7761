#pragma once

// What the shell uses of other subsystems, in one place. Pieces whose owners have not landed yet
// are small local stand-ins here; each alias in `deps` moves to the real declaration when it lands.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/providers.h"
#include "model/enums.h"
#include "model/settings_notifiers.h"
#include "model/usage_stats.h"
#include "shell/navigation_state.h"

namespace fenwa {

namespace standin {

template <class T>
class SimpleNotifier : public Notifier<T> {
public:
    void set(T value) {
        if (!(value == this->state())) this->setState(std::move(value));
    }

protected:
    T build() override { return T{}; }
};

struct WatchRunSummary {
    QString folderName;
    int processed = 0;
    int failed = 0;
    bool operator==(const WatchRunSummary&) const = default;
};
class WatchUnseenTotalNotifier : public SimpleNotifier<int> {};
class LastWatchRunNotifier : public SimpleNotifier<std::optional<WatchRunSummary>> {};

inline const NotifierProvider<WatchUnseenTotalNotifier> watchUnseenTotalProvider("watchUnseenTotal");
inline const NotifierProvider<LastWatchRunNotifier> lastWatchRunProvider("lastWatchRun");

}  // namespace standin

namespace deps {
using fenwa::ThemeMode;
using standin::WatchRunSummary;
using fenwa::appNavProvider;
using fenwa::appSettingsProvider;
using fenwa::paletteProvider;
using fenwa::themeModeProvider;
using fenwa::openCloudSettings;
using fenwa::openHelpSection;
using fenwa::pipelineTabProvider;
using fenwa::settingsTabProvider;
using fenwa::usageStatsProvider;
using standin::lastWatchRunProvider;
using standin::watchUnseenTotalProvider;

// Hooks the owning subsystems install (compression state, watch folders, update checker, window).
struct ShellHooks {
    std::function<bool(ProviderContainer&)> compressionRunning;  // status running (not verifying)
    std::function<void(ProviderContainer&)> resetCompression;    // CompressionNotifier.reset
    std::function<void(ProviderContainer&)> clearWatchUnseen;    // WatchFolderNotifier.clearUnseen
    std::function<void(ProviderContainer&)> startUpdateAutoCheck;
    // Makes the window and tray listener that lives as long as the shell (its child).
    std::function<void(QWidget* shell, ProviderContainer&)> attachWindowListener;
};
ShellHooks& shellHooks();
// The hooks wired to the subsystems that have landed (the compression run for Escape).
ShellHooks defaultShellHooks();
}  // namespace deps

}  // namespace fenwa
