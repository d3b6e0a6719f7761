#pragma once

// The state of the single-file compression or decompression the compress card shows.

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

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

struct CompressionState {
    std::optional<QString> filePath;
    std::optional<FileFormat> format;
    std::optional<qint64> sizeBytes;
    CompressionOp op = CompressionOp::compress;
    PipelineRunState status = PipelineRunState::idle;
    double progress = 0.0;
    std::optional<CompressionJobResult> result;
    std::optional<QString> error;
    std::optional<QString> profileName;
    QList<ValidationWarning> warnings;

    struct Changes {
        std::optional<std::optional<QString>> filePath;
        std::optional<std::optional<FileFormat>> format;
        std::optional<std::optional<qint64>> sizeBytes;
        std::optional<CompressionOp> op;
        std::optional<PipelineRunState> status;
        std::optional<double> progress;
        std::optional<CompressionJobResult> result;
        std::optional<QString> error;
        std::optional<std::optional<QString>> profileName;
        std::optional<QList<ValidationWarning>> warnings;
        bool clearResult = false;
        bool clearError = false;
    };
    // Keeps every field not given; the clear flags win over a value given for the same field.
    CompressionState copyWith(const Changes& c) const;
    bool operator==(const CompressionState&) const = default;
};

}  // namespace fenwa
