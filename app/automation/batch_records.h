#pragma once

// The activity entries of a batch: one per finished file, one for the whole run.

#include <qcoro/qcorotask.h>

#include "automation/batch_state.h"
#include "model/activity_record.h"

namespace fenwa {

class ActivityLogNotifier;

// The entry of one done item: a compression, decompression, conversion or upload.
ActivityRecord batchItemRecord(const PipelineConfig& config, qint64 inputBytes, const QString& outputPath,
                               const BatchItem& item);
// The entry of the run; none when no item is done.
std::optional<ActivityRecord> batchSummaryRecord(const PipelineConfig& config, const BatchState& state,
                                                 qint64 inputTotal, qint64 savedTotal);

// Both add their entry to the log and complete when it is stored.
QCoro::Task<void> recordBatchItem(ActivityLogNotifier& log, PipelineConfig config, qint64 inputBytes,
                                  QString outputPath, BatchItem item);
QCoro::Task<void> recordBatchSummary(ActivityLogNotifier& log, PipelineConfig config, BatchState state,
                                     qint64 inputTotal, qint64 savedTotal);

}  // namespace fenwa
