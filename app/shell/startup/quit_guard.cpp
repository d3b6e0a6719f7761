#include "shell/startup/quit_guard.h"

#include "model/active_operation.h"

namespace fenwa {

QuitGuardSources quitGuardSources(ProviderContainer& container) {
    QuitGuardSources sources;
    sources.runningOperationLabel = [&container]() -> std::optional<QString> {
        const auto& operation = container.read(activeOperationProvider);
        if (!operation) return std::nullopt;
        return operation->label;
    };
    // Watch folders count here once their state exists in the container; until then none is active.
    sources.activeWatchFolders = [] { return 0; };
    return sources;
}

}  // namespace fenwa
