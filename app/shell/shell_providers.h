#pragma once

// What the shell uses of the subsystems and of the app around it, read from the container; the app
// and the tests override them in theirs.

#include <QWidget>

#include <functional>

#include "core/providers.h"

namespace fenwa {

// The run Escape cancels: the compression run while it runs (not while it verifies).
struct CancellableRun {
    std::function<bool()> running;
    std::function<void()> cancel;
};
extern const Provider<CancellableRun> cancellableRunProvider;

// Makes what lives as long as the shell, as its children (in the app, the window and tray
// listener). Nothing by default.
using ShellCompanions = std::function<void(QWidget* shell)>;
inline const Provider<ShellCompanions> shellCompanionsProvider("shellCompanions",
                                                               [](Ref&) { return ShellCompanions([](QWidget*) {}); });

// Brings the window up while the terms wait for the user: only the shell listens to the tray, so a
// start hidden in the tray (the autostart entry after a change of the terms, or an unreadable
// preferences file) would leave the terms out of reach. Nothing by default.
using RevealWindow = std::function<void()>;
inline const Provider<RevealWindow> revealWindowProvider("revealWindow", [](Ref&) { return RevealWindow([] {}); });

// Whether the platform prefers a dark appearance, read once before our palette replaces it: the
// brightness of the system theme mode.
bool platformPrefersDark();
inline const Provider<bool> platformPrefersDarkProvider("platformPrefersDark", [](Ref&) { return platformPrefersDark(); });

// Starts the update checker's automatic checks; called once per process. Nothing by default.
using UpdateAutoCheck = std::function<void()>;
inline const Provider<UpdateAutoCheck> updateAutoCheckProvider("updateAutoCheck",
                                                               [](Ref&) { return UpdateAutoCheck([] {}); });

}  // namespace fenwa
