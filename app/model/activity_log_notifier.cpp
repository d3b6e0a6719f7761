#include "model/activity_log_notifier.h"

#include <QPointer>

#include <algorithm>
#include <atomic>

#include "core/time.h"
#include "model/usage_stats.h"

namespace fenwa {

namespace {
ActivityList firstEntries(const ActivityList& list, size_t count) {
    return ActivityList(list.begin(), list.begin() + std::min(count, list.size()));
}
}  // namespace

ActivityLogStorePtr ActivityLogNotifier::store() { return container().read(activityLogStoreProvider); }

qint64 ActivityLogNotifier::nextTimestamp(qint64 wanted) {
    static std::atomic<qint64> last{0};
    qint64 previous = last.load();
    qint64 next;
    do {
        next = std::max(wanted, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

QCoro::Task<ActivityList> ActivityLogNotifier::buildAsync() {
    const RunGuard run = runs_.join(this);
    auto all = co_await store()->readAll();
    if (run) full_ = all;
    co_return firstEntries(all, kActivityPageSize);
}

QCoro::Task<void> ActivityLogNotifier::add(ActivityRecord record) {
    const RunGuard run = runs_.join(this);
    // The list is read, and the statistics loaded or rebuilt, before the line is appended: a read
    // made after the append would count or show the record twice.
    co_await ready();
    if (!run) co_return;
    auto& stats = container().notifier(usageStatsProvider);
    QPointer<UsageStatsNotifier> statsAlive(&stats);
    co_await stats.ready();
    if (!run || !statsAlive) co_return;
    record.timestamp = nextTimestamp(record.timestamp);
    added_.push_back(record.timestamp);
    co_await store()->append(record);
    if (!run || !statsAlive) co_return;
    co_await stats.record(record);
    if (!run) co_return;
    // Newest first, in the order the lines were appended: adds that overlap can finish in another
    // order than they began, so the record goes below those this run began after it.
    auto later = [this, &record](const ActivityRecord& r) {
        return r.timestamp > record.timestamp && std::binary_search(added_.begin(), added_.end(), r.timestamp);
    };
    auto insertInLineOrder = [&](ActivityList list) {
        list.insert(std::find_if_not(list.begin(), list.end(), later), record);
        return list;
    };
    ActivityList all = insertInLineOrder(full_.value_or(ActivityList{}));
    if (all.size() > size_t(kActivityLogMaxRecords)) all.resize(kActivityLogMaxRecords);
    full_ = std::move(all);
    setData(insertInLineOrder(shown()));
}

QCoro::Task<void> ActivityLogNotifier::deleteEntry(QString id) {
    const RunGuard run = runs_.join(this);
    std::optional<ActivityRecord> entry;
    for (const auto& r : shown())
        if (r.id == id) entry = r;
    if (!entry && full_)
        for (const auto& r : *full_)
            if (r.id == id) entry = r;
    if (entry) {
        // A row read back has its timestamp cell as id; an entry added in this run is found by its
        // timestamp text, which is what its row holds.
        const QString key = parseIsoMicros(entry->id) ? entry->id : entry->timestampText();
        co_await store()->deleteById(key);
        if (!run) co_return;
    }
    auto other = [&](const ActivityRecord& r) { return r.id != id; };
    if (full_) {
        ActivityList kept;
        std::copy_if(full_->begin(), full_->end(), std::back_inserter(kept), other);
        full_ = std::move(kept);
    }
    if (state().hasValue()) {
        ActivityList kept;
        const auto current = shown();
        std::copy_if(current.begin(), current.end(), std::back_inserter(kept), other);
        setData(std::move(kept));
    }
}

QCoro::Task<void> ActivityLogNotifier::loadMore() {
    const RunGuard run = runs_.join(this);
    if (!full_) {
        auto all = co_await store()->readAll();
        if (!run) co_return;
        full_ = std::move(all);
    }
    const size_t count = shown().size();
    if (count < full_->size()) setData(firstEntries(*full_, count + kActivityPageSize));
}

QCoro::Task<void> ActivityLogNotifier::clearAll() {
    const RunGuard run = runs_.join(this);
    co_await store()->clear();
    if (!run) co_return;
    full_ = ActivityList{};
    setData({});
}

}  // namespace fenwa
