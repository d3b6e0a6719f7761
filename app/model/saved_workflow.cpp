/*
 * Creates named workflows and converts them to and from JSON, leaving the nested configuration to
 * PipelineConfig.
 */
#include "model/saved_workflow.h"

#include <QRandomGenerator>

#include "core/errors.h"
#include "core/time.h"

namespace fenwa {

QString randomHexId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

QString newWorkflowId() { return randomHexId(); }

SavedWorkflow SavedWorkflow::create(const PipelineConfig& config, const QString& name) {
    // Filled by position in the order the fields are declared. The id and the name are both
    // QString, so swapping those fields would compile and mix them up.
    return SavedWorkflow{newWorkflowId(), name, nowMicros(), config};
}

Json SavedWorkflow::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["createdAt"] = toStd(isoLocalText(createdAt));
    j["config"] = config.toJson();
    return j;
}

SavedWorkflow SavedWorkflow::fromJson(const Json& o) {
    const Json& config = member(o, "config");
    // Checked before the other members are read, so a wrong "config" is reported first.
    if (!config.is_object()) throw Exception(QStringLiteral("\"config\" must be an object"));
    SavedWorkflow w;
    w.id = requiredText(o, "id");
    w.name = requiredText(o, "name");
    w.createdAt = requiredDate(o, "createdAt");
    w.config = PipelineConfig::fromJson(config);
    return w;
}

}  // namespace fenwa
