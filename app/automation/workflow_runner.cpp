/*
 * Takes each path through the steps its mode asks for and turns the outcome into a result. runOne
 * returns nothing and throws on failure; run sorts what was thrown into lasting failures and those
 * worth another attempt. runWorkflowWithRetries reads that mark to decide whether to wait and
 * start the file again from its first step, with its events sent anew.
 */
#include "automation/workflow_runner.h"

#include <QDir>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <algorithm>

#include "automation/batch_state.h"
#include "automation/workflow_steps.h"
#include "core/errors.h"
#include "core/file_signature.h"
#include "core/paths.h"
#include "core/worker.h"
#include "model/pipeline_kinds.h"

namespace fenwa {

namespace {

// A failure that every further attempt would repeat.
class LastingFailure : public Exception {
public:
    using Exception::Exception;
};

}  // namespace

void WorkflowJob::send(WorkflowEvent::Kind kind) const {
    if (onEvent) onEvent(WorkflowEvent{kind});
}

// Paths are handled one after another. The job must stay alive until the task ends, since the
// coroutine works on its members.
QCoro::Task<std::vector<WorkflowFileResult>> WorkflowJob::run(QStringList paths) {
    std::vector<WorkflowFileResult> results;
    for (const QString& path : paths) {
        send(WorkflowEvent::Kind::fileStarted);
        WorkflowFileResult result;
        try {
            auto running = runOne(path);
            co_await running;
        } catch (const SizeLimitException& e) {
            result = {e.toString(), false};
        } catch (const LastingFailure& e) {
            result = {e.toString(), false};
        } catch (const InputChangedException& e) {
            result = {e.toString(), false, true};
        } catch (const CancelledException& e) {
            result = {e.toString(), false};
        } catch (...) {
            // Whatever is not named above, such as an ordinary upload error, is taken as passing
            // and may be tried again.
            result = {errorText(std::current_exception()), true};
        }
        results.push_back(result);
        send(result.ok() ? WorkflowEvent::Kind::fileCompleted : WorkflowEvent::Kind::fileFailed);
    }
    co_return results;
}

QCoro::Task<void> WorkflowJob::runOne(QString path) {
    const BatchPipelineMode mode = config.mode;
    // Opening a pipe, socket or device may wait forever for a peer.
    if (isSpecialFile(path)) throw LastingFailure(kNotARegularFile);
    if (const std::optional<QString> refusal = runnerRefusal(config)) throw LastingFailure(*refusal);
    // A file still being written is read only as far as it was: compared after the reads, such a
    // file is not done and what was made of it goes.
    const FileSignature before = fileSignature(path);
    QStringList outputs;
    // A missing file also reports size 0, so existence is asked first; otherwise a vanished file
    // would be called empty and barred from a retry. Decompression and a plain upload skip this
    // test.
    if ((modeConverts(mode) || modeCompresses(mode)) && QFileInfo(path).exists() && QFileInfo(path).size() == 0)
        throw LastingFailure(QStringLiteral("File is empty."));
    if (modeConverts(mode) || (modeCompresses(mode) && compressor) || modeDecompresses(mode)) {
        const QString dir = outputDir;
        // A relative path would depend on the process's working directory. mkpath also succeeds
        // when the folder already exists.
        if (!QDir::isAbsolutePath(dir)) throw LastingFailure(QStringLiteral("The output folder is not a full path: ") + dir);
        auto making = runOnWorker([dir] { return QDir().mkpath(dir); });
        const bool made = co_await making;
        if (!made) throw LastingFailure(QStringLiteral("Cannot create the output folder ") + dir);
    }
    // One frame in place and the plain names: a file that fails is tried again whole, and one
    // delivered again replaces what was made of it.
    const StepPolicy policy{.cancel = cancel, .restoredNameAnyCase = true};
    const StepCodecs codecs{compressor, chunked};
    // Each step reads what the one before left here, and the final value is what gets uploaded.
    // The steps are given 0 as the input size because this policy neither checks the input first
    // nor proves the round trip, their only uses for it.
    QString current = path;
    if (modeConverts(mode)) {
        auto converting = convertStep(policy, engine, config.conversionOp, current, 0, outputDir);
        const ConversionResult result = co_await converting;
        current = result.outputPath;
        outputs << current;
        send(WorkflowEvent::Kind::stepCompleted);
    }
    if (modeCompresses(mode) && compressor) {
        auto compressing = compressStep(policy, codecs, current, 0, outputDir);
        const CompressionResult result = co_await compressing;
        current = result.outputPath;
        outputs << current;
        send(WorkflowEvent::Kind::stepCompleted);
    }
    if (modeDecompresses(mode)) {
        auto decompressing = decompressStep(policy, codecs, current, outputDir);
        const DecompressionResult result = co_await decompressing;
        current = result.outputPath;
        outputs << current;
        send(WorkflowEvent::Kind::stepCompleted);
    }
    auto checking = dropIfChanged(path, before, outputs);  // before an upload of what was made
    co_await checking;
    // After an earlier step, current is an output and the reads of the input were already compared
    // above, so no signature is passed.
    if (modeUploads(mode) && uploader) {
        // An upload of the file itself is the read to check.
        auto uploading = uploadStep(*uploader, config.cloudRemotePrefix, current,
                                    current == path ? std::optional(before) : std::nullopt);
        co_await uploading;
        send(WorkflowEvent::Kind::stepCompleted);
    }
}

// With a base of 5000 ms, attempts 0, 1 and 2 wait 5, 15 and 45 seconds; attempt 6 would reach
// 3645 seconds and is cut to 3600. Multiplying stops once the limit is reached, so a large attempt
// number cannot overflow.
std::chrono::milliseconds retryDelay(int attempt, std::chrono::milliseconds base) {
    std::chrono::milliseconds delay = base;
    for (int i = 0; i < attempt && delay < maxRetryDelay; ++i) delay *= 3;
    return std::min(delay, maxRetryDelay);
}

QCoro::Task<void> retryBackoff(int attempt, std::chrono::milliseconds base) {
    co_await QCoro::sleepFor(retryDelay(attempt, base));
}

QCoro::Task<WorkflowFileResult> runWorkflowWithRetries(QString path, int maxRetries, WorkflowJob& job,
                                                       std::chrono::milliseconds base) {
    // A negative count becomes 0, which still leaves one attempt.
    maxRetries = std::clamp(maxRetries, 0, maxWatchRetries);
    WorkflowFileResult last{QStringLiteral("Exception: Not attempted"), false};
    for (int attempt = 0; attempt <= maxRetries; ++attempt) {
        try {
            auto running = job.run({path});
            const std::vector<WorkflowFileResult> results = co_await running;
            if (!results.empty()) last = results.front();
        } catch (...) {
            // Failures of the file itself come back as results; what arrives here escaped run, for
            // example from an onEvent call made outside its try block.
            last = {errorText(std::current_exception()), true};
        }
        if (last.ok() || !last.retryable || attempt == maxRetries) co_return last;
        auto waiting = retryBackoff(attempt, base);
        co_await waiting;
    }
    co_return last;
}

}  // namespace fenwa
