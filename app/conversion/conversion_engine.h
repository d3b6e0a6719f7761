#pragma once

// The one entry point of every format conversion. convert() refuses inputs
// above the 10 GiB ceiling, runs the in-memory converter (inputs under
// 200 MiB) or the streaming one on a fresh worker, counts the columns of
// what was written and returns a ConversionResult; convertExcel() writes one
// file per worksheet and returns one result per file. The engine holds no
// state: instances are interchangeable.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/cancel_token.h"
#include "core/units.h"
#include "model/enums.h"

namespace fenwa {

struct ConversionResult {
    QString inputPath;
    QString outputPath;
    qint64 inputBytes = 0;
    qint64 outputBytes = 0;
    qint64 rows = 0;
    qint64 columns = 0;
    std::chrono::microseconds duration{0};
    QString sourceFormat;
    QString targetFormat;
    QStringList notes;  // what the conversion changed on the way (a renamed column, say)

    bool operator==(const ConversionResult&) const = default;
};

inline constexpr qint64 kStreamingThresholdBytes = 200 * kMiB;

struct ConverterCounts {
    qint64 rows = 0;
    qint64 columns = 0;
    QStringList notes;
};

// A cancelled token stops the worker at its next block: it fails with
// CancelledException, its staged output is removed and an earlier file at the
// output path stays (a workbook keeps the sheets already written).
class ConversionEngine {
public:
    QCoro::Task<ConversionResult> convert(ConversionOp op, QString inputPath, QString outputPath,
                                          CancelToken cancel = {}) const;
    QCoro::Task<std::vector<ConversionResult>> convertExcel(ConversionOp op, QString inputPath, QString outputDir,
                                                            CancelToken cancel = {}) const;
};

// ".csv", ".tsv", ".json", ".ndjson" or ".parquet" by the kind's target; ".out" otherwise.
QString conversionOutputExtension(ConversionOp op);

// The body of the worker: picks the converter by size, runs it and counts the columns.
ConverterCounts runConverterInWorker(qint64 inputBytes, const QString& inputPath, ConversionOp op,
                                     const QString& outputPath);

// Columns of a file just written, read back; never fails (0 and a log line instead).
qint64 countColumns(const QString& format, const QString& path);

}  // namespace fenwa
