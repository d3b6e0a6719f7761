#include "automation/watch_folder_state.h"

namespace fenwa {

void WatchUnseenTotalNotifier::set(int total) {
    if (total != state()) setState(total);
}

void LastWatchRunNotifier::set(std::optional<WatchRunSummary> summary) {
    if (summary != state()) setState(std::move(summary));
}

}  // namespace fenwa
