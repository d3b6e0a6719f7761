/*
 * Answers which steps a batch mode contains and fits a configuration to the kind of its input. The
 * mode predicates are the base: the step names and configForInputKind() ask them instead of
 * listing modes again, so a new mode has to be sorted into them first.
 */
#include "automation/batch_state.h"

#include <algorithm>

#include "model/pipeline_kinds.h"

namespace fenwa {

// The mode is put into an otherwise default configuration, so the answer depends on the mode
// alone.
bool modeConverts(BatchPipelineMode mode) {
    PipelineConfig config;
    config.mode = mode;
    return config.needsConversion();
}

bool modeCompresses(BatchPipelineMode mode) {
    switch (mode) {
    case BatchPipelineMode::compressOnly:
    case BatchPipelineMode::convertThenCompress:
    case BatchPipelineMode::compressThenCloud:
    case BatchPipelineMode::fullPipeline:
        return true;
    default:
        return false;
    }
}

bool modeDecompresses(BatchPipelineMode mode) {
    return mode == BatchPipelineMode::decompressOnly || mode == BatchPipelineMode::decompressThenCloud;
}

bool modeUploads(BatchPipelineMode mode) { return hasCloudStep(mode); }

double BatchState::combinedRatio() const {
    if (totalInputBytes == 0) return 1.0;
    // 100 bytes in with 75 saved give 4.0. Negative savings give less than 1, and the lower bound
    // of 1 prevents a division by zero when everything was saved.
    return double(totalInputBytes) / double(std::max<qint64>(totalInputBytes - totalSavedBytes, 1));
}

std::optional<QStringList> pipelineStepNames(const PipelineConfig& config) {
    QStringList steps;
    if (modeConverts(config.mode)) steps << QStringLiteral("convert");
    if (modeCompresses(config.mode)) steps << QStringLiteral("compress");
    if (modeDecompresses(config.mode)) steps << QStringLiteral("decompress");
    if (modeUploads(config.mode)) steps << QStringLiteral("cloud");
    if (steps.size() < 2) return std::nullopt;
    return steps;
}

std::optional<QString> batchInputFormat(const BatchState& state) {
    if (state.items.empty()) return std::nullopt;
    return formatKeyForExtension(state.items.front().path);
}

QString withoutLastExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is no extension: ".profile" stays whole.
    return dot <= 0 ? fileName : fileName.left(dot);
}

QString batchModeLabel(BatchPipelineMode mode) { return label(mode); }

PipelineConfig configForInputKind(PipelineConfig config, const std::optional<QString>& kind) {
    using M = BatchPipelineMode;
    if (!kind) return config;
    if (*kind == QStringLiteral("zl")) {
        // A mode that already decompresses is kept; another one changes but keeps its upload step.
        if (!modeDecompresses(config.mode))
            config.mode = modeUploads(config.mode) ? M::decompressThenCloud : M::decompressOnly;
        return config;
    }
    // Must come before the conversion check below, which has no case for decompressing modes. An
    // upload step is dropped here.
    if (modeDecompresses(config.mode)) config.mode = M::compressOnly;
    const QList<ConversionOp> kinds = runnerConversionsFrom(*kind);
    if (kinds.isEmpty()) {
        // The format offers no conversion, so only that step goes: fullPipeline becomes
        // compressThenCloud.
        switch (config.mode) {
        case M::convertOnly:
        case M::convertThenCompress: config.mode = M::compressOnly; break;
        case M::convertThenCloud: config.mode = M::cloudOnly; break;
        case M::fullPipeline: config.mode = M::compressThenCloud; break;
        default: break;
        }
    } else if (!kinds.contains(config.conversionOp)) {
        config.conversionOp = kinds.front();
    }
    return config;
}

}  // namespace fenwa
