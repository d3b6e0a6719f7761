#pragma once

#include <QByteArray>
#include <QString>

#include "core/providers.h"
#include "core/signal_wait.h"
#include "model/activity_log_store.h"
#include "model/activity_record.h"
#include "model/json_util.h"

namespace fenwa {

// All-time totals of what the application has done, kept in "fenwa_stats.json".
struct UsageStats {
    int schemaVersion = 3;
    qint64 compressRuns = 0;
    qint64 convertRuns = 0;
    qint64 cloudRuns = 0;
    qint64 batchRuns = 0;
    double totalOriginalMb = 0.0;
    double totalCompressedMb = 0.0;
    double totalSavedMb = 0.0;
    double sumRatios = 0.0;
    double bestRatio = 0.0;
    double totalProcessedMb = 0.0;
    double totalUploadedMb = 0.0;
    double totalConvertedMb = 0.0;

    // One activity folded in; the result has schemaVersion 3.
    UsageStats apply(const ActivityRecord& record) const;

    Json toJson() const;
    // Counts drop any fraction, missing counts give schemaVersion 1 and 0; throws on a wrong type.
    static UsageStats fromJson(const Json& object);

    bool operator==(const UsageStats&) const = default;
};

// Reads "fenwa_stats.json"; a missing or damaged file gives the empty default. Blocking.
UsageStats readUsageStatsFile(const QString& path);
// Writes it whole (a damaged file is moved aside first); throws Exception. Blocking.
void writeUsageStatsFile(const QString& path, const UsageStats& stats);

// The statistics: loaded from the file, or rebuilt from the activity log when the file is missing,
// of an older schema or unreadable (an unreadable one is kept aside first). record() waits for that
// load, so nothing is counted twice or lost.
class UsageStatsNotifier : public AsyncNotifier<UsageStats> {
public:
    // folder empty: the application-support folder.
    explicit UsageStatsNotifier(QString folder = {}) : folder_(std::move(folder)) {}

    QString filePath() const;
    // Folds one record in, saves, then publishes; a failed save leaves the published value.
    QCoro::Task<void> record(ActivityRecord record);

protected:
    QCoro::Task<UsageStats> buildAsync() override;

private:
    QString folder_;
    TurnChain records_;  // one record() at a time, in call order
    RunCounter runs_;    // joined only: a run goes stale with the notifier
};

inline const NotifierProvider<UsageStatsNotifier> usageStatsProvider("usageStats");

}  // namespace fenwa
