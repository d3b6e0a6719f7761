#pragma once

#include <QString>
#include <QtGlobal>

#include "model/json_util.h"
#include "model/pipeline_config.h"

namespace fenwa {

// 16 bytes of the system's secure random source as 32 lower-case hexadecimal digits.
QString randomHexId();
QString newWorkflowId();

// A pipeline configuration saved under a name.
struct SavedWorkflow {
    QString id;
    QString name;
    qint64 createdAt = 0;  // microseconds since the epoch; written as local time
    PipelineConfig config;

    // A new workflow: a fresh id, the given name and config, created now.
    static SavedWorkflow create(const PipelineConfig& config, const QString& name);

    Json toJson() const;
    // Throws Exception for a missing or mistyped member, an unknown name or an unparsable date.
    static SavedWorkflow fromJson(const Json& object);

    bool operator==(const SavedWorkflow&) const = default;
};

}  // namespace fenwa
