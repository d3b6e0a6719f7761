/*
 * Builds activity log entries from batch outcomes. The two record functions only compute: they
 * start from baseRecord() and fill in sizes, ratio and times according to the mode and the results
 * an item carries. The two coroutines build such a record first, then add it to the log and wait
 * for that.
 */
#include "automation/batch_records.h"

#include <QFileInfo>

#include <algorithm>

#include "core/time.h"
#include "core/units.h"
#include "model/activity_log_notifier.h"
#include "model/pipeline_kinds.h"

namespace fenwa {

namespace {

// The dot is searched in the file name alone, so one in a folder name does not count:
// "/a.b/Sales.CSV" gives "csv", "/a.b/data" an empty text.
QString extensionWithoutDot(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

double seconds(std::chrono::microseconds us) { return double(us.count()) / 1e6; }

// An empty smaller side gives 1.0 instead of a division by zero; 100 and 25 give 4.0.
double ratioOf(qint64 larger, qint64 smaller) { return smaller < 1 ? 1.0 : double(larger) / double(smaller); }

ActivityRecord baseRecord(const PipelineConfig& config) {
    ActivityRecord r;
    r.id = newActivityId();
    r.timestamp = nowMicros();
    r.pipelineSteps = pipelineStepNames(config);
    r.isBatch = true;
    r.source = QStringLiteral("manual");
    return r;
}

}  // namespace

ActivityRecord batchItemRecord(const PipelineConfig& config, qint64 inputBytes, const QString& outputPath,
                               const BatchItem& item) {
    ActivityRecord r = baseRecord(config);
    r.inputPath = item.path;
    r.inputFormat = extensionWithoutDot(item.path);
    r.outputFile = QFileInfo(outputPath).fileName();
    r.outputFormat = extensionWithoutDot(outputPath);
    const BatchPipelineMode mode = config.mode;
    // Compression is asked before conversion, so an item that went through both is logged as
    // "compress" with the compression's sizes; the conversion then shows only in pipelineSteps.
    if (modeCompresses(mode) && item.compressionResult) {
        const CompressionResult& c = *item.compressionResult;
        r.operation = QStringLiteral("compress");
        r.inputSizeMb = toMb(c.inputBytes);
        r.outputSizeMb = toMb(c.compressedBytes);
        r.ratio = ratioOf(c.inputBytes, c.compressedBytes);
        r.durationS = seconds(c.elapsed);
        r.throughputMbps = c.throughputMbps();
    } else if (modeDecompresses(mode) && item.compressionResult) {
        const CompressionResult& c = *item.compressionResult;
        r.operation = QStringLiteral("decompress");
        // The sizes swap here: compressedBytes went in and inputBytes came out. The ratio does not
        // swap: 10 MB unpacked to 40 MB gives 4.0.
        r.inputSizeMb = toMb(c.compressedBytes);
        r.outputSizeMb = toMb(c.inputBytes);
        r.ratio = ratioOf(c.inputBytes, c.compressedBytes);
        r.durationS = seconds(c.elapsed);
        r.throughputMbps = c.throughputMbps();
    } else if (modeConverts(mode) && item.conversionResult) {
        const ConversionResult& c = *item.conversionResult;
        r.operation = QStringLiteral("convert");
        r.inputSizeMb = toMb(c.inputBytes);
        r.outputSizeMb = toMb(c.outputBytes);
        r.ratio = c.inputBytes < 1 || c.outputBytes < 1 ? 1.0 : double(c.inputBytes) / double(c.outputBytes);
        r.conversionOp = label(config.conversionOp);
        r.rows = c.rows;
        r.columns = c.columns;
        r.durationS = seconds(c.duration);
    } else {
        // Also reached when the mode's own result is missing. Throughput is set only for a
        // positive duration, which avoids dividing by zero.
        r.operation = QStringLiteral("cloud");
        r.inputSizeMb = r.outputSizeMb = toMb(inputBytes);
        r.ratio = 1.0;
        r.durationS = item.uploadResult ? seconds(item.uploadResult->duration) : 0.0;
        if (r.durationS > 0) r.throughputMbps = toMb(inputBytes) / r.durationS;
    }
    return r;
}

std::optional<ActivityRecord> batchSummaryRecord(const PipelineConfig& config, const BatchState& state,
                                                 qint64 inputTotal, qint64 savedTotal) {
    const auto done = std::count_if(state.items.begin(), state.items.end(),
                                    [](const BatchItem& i) { return i.status == BatchItemStatus::done; });
    // Past this line there is at least one item, which front() below relies on.
    if (done == 0) return std::nullopt;
    ActivityRecord r = baseRecord(config);
    r.operation = QStringLiteral("batch");
    r.inputPath = state.sourcePath ? *state.sourcePath : state.items.front().path;
    r.inputFormat = batchInputFormat(state).value_or(QString());
    if (inputTotal < 1) {
        r.inputSizeMb = r.outputSizeMb = toMb(state.totalBytes);
        r.ratio = 1.0;
    } else {
        r.inputSizeMb = toMb(inputTotal);
        // Savings may be negative: 100 in with -20 saved gives 120 out. The ratio comes from the
        // state's own totals, so the two arguments have to match them.
        r.outputSizeMb = toMb(std::max<qint64>(inputTotal - savedTotal, 0));
        r.ratio = state.combinedRatio();
    }
    r.outputFile = QString::number(done) + (done == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    // Compression comes after conversion, so it decides the format when a mode does both;
    // decompressing and upload-only modes leave it unset.
    if (modeCompresses(config.mode))
        r.outputFormat = QStringLiteral("zl");
    else if (modeConverts(config.mode))
        r.outputFormat = targetFormatOf(config.conversionOp);
    r.durationS = 0;
    return r;
}

// The values are copied into the coroutine and last while it waits; log is a reference, so it must
// outlive the task.
QCoro::Task<void> recordBatchItem(ActivityLogNotifier& log, PipelineConfig config, qint64 inputBytes,
                                  QString outputPath, BatchItem item) {
    auto adding = log.add(batchItemRecord(config, inputBytes, outputPath, item));
    co_await adding;
}

QCoro::Task<void> recordBatchSummary(ActivityLogNotifier& log, PipelineConfig config, BatchState state,
                                     qint64 inputTotal, qint64 savedTotal) {
    std::optional<ActivityRecord> record = batchSummaryRecord(config, state, inputTotal, savedTotal);
    if (!record) co_return;
    auto adding = log.add(std::move(*record));
    co_await adding;
}

}  // namespace fenwa
