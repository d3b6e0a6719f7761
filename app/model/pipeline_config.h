#pragma once

#include <QString>

#include <optional>

#include "model/enums.h"
#include "model/json_util.h"

namespace fenwa {

// What one run does with a file: the steps, the conversion, the upload target and what is kept.
struct PipelineConfig {
    BatchPipelineMode mode = BatchPipelineMode::compressOnly;
    ConversionOp conversionOp = ConversionOp::csvToParquet;
    std::optional<CloudProviderType> cloudProviderType;
    std::optional<QString> cloudProfileId;
    QString cloudRemotePrefix;
    bool saveConvertedLocally = true;
    bool saveCompressedLocally = true;

    // True for the modes that convert first or convert then compress or upload.
    bool needsConversion() const;

    // Fields given (and not none) replace the current ones; a provider or profile cannot be cleared here.
    struct Changes {
        std::optional<BatchPipelineMode> mode = std::nullopt;
        std::optional<ConversionOp> conversionOp = std::nullopt;
        std::optional<CloudProviderType> cloudProviderType = std::nullopt;
        std::optional<QString> cloudProfileId = std::nullopt;
        std::optional<QString> cloudRemotePrefix = std::nullopt;
        std::optional<bool> saveConvertedLocally = std::nullopt;
        std::optional<bool> saveCompressedLocally = std::nullopt;
    };
    PipelineConfig copyWith(const Changes& changes) const;

    Json toJson() const;
    // Throws Exception for a value of the wrong type or an unknown name.
    static PipelineConfig fromJson(const Json& object);

    bool operator==(const PipelineConfig&) const = default;
};

// The configuration every new batch starts with.
const PipelineConfig& defaultPipelineConfig();

}  // namespace fenwa
