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
#include "model/enums.h"
#include "model/pipeline_config.h"
#include "model/preflight.h"

namespace fenwa {

inline constexpr int maxBatchFiles = 500;
inline constexpr qint64 maxBatchTotalBytes = 53687091200;   // 50 GiB
inline constexpr qint64 maxBatchFileBytes = 10737418240;    // per file, when compressing or decompressing

// Mode groups of the batch, the pipeline and the workflows.
bool modeConverts(BatchPipelineMode mode);
bool modeCompresses(BatchPipelineMode mode);
bool modeDecompresses(BatchPipelineMode mode);
bool modeUploads(BatchPipelineMode mode);  // hasCloudStep

struct BatchItem {
    QString path;
    BatchItemStatus status = BatchItemStatus::pending;
    std::optional<QString> step;  // "convert", "compress", "verifying", "upload", "decompress"
    std::optional<ConversionResult> conversionResult;
    std::optional<CompressionResult> compressionResult;  // of the decompression in a decompressing batch
    std::optional<UploadResult> uploadResult;
    std::optional<QString> error;
    std::optional<QString> outputPath;
    QList<ValidationWarning> warnings;

    // Given fields replace the current ones; path and warnings stay; clearStep wins over step.
    struct Changes {
        std::optional<BatchItemStatus> status = std::nullopt;
        std::optional<QString> step = std::nullopt;
        std::optional<ConversionResult> conversionResult = std::nullopt;
        std::optional<CompressionResult> compressionResult = std::nullopt;
        std::optional<UploadResult> uploadResult = std::nullopt;
        std::optional<QString> error = std::nullopt;
        std::optional<QString> outputPath = std::nullopt;
        bool clearStep = false;
    };
    BatchItem copyWith(const Changes& c) const;
    bool operator==(const BatchItem&) const = default;
};

struct BatchState {
    std::optional<QString> sourcePath;
    std::optional<QString> outputDir;
    PipelineConfig config;
    BatchRunState runState = BatchRunState::idle;
    std::vector<BatchItem> items;
    int currentIndex = 0;
    qint64 totalInputBytes = 0;
    qint64 totalSavedBytes = 0;  // may be negative
    qint64 totalBytes = 0;       // of the files when they were chosen
    std::optional<QString> appliedWorkflowId;

    // sourcePath and totalBytes change only through setFiles and reset.
    struct Changes {
        std::optional<QString> outputDir = std::nullopt;
        std::optional<PipelineConfig> config = std::nullopt;
        std::optional<BatchRunState> runState = std::nullopt;
        std::optional<std::vector<BatchItem>> items = std::nullopt;
        std::optional<int> currentIndex = std::nullopt;
        std::optional<qint64> totalInputBytes = std::nullopt;
        std::optional<qint64> totalSavedBytes = std::nullopt;
        std::optional<QString> appliedWorkflowId = std::nullopt;
        bool clearAppliedWorkflowId = false;
    };
    BatchState copyWith(const Changes& c) const;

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
