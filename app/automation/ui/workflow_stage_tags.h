#pragma once

// The small row of stage tags that says what a workflow does ("CSV→PARQUET", ".zl", "S3"), shown
// on the saved-workflow cards and the watch-folder cards.

#include <QList>
#include <QScrollArea>
#include <QString>

#include "model/enums.h"
#include "model/pipeline_config.h"

namespace fenwa {

// "S3", "GCS", "AZ", "SFTP", "Drive".
QString providerShortName(CloudProviderType provider);

enum class StageTagKind { convert, compress, cloud };

struct StageTag {
    QString text;
    StageTagKind kind = StageTagKind::compress;
    bool operator==(const StageTag&) const = default;
};

// The tags of a configuration in their order: conversion, then DECOMP or .zl, then the cloud.
QList<StageTag> workflowStageTags(const PipelineConfig& config);

// The tags as white bold capitals on their stage colours with a chevron between two, in a row
// that scrolls sideways and clips what does not fit. A configuration without tags draws nothing.
class WorkflowStageTags : public QScrollArea {
    Q_OBJECT
public:
    explicit WorkflowStageTags(const PipelineConfig& config, QWidget* parent = nullptr);
    const QList<StageTag>& tags() const { return tags_; }

protected:
    // Sideways wheel turns scroll the tags; upright ones go to the list around them.
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<StageTag> tags_;
};

}  // namespace fenwa
