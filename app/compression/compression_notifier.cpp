#include "compression/compression_notifier.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <cmath>
#include <cerrno>
#include <cstdio>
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
#include "core/errors.h"
#include "core/format.h"
#include "model/activity_log_notifier.h"
#include "model/activity_record.h"
#include "model/exceptions.h"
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

// Where a run writes before its output is proven and still wanted: a hidden file beside the
// output that keeps the output's name at its end (so detection sees the same extension).
QString stagingPathFor(const QString& output) {
    const QFileInfo info(output);
    return info.absolutePath() + QStringLiteral("/.fenwa-") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
           QLatin1Char('-') + info.fileName();
}

// Puts the staged file under its final name, replacing what was there.
void landStaged(const QString& staged, const QString& output) {
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(output).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(staged);
        throw Exception(QStringLiteral("Cannot write ") + output + QStringLiteral(": ") + reason);
    }
}

// The same file, also through a link to the folder.
bool sameFile(const QString& a, const QString& b) {
    const QFileInfo x(a), y(b);
    if (x.absoluteFilePath() == y.absoluteFilePath()) return true;
    return x.exists() && y.exists() && x.canonicalFilePath() == y.canonicalFilePath();
}

QCoro::Task<QString> outputFolder(ProviderContainer* container) {
    auto& folders = container->notifier(outputFolderProvider);
    auto loading = folders.ready();
    co_await loading;
    if (folders.state().hasError()) throw Exception(folders.state().errorText());
    co_return folders.state().value();
}

QCoro::Task<void> recordActivity(ProviderContainer* container, ActivityRecord record) {
    try {
        auto adding = container->notifier(activityLogProvider).add(std::move(record));
        co_await adding;
    } catch (...) {
        appLog(QStringLiteral("CompressionNotifier"),
               QStringLiteral("Activity record failed: ") + errorText(std::current_exception()));
    }
}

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

QString firstLineCut(const QString& text) {
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    if (line.size() > 120) line = line.left(120) + QStringLiteral("…");
    return line;
}

}  // namespace

QString compressionOutputName(const QString& base, bool decompress, qint64 sizeBytes) {
    if (decompress) return decompressedOutputPath(base);
    return base + (sizeBytes <= kFrameLimitBytes ? QStringLiteral(".zl") : QStringLiteral(".czl"));
}

bool isCompressedInputName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString ext = name.mid(dot + 1).toLower();
    return ext == QLatin1String("zl") || ext == QLatin1String("czl");
}

QString CompressionNotifier::errorSentence(const std::exception_ptr& error, bool decompress) {
    try {
        std::rethrow_exception(error);
    } catch (const RunFailure& e) {
        return e.sentence();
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

void CompressionNotifier::setOp(CompressionOp op) {
    CompressionState::Changes c;
    c.op = op;
    publish(c);
}

QCoro::Task<void> CompressionNotifier::selectFile(QString path) {
    QPointer<NotifierBase> self(this);
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) co_return;
    const qint64 size = info.size();
    auto detecting = detectFileFormat(path);
    const FileFormat format = co_await detecting;
    if (!self) co_return;
    const bool compressed = isCompressedInputName(path);
    CompressionState::Changes c;
    c.filePath = std::optional<QString>(path);
    c.format = std::optional<FileFormat>(format);
    c.sizeBytes = std::optional<qint64>(size);
    c.op = compressed ? CompressionOp::decompress : CompressionOp::compress;
    c.warnings = preflightWarnings(ValidationContext::pipeline, size, !compressed);
    c.status = PipelineRunState::idle;
    c.clearResult = true;
    c.clearError = true;
    publish(c);
}

void CompressionNotifier::reset() {
    const bool active = state().status == PipelineRunState::running || state().status == PipelineRunState::verifying;
    runs_.invalidate();
    setState({});
    if (active && markerToken_ != 0) container().notifier(activeOperationProvider).clear(markerToken_);
}

void CompressionNotifier::publishDone(const CompressionJobResult& job) {
    CompressionState::Changes c;
    c.result = job;
    c.progress = 1.0;
    c.status = PipelineRunState::done;
    publish(c);
}

void CompressionNotifier::publishProgress(int run, double progress) {
    if (!isCurrent(run) || state().status != PipelineRunState::running) return;
    CompressionState::Changes c;
    c.progress = progress;
    publish(c);
}

QCoro::Task<void> CompressionNotifier::runCompression() {
    if (!state().filePath || state().status == PipelineRunState::running ||
        state().status == PipelineRunState::verifying)
        co_return;
    const bool decompress = state().op == CompressionOp::decompress;
    auto& marker = container().notifier(activeOperationProvider);
    const auto token =
        marker.tryBegin(AppOp::pipeline, decompress ? QStringLiteral("Decompression") : QStringLiteral("Compression"));
    if (!token) co_return;
    markerToken_ = *token;
    QPointer<NotifierBase> self(this);
    ProviderContainer* container = &this->container();
    const int run = runs_.begin();
    const QString input = *state().filePath;
    const std::optional<FileFormat> format = state().format;
    {
        CompressionState::Changes c;
        c.clearResult = true;
        c.clearError = true;
        c.profileName = std::optional<QString>();
        c.progress = 0.0;
        c.status = PipelineRunState::running;
        publish(c);
    }
    std::exception_ptr failure;
    try {
        const QFileInfo info(input);
        const qint64 size = info.size();  // a vanished input fails in the service with its file error
        auto folderLoad = outputFolder(container);
        const QString folder = co_await folderLoad;
        if (!self || !isCurrent(run)) co_return;
        const QString output = QDir(folder).filePath(compressionOutputName(info.fileName(), decompress, size));
        if (sameFile(output, input))
            throw RunFailure(QStringLiteral("The output file would replace the input file."));
        if (decompress) {
            auto running = runDecompression(run, input, output);
            co_await running;
        } else {
            auto running = runCompressionOf(run, input, output, size, format);
            co_await running;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrent(run)) co_return;  // a stale run publishes nothing and leaves the marker alone
    if (failure) {
        CompressionState::Changes c;
        c.status = PipelineRunState::error;
        c.error = errorSentence(failure, decompress);
        try {
            publish(c);
        } catch (...) {
            marker.clear(*token);
            throw;
        }
    }
    marker.clear(*token);  // clears only this run's marker
}

QCoro::Task<void> CompressionNotifier::runDecompression(int run, QString input, QString output) {
    QPointer<CompressionNotifier> self(this);
    ProviderContainer* container = &this->container();
    const QString library = nativeLibraryPath();
    const QString staged = stagingPathFor(output);
    auto onProgress = [self, run](double progress, double) {
        if (self) self->publishProgress(run, progress);
    };
    DecompressionResult r;
    FileFormat outFormat = FileFormat::unknown;
    try {
        auto checking = isCzlArchive(input);
        const bool archive = co_await checking;
        if (archive) {
            ChunkedArchiveService chunked(library);
            auto running = chunked.decompress(input, staged, onProgress);
            r = co_await running;
        } else {
            CompressionService frames(library);
            auto running = frames.decompress(input, staged, onProgress);
            r = co_await running;
        }
        if (!self || !isCurrent(run)) {
            QFile::remove(staged);
            co_return;
        }
        auto detecting = detectFileFormat(staged);
        outFormat = co_await detecting;
    } catch (...) {
        QFile::remove(staged);
        throw;
    }
    if (!self || !isCurrent(run)) {
        QFile::remove(staged);
        co_return;
    }
    landStaged(staged, output);

    const double seconds = double(r.elapsed.count()) / 1e6;
    const CompressionJobResult job =
        finishedJob(input, output, outFormat, r.compressedBytes, r.decompressedBytes, r.elapsed,
                    r.compressedBytes < 1 ? 1.0 : double(r.decompressedBytes) / double(r.compressedBytes),
                    seconds > 0 ? toMb(r.compressedBytes) / seconds : 0.0);
    recordActivity(container, activityOf(job, QStringLiteral("decompress"), enumName(outFormat), enumName(outFormat)));
    publishDone(job);
}

QCoro::Task<void> CompressionNotifier::runCompressionOf(int run, QString input, QString output, qint64 size,
                                                        std::optional<FileFormat> format) {
    QPointer<CompressionNotifier> self(this);
    ProviderContainer* container = &this->container();
    const QString library = nativeLibraryPath();
    const bool small = size <= kFrameLimitBytes;
    auto hashing = sha256OfFile(input);  // runs alongside the compression

    auto listing = container->notifier(trainedProfilesProvider).future();
    const std::vector<TrainedProfile> profiles = co_await listing;
    if (!self || !isCurrent(run)) co_return;
    std::optional<QString> compressorPath;
    if (format) {
        if (const auto profile = bestProfileFor(profiles, *format)) {
            compressorPath = compressorPathFor(*profile);
            CompressionState::Changes c;
            c.profileName = std::optional<QString>(profile->name);
            publish(c);
        }
    }

    const QString staged = stagingPathFor(output);
    auto onProgress = [self, run](double progress, double) {
        if (self) self->publishProgress(run, progress);
    };
    CompressionService frames(library);
    ChunkedArchiveService chunked(library);
    CompressionResult result;
    bool verified = false;
    try {
        if (small) {
            auto running = frames.compress(input, staged, onProgress, compressorPath);
            result = co_await running;
        } else {
            auto running = chunked.compressChunked(input, staged, onProgress);
            result = co_await running;
        }
        const QString digest = co_await hashing;
        if (!self || !isCurrent(run)) {
            QFile::remove(staged);
            co_return;
        }
        CompressionState::Changes c;
        c.progress = 0.95;
        c.status = PipelineRunState::verifying;
        publish(c);
        if (small) {
            auto verifying = verifySingleFrame(frames, staged, digest);
            verified = co_await verifying;
        } else {
            auto verifying = verifyChunkedArchive(chunked, staged, digest);
            verified = co_await verifying;
        }
    } catch (...) {
        QFile::remove(staged);
        throw;
    }
    if (!self || !isCurrent(run) || !verified) {
        QFile::remove(staged);
        if (!verified && self && isCurrent(run)) throw RunFailure(kIntegritySentence);
        co_return;
    }
    landStaged(staged, output);

    const CompressionJobResult job = finishedJob(input, output, result.format, result.inputBytes, result.compressedBytes,
                                                 result.elapsed, result.ratio(), result.throughputMbps());
    recordActivity(container, activityOf(job, QStringLiteral("compress"), enumName(result.format), QStringLiteral("zl")));
    publishDone(job);
}

}  // namespace fenwa
