#pragma once

// The batch: one immutable state of the files, their progress and the run's totals.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "cloud/transport/upload_progress.h"
#include "compression/compression_result.h"
#include "conversion/conversion_engine.h"
#include "core/units.h"
#include "model/enums.h"
#include "model/pipeline_config.h"
#include "model/preflight.h"
#include "core/state_fields.h"

namespace fenwa {

inline constexpr int maxBatchFiles = 500;
inline constexpr qint64 maxBatchTotalBytes = 50 * kGiB;
inline constexpr qint64 maxBatchFileBytes = 10 * kGiB;  // per file, when compressing or decompressing

// Mode groups of the batch, the pipeline and the workflows.
bool modeConverts(BatchPipelineMode mode);
bool modeCompresses(BatchPipelineMode mode);
bool modeDecompresses(BatchPipelineMode mode);
bool modeUploads(BatchPipelineMode mode);  // hasCloudStep

// Fields given replace the current ones; path and warnings stay; clearStep wins over step.
#define FENWA_BATCH_ITEM_FIELDS(F, C, J, K) \
    K(QString, path) \
    F(BatchItemStatus, status, BatchItemStatus::pending) \
    C(std::optional<QString>, step, clearStep) /* "convert", "compress", "verifying", "upload", "decompress" */ \
    F(std::optional<ConversionResult>, conversionResult) \
    F(std::optional<CompressionResult>, compressionResult) /* of the decompression in a decompressing batch */ \
    F(std::optional<UploadResult>, uploadResult) \
    F(std::optional<QString>, error) \
    F(std::optional<QString>, outputPath) \
    K(QList<ValidationWarning>, warnings)
struct BatchItem {
    FENWA_STATE_FIELDS(BatchItem, FENWA_BATCH_ITEM_FIELDS)
    bool operator==(const BatchItem&) const = default;
};

// sourcePath and totalBytes change only through setFiles and reset.
#define FENWA_BATCH_STATE_FIELDS(F, C, J, K) \
    K(std::optional<QString>, sourcePath) \
    F(std::optional<QString>, outputDir) \
    F(PipelineConfig, config) \
    F(BatchRunState, runState, BatchRunState::idle) \
    F(std::vector<BatchItem>, items) \
    F(int, currentIndex, 0) \
    F(qint64, totalInputBytes, 0) \
    F(qint64, totalSavedBytes, 0) /* may be negative */ \
    K(qint64, totalBytes, 0)      /* of the files when they were chosen */ \
    C(std::optional<QString>, appliedWorkflowId, clearAppliedWorkflowId)
struct BatchState {
    FENWA_STATE_FIELDS(BatchState, FENWA_BATCH_STATE_FIELDS)

    // totalInputBytes over the compressed size (at least 1); 1.0 without input.
    double combinedRatio() const;
    bool operator==(const BatchState&) const = default;
};

// "convert", "compress", "decompress", "cloud" as the configuration does them; none below two steps.
std::optional<QStringList> pipelineStepNames(const PipelineConfig& config);

// The format key of the first item's path; none without items.
std::optional<QString> batchInputFormat(const BatchState& state);

// The mode's name on the batch page, the workflow screens and the result cards.
QString batchModeLabel(BatchPipelineMode mode);

// The name without its last extension: "sales.2024.csv" gives "sales.2024".
QString withoutLastExtension(const QString& fileName);

// The configuration adjusted to an input of this format key: ".zl" inputs decompress, other
// known inputs do not, and the conversion follows what the format offers.
PipelineConfig configForInputKind(PipelineConfig config, const std::optional<QString>& kind);

}  // namespace fenwa
