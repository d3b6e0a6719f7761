/*
 * Saves a pipeline configuration as JSON, loads it back and tells whether the batch runners must
 * refuse it. needsConversion() ties these together: it decides whether toJson() stores the
 * conversion and whether runnerRefusal() looks at it.
 */
#include "model/pipeline_config.h"

#include "core/errors.h"
#include "model/preflight.h"

namespace fenwa {

// A new mode that converts must be listed here; otherwise it falls to the default, and its
// conversion is saved as null.
bool PipelineConfig::needsConversion() const {
    switch (mode) {
    case BatchPipelineMode::convertOnly:
    case BatchPipelineMode::convertThenCompress:
    case BatchPipelineMode::convertThenCloud:
    case BatchPipelineMode::fullPipeline:
        return true;
    default:
        return false;
    }
}

Json PipelineConfig::toJson() const {
    Json j = Json::object();
    j["mode"] = toStd(enumName(mode));
    // The field holds a value even in modes that do not convert, so null is written there:
    // compressOnly never stores a leftover choice.
    j["conversionOp"] = needsConversion() ? Json(toStd(enumName(conversionOp))) : Json(nullptr);
    j["cloudProviderType"] = cloudProviderType ? Json(toStd(enumName(*cloudProviderType))) : Json(nullptr);
    j["cloudProfileId"] = jsonTextOrNull(cloudProfileId);
    j["cloudRemotePrefix"] = toStd(cloudRemotePrefix);
    j["saveConvertedLocally"] = saveConvertedLocally;
    j["saveCompressedLocally"] = saveCompressedLocally;
    return j;
}

namespace {
template <class E>
E named(const QString& text, const char* key) {
    // The key serves only the error text; an unknown name throws rather than falling back to a
    // default.
    if (auto v = enumFromName<E>(text)) return *v;
    throw Exception(QStringLiteral("Unknown %1 value: %2").arg(QString::fromLatin1(key), text));
}
}  // namespace

PipelineConfig PipelineConfig::fromJson(const Json& o) {
    PipelineConfig c;
    // The one member that must be present.
    c.mode = named<BatchPipelineMode>(requiredText(o, "mode"), "mode");
    // Null or absent leaves the value a new PipelineConfig starts with.
    if (auto op = optionalText(o, "conversionOp")) c.conversionOp = named<ConversionOp>(*op, "conversionOp");
    if (auto p = optionalText(o, "cloudProviderType")) c.cloudProviderType = named<CloudProviderType>(*p, "cloudProviderType");
    c.cloudProfileId = optionalText(o, "cloudProfileId");
    c.cloudRemotePrefix = optionalText(o, "cloudRemotePrefix").value_or(QString());
    // An absent or null flag counts as true, so the local copy is kept unless the file says false.
    c.saveConvertedLocally = boolOr(o, "saveConvertedLocally", true);
    c.saveCompressedLocally = boolOr(o, "saveCompressedLocally", true);
    return c;
}

const PipelineConfig& defaultPipelineConfig() {
    static const PipelineConfig config;
    return config;
}

std::optional<QString> runnerRefusal(const PipelineConfig& config) {
    // None means no objection. The mode is checked first, so a workbook conversion left over in a
    // mode that does not convert is no reason to refuse.
    if (!config.needsConversion() || !isWorkbookConversion(config.conversionOp)) return std::nullopt;
    return label(config.conversionOp) +
           QStringLiteral(" runs only on the Pipeline page, where each worksheet becomes its own file — batches, saved "
                          "workflows and watch folders cannot run it. Choose another conversion.");
}

}  // namespace fenwa
