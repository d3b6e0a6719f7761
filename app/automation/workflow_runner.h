#pragma once

// Files through a saved workflow's steps without a screen: convert, compress into one frame (no
// proof, no profile, no chunking) or decompress, then upload, as the mode says. The engine of the
// watch folders.
//
//   WorkflowJob job{config, {}, &frames, &chunked, uploader, outputDir, {}};
//   const WorkflowFileResult result = co_await runWorkflowWithRetries(path, maxRetries, job);

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "conversion/conversion_engine.h"
#include "core/cancel_token.h"
#include "model/pipeline_config.h"

namespace fenwa {

class ChunkedArchiveService;
class CloudUploader;
class CompressionService;

inline constexpr std::chrono::milliseconds retryBaseDelay{5000};
// The wait between attempts never grows past this.
inline constexpr std::chrono::milliseconds maxRetryDelay{3600 * 1000};
inline constexpr int minDebounceSecs = 1;
inline constexpr int maxDebounceSecs = 3600;
inline constexpr int maxWatchRetries = 10;

struct WorkflowEvent {
    enum class Kind { fileStarted, stepCompleted, fileCompleted, fileFailed };
    Kind kind;
};

struct WorkflowFileResult {
    std::optional<QString> error;  // text form of the failure; none on success
    bool retryable = true;         // false when another attempt would fail the same way
    bool inputChanged = false;     // the file changed while it was read: not done, its outputs removed
    bool ok() const { return !error.has_value(); }
};

struct WorkflowJob {
    PipelineConfig config;
    ConversionEngine engine;
    CompressionService* compressor = nullptr;  // none: no compress or frame decompress step
    ChunkedArchiveService* chunked = nullptr;  // containers to decompress; none: ".czl" inputs fail
    std::shared_ptr<CloudUploader> uploader;   // none: no upload step
    QString outputDir;
    std::function<void(WorkflowEvent)> onEvent;
    CancelToken cancel;  // once set, a conversion stops at its next block and the file fails for good

    // One result per path, in order; a file's failure is caught into its result.
    QCoro::Task<std::vector<WorkflowFileResult>> run(QStringList paths);

private:
    QCoro::Task<void> runOne(QString path);
    void send(WorkflowEvent::Kind kind) const;
};

// The wait before the attempt after attempt n: base x 3^n, at most maxRetryDelay.
std::chrono::milliseconds retryDelay(int attempt, std::chrono::milliseconds base = retryBaseDelay);
QCoro::Task<void> retryBackoff(int attempt, std::chrono::milliseconds base = retryBaseDelay);

// maxRetries + 1 attempts at most (clamped to 0..10), waiting retryDelay between them; a failure
// that would repeat (too large, empty, over the conversion limit, not a regular file, no output
// folder) ends the attempts at once, and so does a file that changed while it was read (its
// caller waits for it to be quiet again). The result of the last attempt.
QCoro::Task<WorkflowFileResult> runWorkflowWithRetries(QString path, int maxRetries, WorkflowJob& job,
                                                       std::chrono::milliseconds base = retryBaseDelay);

// Why a pipe, socket or device is refused.
inline const QString kNotARegularFile = QStringLiteral("Not a regular file — pipes, sockets and devices are not processed.");

}  // namespace fenwa
