/*
 * Runs one compression or decompression at a time for a chosen file and publishes how it stands.
 * selectFile fills the state; runCompression takes the app-wide operation marker, works out the
 * output path and hands over to one coroutine per direction. Both write to a staged file, land it
 * only after their checks, then log an activity and publish the result. Two counters tell whether
 * a run or a choice is still current, and their guards are asked again after awaits, since a reset
 * may have come in between. Failures travel up to runCompression, which turns them into one
 * sentence.
 */
#include "compression/compression_notifier.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

#include "model/active_operation.h"
#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/czl_archive.h"
#include "compression/native_bridge.h"
#include "compression/output_naming.h"
#include "compression/round_trip.h"
#include "compression/trained_profiles.h"
#include "formats/detection/format_detection.h"
#include "core/app_log.h"
#include "core/owned_files.h"
#include "core/staged_output.h"
#include "core/errors.h"
#include "core/file_signature.h"
#include "core/format.h"
#include "core/units.h"
#include "core/worker.h"
#include "model/activity_log_notifier.h"
#include "model/activity_record.h"
#include "model/settings_notifiers.h"

namespace fenwa {

namespace {

const QString kIntegritySentence = QStringLiteral(
    "Integrity check failed — the compressed file could not be restored identically. Please try compressing again");

// A failure whose sentence is shown as it stands.
class RunFailure : public Error {
public:
    explicit RunFailure(QString sentence) : sentence_(std::move(sentence)) {}
    const QString& sentence() const { return sentence_; }
    QString toString() const override { return sentence_; }

private:
    QString sentence_;
};

// A failure to write the run's output, in a whole sentence about the user's file: one that lies
// with the output folder (gone, refused, read-only, full) names the folder and where to choose
// another. Any other failure is kept.
std::exception_ptr aboutOutput(std::exception_ptr failure, const QString& folder, const QString& output) {
    // Empty while the output path is not worked out yet, so the failure cannot be about it.
    if (output.isEmpty()) return failure;
    auto sentence = [&](int osErrno) {
        const QString reason = QString::fromLocal8Bit(std::strerror(osErrno));
        if (isFolderWriteFault(osErrno)) return std::make_exception_ptr(RunFailure(outputFolderSentence(folder, reason, false)));
        return std::make_exception_ptr(
            RunFailure(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(output) + QStringLiteral(" (") + reason +
                       QStringLiteral(").")));
    };
    // Rethrown only to learn its type. An error about another path, such as the input, passes
    // unchanged, and so does a file system error without an error number. The comparison needs the
    // final output name, so the runs put it in place of the staging name first.
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemException& e) {
        if (e.path() == output && e.osErrno() != 0) return sentence(e.osErrno());
    } catch (const LandingError& e) {
        if (e.path() == output) return sentence(e.osErrno());
    } catch (...) {
    }
    return failure;
}

// Callers start this without awaiting it, so a finished run is not held up by the log. A record
// that cannot be added leaves only a line in the app log.
QCoro::Task<void> recordActivity(ProviderContainer* container, ActivityRecord record) {
    try {
        auto adding = container->notifier(activityLogProvider).add(std::move(record));
        co_await adding;
    } catch (...) {
        appLog(QStringLiteral("CompressionNotifier"),
               QStringLiteral("Activity record failed: ") + errorText(std::current_exception()));
    }
}

// The two directions work out ratio and throughput differently, so both are passed in ready-made;
// the end time is the moment of the call.
CompressionJobResult finishedJob(const QString& input, const QString& output, FileFormat format, qint64 inputBytes,
                                 qint64 outputBytes, std::chrono::microseconds elapsed, double ratio, double throughput) {
    CompressionJobResult job;
    job.id = newActivityId();
    job.finishedAt = QDateTime::currentDateTime();
    job.inputPath = input;
    job.format = format;
    job.inputBytes = inputBytes;
    job.outputPath = output;
    job.outputBytes = outputBytes;
    job.elapsed = elapsed;
    job.ratio = ratio;
    job.throughputMbps = throughput;
    return job;
}

// The history entry of a finished run (sizes in MB as the job counts them: input, then output).
ActivityRecord activityOf(const CompressionJobResult& job, const QString& operation, const QString& inputFormat,
                          const QString& outputFormat) {
    ActivityRecord rec;
    rec.operation = operation;
    rec.id = job.id;
    // Milliseconds since the epoch, scaled to microseconds.
    rec.timestamp = job.finishedAt.toMSecsSinceEpoch() * 1000;
    rec.inputPath = job.inputPath;
    rec.inputFormat = inputFormat;
    rec.inputSizeMb = toMb(job.inputBytes);
    rec.outputFile = QFileInfo(job.outputPath).fileName();
    rec.outputFormat = outputFormat;
    rec.outputSizeMb = toMb(job.outputBytes);
    rec.ratio = job.ratio;
    rec.durationS = double(job.elapsed.count()) / 1e6;
    rec.throughputMbps = job.throughputMbps;
    rec.isBatch = false;
    rec.source = QStringLiteral("manual");
    return rec;
}

// Keeps a long or multi-line error fit for one sentence: a first line of 300 characters becomes
// 120 and an ellipsis.
QString firstLineCut(const QString& text) {
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    if (line.size() > 120) line = line.left(120) + QStringLiteral("…");
    return line;
}

}  // namespace

// The size matters only when compressing. A file exactly at the limit gets ".zl", and
// runCompressionOf draws the same line with the same size, so name and content agree.
QString compressionOutputName(const QString& base, bool decompress, qint64 sizeBytes) {
    if (decompress) return decompressedOutputPath(base);
    return base + (sizeBytes <= kFrameLimitBytes ? QStringLiteral(".zl") : QStringLiteral(".czl"));
}

// Goes by the name alone and merely proposes the direction; what a file holds is found out when it
// is restored. "a.ZL" counts, a file named just "zl" does not.
bool isCompressedInputName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString ext = name.mid(dot + 1).toLower();
    return ext == QLatin1String("zl") || ext == QLatin1String("czl");
}

// Handlers are tried from top to bottom, so failures with a sentence of their own come before the
// fallback, which names the operation and adds the first line of the error. Only that fallback
// depends on decompress.
QString CompressionNotifier::errorSentence(const std::exception_ptr& error, bool decompress) {
    try {
        std::rethrow_exception(error);
    } catch (const RunFailure& e) {
        return e.sentence();
    } catch (const InputChangedException& e) {
        return e.message();
    } catch (const OutputFolderException& e) {
        return e.message();
    } catch (const TempFolderFullException& e) {
        return e.message();
    } catch (const FileTooLargeException& e) {
        return fixed(std::round(toMb(e.sizeBytes())), 0) +
               QStringLiteral(" MB exceeds the 500 MB OpenZL payload limit. Use Batch mode to auto-chunk files this large");
    } catch (const CompressionException& e) {
        return e.message();
    } catch (...) {
        return (decompress ? QStringLiteral("Decompression") : QStringLiteral("Compression")) +
               QStringLiteral(" failed. ") + firstLineCut(errorText(std::current_exception()));
    }
}

// Overrides the direction that selectFile took from the name. A run reads it once at its start, so
// a change meanwhile does not turn that run around.
void CompressionNotifier::setOp(CompressionOp op) { publish({.op = op}); }

// Verifying counts as well: the output has not landed yet, and the input is still needed for the
// final check.
bool CompressionNotifier::isRunning() const {
    return state().status == PipelineRunState::running || state().status == PipelineRunState::verifying;
}

std::optional<QString> CompressionNotifier::selectionRefusal() const {
    if (!isRunning()) return std::nullopt;
    return refusalText({AppOp::pipeline, state().op == CompressionOp::decompress ? QStringLiteral("Decompression")
                                                                                 : QStringLiteral("Compression")});
}

// True means the file was chosen, also when it cannot be read; false means the state was left
// alone.
QCoro::Task<bool> CompressionNotifier::selectFile(QString path) {
    if (isRunning()) co_return false;  // the run keeps its file; callers say why (selectionRefusal)
    const RunGuard selection = selections_.begin(this);  // a later choice or a reset wins
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) co_return false;
    const qint64 size = info.size();
    FileFormat format = FileFormat::unknown;
    std::optional<QString> unreadable;
    try {
        auto detecting = detectFileFormat(path);
        format = co_await detecting;
    } catch (...) {
        unreadable = stripExceptionPrefix(errorText(std::current_exception()));
    }
    // Asked again after the await: during detection a newer choice or a reset may have come, or a
    // run may have started that must keep its file.
    if (!selection || isRunning()) co_return false;
    const bool compressed = isCompressedInputName(path);
    if (unreadable) {
        // Chosen, but it cannot be read: said at once rather than at the run.
        publish({.filePath = path,
                 .format = FileFormat::unknown,
                 .sizeBytes = size,
                 .op = compressed ? CompressionOp::decompress : CompressionOp::compress,
                 .status = PipelineRunState::error,
                 .error = *unreadable,
                 .warnings = QList<ValidationWarning>{},
                 .clearResult = true});
        co_return true;
    }
    publish({.filePath = path,
             .format = format,
             .sizeBytes = size,
             .op = compressed ? CompressionOp::decompress : CompressionOp::compress,
             .status = PipelineRunState::idle,
             .warnings = preflightWarnings(ValidationContext::pipeline, size, !compressed),
             .clearResult = true,
             .clearError = true});
    co_return true;
}

// Makes the run stale first and then empties the state, so the old run cannot publish into the new
// one. Work already on a worker is not stopped here; the run ends at its next check, before
// landing.
void CompressionNotifier::reset() {
    const OperationLease ended = runs_.invalidate();  // the running run's marker clears after the reset
    selections_.invalidate();
    setState({});
}

void CompressionNotifier::publishDone(const CompressionJobResult& job) {
    publish({.status = PipelineRunState::done, .progress = 1.0, .result = job});
}

// Reports that arrive once verifying has begun are dropped, else they would pull the bar back from
// 0.95.
void CompressionNotifier::publishProgress(double progress) {
    if (state().status != PipelineRunState::running) return;
    publish({.progress = progress});
}

QCoro::Task<void> CompressionNotifier::runCompression() {
    if (!state().filePath || state().status == PipelineRunState::running ||
        state().status == PipelineRunState::verifying)
        co_return;
    const bool decompress = state().op == CompressionOp::decompress;
    auto lease = container().notifier(activeOperationProvider)
                     .tryLease(AppOp::pipeline, decompress ? QStringLiteral("Decompression") : QStringLiteral("Compression"));
    if (!lease) co_return;
    const RunGuard run = runs_.begin(this, std::move(*lease));  // ends the marker with the run
    selections_.invalidate();  // a choice still being read does not land once the run is over
    ProviderContainer* container = &this->container();
    // Copied, since a reset during an await would empty the state under the run.
    const QString input = *state().filePath;
    const std::optional<FileFormat> format = state().format;
    publish({.status = PipelineRunState::running,
             .progress = 0.0,
             .clearResult = true,
             .clearError = true,
             .clearProfileName = true});
    std::exception_ptr failure;
    QString folder, output;
    try {
        const QFileInfo info(input);
        const qint64 size = info.size();  // a vanished input fails in the service with its file error
        auto folderLoad = outputFolderForWriting(*container);  // made when missing
        folder = co_await folderLoad;
        if (!run) co_return;
        output = QDir(folder).filePath(compressionOutputName(info.fileName(), decompress, size));
        // Asked before anything is written; landing would otherwise put the new file over the
        // user's input.
        if (isSameFile(output, input))
            throw RunFailure(QStringLiteral("The output file would replace the input file."));
        if (decompress) {
            // The guard with the marker stays in this frame; the helper gets just a check, by
            // which it can tell that it has gone stale.
            auto running = runDecompression(run.check(), input, output);
            co_await running;
        } else {
            auto running = runCompressionOf(run.check(), input, output, size, format);
            co_await running;
        }
    } catch (...) {
        failure = aboutOutput(std::current_exception(), folder, output);
    }
    if (!run) co_return;  // a stale run publishes nothing
    // File and direction stay in the state, so the run can be started again from the error.
    if (failure) publish({.status = PipelineRunState::error, .error = errorSentence(failure, decompress)});
}

// Restores into the staging name, detects the format there, checks that the input is unchanged and
// only then lands.
QCoro::Task<void> CompressionNotifier::runDecompression(RunCheck run, QString input, QString output) {
    ProviderContainer* container = &this->container();
    const QString library = nativeLibraryPath();
    StagedOutput staged(output);
    auto onProgress = [this, run](double progress, double) {
        if (run) publishProgress(progress);
    };
    DecompressionResult r;
    FileFormat outFormat = FileFormat::unknown;
    std::exception_ptr failure;
    const FileSignature before = fileSignature(input);  // a file still being copied in is not restored in part
    try {
        // A container is staged a second time inside this call and lands on the staging name given
        // here, which is not yet the user's path.
        auto decompressing = decompressFrameOrArchive(library, input, staged.path(), onProgress);
        r = co_await decompressing;
        // Leaving here drops the staged file with the frame, so a reset run puts nothing under the
        // output name.
        if (!run) co_return;
        auto detecting = detectFileFormat(staged.path());
        outFormat = co_await detecting;
        if (!run) co_return;
        auto checking = dropIfChanged(input, before);
        co_await checking;
        if (!run) co_return;
        // No await lies between the last check and the end of the run's work, so a reset cannot
        // slip in before the result is published.
        staged.land();
    } catch (...) {
        failure = staged.namingOutput(std::current_exception());  // never the hidden working name
    }
    if (failure) std::rethrow_exception(failure);

    const double seconds = double(r.elapsed.count()) / 1e6;
    // The ratio is restored over compressed bytes: 50 MB back to 200 MB gives 4. An input of no
    // bytes counts as 1 instead of dividing by zero. Throughput counts the compressed bytes.
    const CompressionJobResult job =
        finishedJob(input, output, outFormat, r.compressedBytes, r.decompressedBytes, r.elapsed,
                    r.compressedBytes < 1 ? 1.0 : double(r.decompressedBytes) / double(r.compressedBytes),
                    throughputMbps(r.compressedBytes, seconds));
    recordActivity(container, activityOf(job, QStringLiteral("decompress"), enumName(outFormat), enumName(outFormat)));
    publishDone(job);
}

// Compresses to the staging name while the input is hashed, then checks the staged output against
// that hash before it lands.
QCoro::Task<void> CompressionNotifier::runCompressionOf(RunCheck run, QString input, QString output, qint64 size,
                                                        std::optional<FileFormat> format) {
    ProviderContainer* container = &this->container();
    const QString library = nativeLibraryPath();
    const bool small = size <= kFrameLimitBytes;
    // Taken before anything reads the input: a file still being written is not reported done.
    const FileSignature before = fileSignature(input);
    auto hashing = sha256OfFile(input);  // runs alongside the compression

    // Profiles are optional: a list that cannot be read compresses without one.
    std::vector<TrainedProfile> profiles;
    try {
        auto listing = container->notifier(trainedProfilesProvider).future();
        profiles = co_await listing;
    } catch (...) {
        appLog(QStringLiteral("CompressionNotifier"), QStringLiteral("Compressing without a trained profile: ") +
                                                          stripExceptionPrefix(errorText(std::current_exception())));
    }
    if (!run) co_return;
    std::optional<QString> compressorPath;
    // Without a detected format no profile is looked for, and the compressor path stays unset.
    if (format) {
        if (const auto profile = bestProfileFor(profiles, *format)) {
            compressorPath = compressorPathFor(*profile);
            publish({.profileName = profile->name});
        }
    }

    StagedOutput staged(output);
    auto onProgress = [this, run](double progress, double) {
        if (run) publishProgress(progress);
    };
    CompressionService frames(library);
    ChunkedArchiveService chunked(library);
    CompressionResult result;
    std::exception_ptr failure;
    try {
        if (small) {
            auto running = frames.compress(input, staged.path(), onProgress, compressorPath);
            result = co_await running;
        } else {
            auto running = chunked.compressChunked(input, staged.path(), onProgress);
            result = co_await running;
        }
        // Awaited only after the compression, as the verification needs both; a failed hash fails
        // the run like a failed compression.
        const QString digest = co_await hashing;
        if (!run) co_return;
        publish({.status = PipelineRunState::verifying, .progress = 0.95});
        bool verified = false;
        if (small) {
            auto verifying = verifySingleFrame(frames, staged.path(), digest);
            verified = co_await verifying;
        } else {
            auto verifying = verifyChunkedArchive(chunked, staged.path(), digest);
            verified = co_await verifying;
        }
        if (!run) co_return;
        // A file that grew meanwhile was compressed and hashed only in part: the proof cannot tell.
        auto checking = dropIfChanged(input, before);
        co_await checking;
        if (!run) co_return;
        // Judged after the change check, so an input altered during the run is reported as such
        // and not as a damaged archive.
        if (!verified) throw RunFailure(kIntegritySentence);
        staged.land();
    } catch (...) {
        failure = staged.namingOutput(std::current_exception());  // never the hidden working name
    }
    if (failure) std::rethrow_exception(failure);

    // The service was given the staging name, so the job takes the final path from output and not
    // from the result.
    const CompressionJobResult job = finishedJob(input, output, result.format, result.inputBytes, result.compressedBytes,
                                                 result.elapsed, result.ratio(), result.throughputMbps());
    recordActivity(container, activityOf(job, QStringLiteral("compress"), enumName(result.format), QStringLiteral("zl")));
    publishDone(job);
}

}  // namespace fenwa
