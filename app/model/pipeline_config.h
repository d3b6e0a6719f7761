#pragma once

#include <QString>

#include <optional>

#include "core/state_fields.h"
#include "model/enums.h"
#include "model/json_util.h"

namespace fenwa {

// What one run does with a file: the steps, the conversion, the upload target and what is kept.
// Fields given (and not none) replace the current ones; a provider or profile cannot be cleared here.
#define FENWA_PIPELINE_CONFIG_FIELDS(F, C, J, K) \
    F(BatchPipelineMode, mode, BatchPipelineMode::compressOnly) \
    F(ConversionOp, conversionOp, ConversionOp::csvToParquet) \
    F(std::optional<CloudProviderType>, cloudProviderType) \
    F(std::optional<QString>, cloudProfileId) \
    F(QString, cloudRemotePrefix) \
    F(bool, saveConvertedLocally, true) \
    F(bool, saveCompressedLocally, true)
struct PipelineConfig {
    FENWA_STATE_FIELDS(PipelineConfig, FENWA_PIPELINE_CONFIG_FIELDS)

    // True for the modes that convert first or convert then compress or upload.
    bool needsConversion() const;

    Json toJson() const;
    // Throws Exception for a value of the wrong type or an unknown name.
    static PipelineConfig fromJson(const Json& object);

    bool operator==(const PipelineConfig&) const = default;
};

// The configuration every new batch starts with.
const PipelineConfig& defaultPipelineConfig();

// Why the batch, workflow and watch-folder runners cannot run the configuration (its conversion
// writes one file per worksheet), or none.
std::optional<QString> runnerRefusal(const PipelineConfig& config);

}  // namespace fenwa
