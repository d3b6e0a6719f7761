#pragma once

// What a pipeline mode or a conversion kind accepts and produces.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "model/enums.h"

namespace fenwa {

// Accepted input extensions, each with its leading dot, lower case; empty means no filter.
QStringList allowedExtensionsFor(BatchPipelineMode mode, ConversionOp conversionOp);
using PipelineKindPair = std::pair<BatchPipelineMode, ConversionOp>;
QStringList allowedExtensionsForPair(const PipelineKindPair& pair);
QString withLeadingDot(const QString& extension);

// The 33 extensions (without dot) that the compressor accepts, in their fixed order.
const QStringList& compressibleExtensions();

// Source and target format keys of a conversion kind: "xlsxToParquet" gives "xlsx" and "parquet".
QString sourceFormatOf(ConversionOp op);
QString targetFormatOf(ConversionOp op);

// Whether the mode ends with an upload.
bool hasCloudStep(BatchPipelineMode mode);

// Format key of a file by the text after its last "." (case-insensitive), or none.
std::optional<QString> formatKeyForExtension(const QString& fileName);

// Stamp put into a file name when its name is taken in the target folder (local time).
inline const QString copyTimestampFormat = QStringLiteral("yyyyMMdd_HHmmss");

}  // namespace fenwa
