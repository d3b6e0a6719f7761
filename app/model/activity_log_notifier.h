#pragma once

#include <optional>
#include <vector>

#include "core/providers.h"
#include "model/activity_log_store.h"
#include "model/activity_record.h"

namespace fenwa {

using ActivityList = std::vector<ActivityRecord>;

inline constexpr int kActivityPageSize = 100;

// The history: publishes the entries shown so far (newest first, 100 per page) and keeps the full
// list (at most 10,000) of what was read or added.
class ActivityLogNotifier : public AsyncNotifier<ActivityList> {
public:
    // Appends the record, folds it into the statistics and puts it first in the lists. A failed
    // append fails this call before the statistics or the lists change.
    QCoro::Task<void> add(ActivityRecord record);
    // Removes the entry from the file and the lists.
    QCoro::Task<void> deleteEntry(QString id);
    // Shows the next 100 entries.
    QCoro::Task<void> loadMore();
    // Leaves only the header in the file; the statistics are kept.
    QCoro::Task<void> clearAll();

    // Whether the full list holds more entries than are shown.
    bool hasMore() const { return full_ && full_->size() > shown().size(); }

    // Makes a new record's timestamp later than every one given before in this process.
    static qint64 nextTimestamp(qint64 wanted);

protected:
    QCoro::Task<ActivityList> buildAsync() override;

private:
    ActivityList shown() const { return state().valueOr({}); }
    ActivityLogStorePtr store();

    std::optional<ActivityList> full_;
    std::vector<qint64> added_;  // timestamps of the records this run added, in the order they began
    RunCounter runs_;            // joined only: a run goes stale with the notifier
};

inline const NotifierProvider<ActivityLogNotifier> activityLogProvider("activityLog");

}  // namespace fenwa
