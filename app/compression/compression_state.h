#pragma once

// The state of the single-file compression or decompression the compress card shows.

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include "core/state_fields.h"
#include "model/preflight.h"
#include "model/enums.h"

namespace fenwa {

struct CompressionJobResult {
    QString id;
    QDateTime finishedAt;
    QString inputPath;
    FileFormat format = FileFormat::unknown;
    qint64 inputBytes = 0;
    QString outputPath;
    qint64 outputBytes = 0;
    std::chrono::microseconds elapsed{0};
    double ratio = 1.0;
    double throughputMbps = 0.0;
    bool operator==(const CompressionJobResult&) const = default;
};

// Fields given replace the current ones; a set clear flag makes its field none (and wins over a
// value given for the same field).
#define FENWA_COMPRESSION_STATE_FIELDS(F, C, J, K) \
    C(std::optional<QString>, filePath, clearFilePath) \
    F(std::optional<FileFormat>, format) \
    F(std::optional<qint64>, sizeBytes) \
    F(CompressionOp, op, CompressionOp::compress) \
    F(PipelineRunState, status, PipelineRunState::idle) \
    F(double, progress, 0.0) \
    C(std::optional<CompressionJobResult>, result, clearResult) \
    C(std::optional<QString>, error, clearError) \
    C(std::optional<QString>, profileName, clearProfileName) \
    F(QList<ValidationWarning>, warnings)
struct CompressionState {
    FENWA_STATE_FIELDS(CompressionState, FENWA_COMPRESSION_STATE_FIELDS)
    bool operator==(const CompressionState&) const = default;
};

}  // namespace fenwa
