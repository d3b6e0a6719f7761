#include "model/pipeline_config.h"

#include "core/errors.h"

namespace fenwa {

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

PipelineConfig PipelineConfig::copyWith(const Changes& c) const {
    PipelineConfig next = *this;
    if (c.mode) next.mode = *c.mode;
    if (c.conversionOp) next.conversionOp = *c.conversionOp;
    if (c.cloudProviderType) next.cloudProviderType = c.cloudProviderType;
    if (c.cloudProfileId) next.cloudProfileId = c.cloudProfileId;
    if (c.cloudRemotePrefix) next.cloudRemotePrefix = *c.cloudRemotePrefix;
    if (c.saveConvertedLocally) next.saveConvertedLocally = *c.saveConvertedLocally;
    if (c.saveCompressedLocally) next.saveCompressedLocally = *c.saveCompressedLocally;
    return next;
}

Json PipelineConfig::toJson() const {
    Json j = Json::object();
    j["mode"] = toStd(enumName(mode));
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
    if (auto v = enumFromName<E>(text)) return *v;
    throw Exception(QStringLiteral("Unknown %1 value: %2").arg(QString::fromLatin1(key), text));
}
}  // namespace

PipelineConfig PipelineConfig::fromJson(const Json& o) {
    PipelineConfig c;
    c.mode = named<BatchPipelineMode>(requiredText(o, "mode"), "mode");
    if (auto op = optionalText(o, "conversionOp")) c.conversionOp = named<ConversionOp>(*op, "conversionOp");
    if (auto p = optionalText(o, "cloudProviderType")) c.cloudProviderType = named<CloudProviderType>(*p, "cloudProviderType");
    c.cloudProfileId = optionalText(o, "cloudProfileId");
    c.cloudRemotePrefix = optionalText(o, "cloudRemotePrefix").value_or(QString());
    c.saveConvertedLocally = boolOr(o, "saveConvertedLocally", true);
    c.saveCompressedLocally = boolOr(o, "saveCompressedLocally", true);
    return c;
}

const PipelineConfig& defaultPipelineConfig() {
    static const PipelineConfig config;
    return config;
}

}  // namespace fenwa
