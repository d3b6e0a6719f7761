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

    // Fields given replace the current ones; a set clear flag makes its field none (and wins over
    // a value given for the same field).
    struct Changes {
        std::optional<QString> filePath = std::nullopt;
        std::optional<FileFormat> format = std::nullopt;
        std::optional<qint64> sizeBytes = std::nullopt;
        std::optional<CompressionOp> op = std::nullopt;
        std::optional<PipelineRunState> status = std::nullopt;
        std::optional<double> progress = std::nullopt;
        std::optional<CompressionJobResult> result = std::nullopt;
        std::optional<QString> error = std::nullopt;
        std::optional<QString> profileName = std::nullopt;
        std::optional<QList<ValidationWarning>> warnings = std::nullopt;
        bool clearFilePath = false;
        bool clearResult = false;
        bool clearError = false;
        bool clearProfileName = false;
    };
    CompressionState copyWith(const Changes& c) const;
    bool operator==(const CompressionState&) const = default;
};

}  // namespace fenwa
