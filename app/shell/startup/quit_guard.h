#pragma once

#include "shell/startup/window_tray_listener.h"

namespace fenwa {

class ProviderContainer;

// The quit confirmation's sources read from the application's state: the one-operation marker
// and the active watch folders. The container must outlive the listener that uses them.
QuitGuardSources quitGuardSources(ProviderContainer& container);

}  // namespace fenwa
