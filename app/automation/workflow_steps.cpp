/*
 * Carries out single conversions, compressions, decompressions and uploads, leaving their order to
 * the caller. The first three usually settle the output name, await the service, then leave with
 * StaleRun if the run ended meanwhile. A proven compression differs: it works on a staged file,
 * settles the final name afterwards and hands the result to the round-trip check. Claimed names
 * live in a set owned by the caller, which must outlive the steps. The upload takes no policy, so
 * it does not look at the run.
 */
#include "automation/workflow_steps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "automation/batch_state.h"
#include "automation/uploader_source.h"
#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/output_naming.h"
#include "compression/round_trip.h"
#include "core/errors.h"
#include "core/staged_output.h"
#include "core/units.h"
#include "core/worker.h"
#include "formats/detection/format_detection.h"
#include "model/pipeline_kinds.h"

namespace fenwa {

namespace {

// Binary inputs from this size on are not checked before their conversion.
constexpr qint64 kLargestCheckedBinary = 10 * kMiB;

// Called after waits, because the run may have gone stale while the coroutine was suspended;
// without a run it never throws.
void throwIfStale(const StepPolicy& policy) {
    if (policy.run && !*policy.run) throw StaleRun();
}

QString outputPathFor(const StepPolicy& policy, const QString& wanted) {
    return policy.claimedNames ? claimOutputPath(*policy.claimedNames, wanted) : wanted;
}

bool isBinarySource(const QString& format) {
    static const QStringList kBinarySources{QStringLiteral("parquet"), QStringLiteral("xlsx"), QStringLiteral("avro"),
                                            QStringLiteral("arrow")};
    return kBinarySources.contains(format);
}

// "a.csv.zl" and "a.csv.ZL" give "a.csv"; the suffix is dropped whatever its case.
QString withoutCompressionSuffix(const QString& fileName) {
    // The length test keeps a file named just ".zl" from ending up with an empty name: it becomes
    // ".zl.out".
    for (const char* suffix : {".czl", ".zl"})
        if (fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive) && fileName.size() > qsizetype(qstrlen(suffix)))
            return fileName.left(fileName.size() - qsizetype(qstrlen(suffix)));
    return fileName + QStringLiteral(".out");
}

QString restoredName(const StepPolicy& policy, const QString& input) {
    const QString name = QFileInfo(input).fileName();
    return policy.restoredNameAnyCase ? withoutCompressionSuffix(name) : QFileInfo(decompressedOutputPath(name)).fileName();
}

// A staged output with its SHA-256 round trip; the output lands only when proven.
QCoro::Task<CompressionResult> compressProven(StepPolicy policy, StepCodecs codecs, QString input, qint64 inputBytes,
                                              QString outputDir, BeforeProof beforeProof) {
    auto hashing = sha256OfFile(input);  // alongside the compression
    auto compressing = compressWithAutoChunking(*codecs.chunked, *codecs.frames, inputBytes, outputDir,
                                                policy.compressorPath, input);
    CompressionResult result = co_await compressing;
    // Guarded before the stale check, so that a stale run, a throwing beforeProof or a failed hash
    // also takes the staged file away.
    StagedOutput staged(result.outputPath, result.stagedPath);  // removed unless the proof takes it
    throwIfStale(policy);
    // Claimed only after the stale check, so an abandoned run takes no name from the set.
    // beforeProof then sees the final path.
    result.outputPath = outputPathFor(policy, result.outputPath);
    if (beforeProof) beforeProof(result);
    const QString digest = co_await hashing;
    throwIfStale(policy);
    staged.handOver();  // the proof lands or removes it
    auto verifying = verifyRoundTrip(*codecs.chunked, result, *codecs.frames, inputBytes, digest);
    co_await verifying;
    throwIfStale(policy);
    co_return result;
}

}  // namespace

// Ownership is judged by the cleaned path, so "/out/./a.csv" and "/out/a.csv" are one name, and
// only by the set: files already on disk are not looked at. When "/out/a.csv.zl" is taken, ".zl"
// is set aside, "a.csv" splits into "a" and ".csv", and the result is "/out/a (2).csv.zl"; the
// next claim of the same name gives "(3)".
QString claimOutputPath(QSet<QString>& owned, const QString& wanted) {
    const QString key = QDir::cleanPath(wanted);
    if (!owned.contains(key)) {
        owned.insert(key);
        return wanted;
    }
    const QFileInfo info(wanted);
    QString name = info.fileName();
    QString tail;  // a compression suffix stays last
    for (const char* suffix : {".czl", ".zl"}) {
        if (name.endsWith(QLatin1String(suffix)) && name.size() > qsizetype(qstrlen(suffix))) {
            tail = QLatin1String(suffix);
            name.chop(tail.size());
            break;
        }
    }
    // A dot in first place does not start an extension: ".env" becomes ".env (2)".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = info.dir().filePath(stem + QStringLiteral(" (%1)").arg(n) + extension + tail);
        const QString candidateKey = QDir::cleanPath(candidate);
        if (!owned.contains(candidateKey)) {
            owned.insert(candidateKey);
            return candidate;
        }
    }
}

QCoro::Task<ConversionResult> convertStep(StepPolicy policy, const ConversionEngine& engine, ConversionOp op,
                                          QString input, qint64 inputBytes, QString outputDir) {
    const QString sourceFormat = sourceFormatOf(op);
    // Size alone does not skip the check: a 50 MiB text input is still checked, while an xlsx file
    // of exactly 10 MiB is not.
    if (policy.checkInputFirst && !(inputBytes >= kLargestCheckedBinary && isBinarySource(sourceFormat))) {
        auto checking = checkInputFile(input, sourceFormat);
        const std::optional<QString> problem = co_await checking;
        throwIfStale(policy);
        if (problem) throw Exception(*problem);
    }
    // Claimed before the conversion starts, since the engine is given this path for its output.
    const QString output = outputPathFor(
        policy, QDir(outputDir).filePath(withoutLastExtension(QFileInfo(input).fileName()) + conversionOutputExtension(op)));
    auto converting = engine.convert(op, input, output, policy.cancel);
    const ConversionResult result = co_await converting;
    throwIfStale(policy);
    co_return result;
}

QCoro::Task<CompressionResult> compressStep(StepPolicy policy, StepCodecs codecs, QString input, qint64 inputBytes,
                                            QString outputDir, BeforeProof beforeProof) {
    if (!codecs.frames) throw Exception(QStringLiteral("No compressor"));
    // The proof path also uses codecs.chunked, which must be set whenever proveRoundTrip is.
    if (policy.proveRoundTrip) {
        auto proving = compressProven(policy, codecs, input, inputBytes, outputDir, beforeProof);
        co_return co_await proving;
    }
    const QString output = outputPathFor(policy, QDir(outputDir).filePath(QFileInfo(input).fileName() + QStringLiteral(".zl")));
    auto compressing = codecs.frames->compress(input, output, {}, policy.compressorPath);
    const CompressionResult result = co_await compressing;
    throwIfStale(policy);
    // Also called when no proof follows, with the compression already finished.
    if (beforeProof) beforeProof(result);
    co_return result;
}

QCoro::Task<DecompressionResult> decompressStep(StepPolicy policy, StepCodecs codecs, QString input, QString outputDir) {
    const QString output = outputPathFor(policy, QDir(outputDir).filePath(restoredName(policy, input)));
    DecompressionResult restored;
    // Only the service this input needs has to be present; the name is claimed even when that
    // service is missing and the step throws.
    if (input.endsWith(QStringLiteral(".czl"), Qt::CaseInsensitive)) {
        if (!codecs.chunked) throw Exception(QStringLiteral("No decompressor for containers"));
        auto decompressing = codecs.chunked->decompress(input, output);
        restored = co_await decompressing;
    } else {
        if (!codecs.frames) throw Exception(QStringLiteral("No decompressor for frames"));
        auto decompressing = codecs.frames->decompress(input, output);
        restored = co_await decompressing;
    }
    throwIfStale(policy);
    // Set here so that both branches report the path that was asked for.
    restored.outputPath = output;
    co_return restored;
}

QCoro::Task<UploadResult> uploadStep(CloudUploader& uploader, QString remotePrefix, QString file,
                                     std::optional<FileSignature> unchangedFrom) {
    const QString key = remoteKeyFor(remotePrefix, QFileInfo(file).fileName());
    QElapsedTimer clock;
    clock.start();
    UploadStream stream = uploader.upload(file, key);
    auto draining = stream.drain();
    co_await draining;
    // Compared after the stream is drained, because the upload itself is the read in question.
    if (unchangedFrom) {
        auto checking = dropIfChanged(file, *unchangedFrom);
        co_await checking;
    }
    // Nanoseconds are cut to whole microseconds: 2,500,900 becomes 2500. The time includes the
    // signature check when there is one.
    const std::chrono::microseconds duration(clock.nsecsElapsed() / 1000);
    co_return UploadResult{key, QFileInfo(file).size(), duration, std::nullopt};
}

}  // namespace fenwa
