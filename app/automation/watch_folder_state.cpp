#include "automation/watch_folder_state.h"

#include "automation/watch_folder_notifier.h"

namespace fenwa {

void WatchUnseenTotalNotifier::set(int total) {
    if (total != state()) setState(total);
}

void WatchUnseenTotalNotifier::clearUnseen() {
    set(0);
    container().notifier(watchFoldersProvider).clearUnseen();
}

void LastWatchRunNotifier::set(std::optional<WatchRunSummary> summary) {
    // Every finished run is news, also one that ends like the run before it.
    setState(std::move(summary));
}

}  // namespace fenwa
