/*
 * Fills the sources with callbacks that read the container at each call, so the answers show the
 * operation and watch folders of that moment, not those present when the sources were made.
 */
#include "shell/startup/quit_guard.h"

#include "automation/watch_folder_notifier.h"
#include "model/active_operation.h"

namespace fenwa {

QuitGuardSources quitGuardSources(ProviderContainer& container) {
    QuitGuardSources sources;
    sources.runningOperationLabel = [&container]() -> std::optional<QString> {
        const auto& operation = container.read(activeOperationProvider);
        if (!operation) return std::nullopt;
        return operation->label;
    };
    sources.activeWatchFolders = [&container] { return container.notifier(watchFoldersProvider).activeCount(); };
    return sources;
}

}  // namespace fenwa
