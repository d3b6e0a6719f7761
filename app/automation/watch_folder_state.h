#pragma once

// What the shell shows of the watch folders: the unseen results (the Watch Folders tab's badge)
// and the last run that finished. The watch-folder notifier (watch_folder_notifier.h) publishes
// both after every change of its list and at the end of every run.

#include <QString>

#include <optional>

#include "core/providers.h"

namespace fenwa {

struct WatchRunSummary {
    QString folderName;
    int processed = 0;
    int failed = 0;
    bool operator==(const WatchRunSummary&) const = default;
};

// The number of watch-folder results the user has not looked at.
class WatchUnseenTotalNotifier : public Notifier<int> {
public:
    void set(int total);
    // The Watch Folders tab was opened: every folder's unseen count goes to 0.
    void clearUnseen();

protected:
    int build() override { return 0; }
};

// The last watch-folder run that finished, if any; each finished run publishes, equal or not.
class LastWatchRunNotifier : public Notifier<std::optional<WatchRunSummary>> {
public:
    void set(std::optional<WatchRunSummary> summary);

protected:
    std::optional<WatchRunSummary> build() override { return std::nullopt; }
};

inline const NotifierProvider<WatchUnseenTotalNotifier> watchUnseenTotalProvider("watchUnseenTotal");
inline const NotifierProvider<LastWatchRunNotifier> lastWatchRunProvider("lastWatchRun");

}  // namespace fenwa
