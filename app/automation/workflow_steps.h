#pragma once

// The steps a batch item and a watched file go through: convert, compress, decompress, upload.
// Both take the same steps; a StepPolicy holds where they differ.
//
//   const StepPolicy policy{.run = run.check(), .cancel = token, .claimedNames = &owned, ...};
//   const ConversionResult converted = co_await convertStep(policy, engine, op, input, size, outputDir);
//   const CompressionResult packed = co_await compressStep(policy, codecs, converted.outputPath, bytes, outputDir);
//   co_await dropIfChanged(input, before, {converted.outputPath, packed.outputPath});
//   co_await uploadStep(*uploader, prefix, packed.outputPath, std::nullopt);
//
// Each step raises what went wrong; a step of a run gone stale raises StaleRun at its next wait.

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "cloud/cloud_uploader.h"
#include "compression/compression_result.h"
#include "conversion/conversion_engine.h"
#include "core/cancel_token.h"
#include "core/file_signature.h"
#include "core/run_guard.h"
#include "model/enums.h"

namespace fenwa {

class ChunkedArchiveService;
class CompressionService;

// Raised by a step whose run went stale: the caller drops the file's results without a word.
struct StaleRun {};

// The compression services of the steps.
struct StepCodecs {
    CompressionService* frames = nullptr;      // none: a compression or a frame to restore fails
    ChunkedArchiveService* chunked = nullptr;  // none: a container to restore fails
};

struct StepPolicy {
    // The run the steps belong to; none: the steps always run to their end (watch folders, where
    // the caller drops the results when its notifier has gone).
    std::optional<RunCheck> run = std::nullopt;
    CancelToken cancel;  // a conversion stops at its next block once it is set
    // Output names claimed within one run, so that no two of its files share one ("a (2).csv"):
    // a batch, whose inputs may share names from different folders. None: the plain name, and an
    // earlier output of that name is replaced (watch folders, where a file delivered again
    // replaces what was made of it).
    QSet<QString>* claimedNames = nullptr;
    // The input is checked against the conversion's source format first, and a mismatch fails
    // with that sentence instead of the converter's error (a batch, whose list shows it per file).
    // Binary inputs of 10 MiB and more are not checked: reading them is the conversion's work.
    bool checkInputFirst = false;
    // True (a batch): the output is staged, a container above the frame limit, compressed with
    // the trained compressor and landed only after the SHA-256 round trip. False (watch folders,
    // which retry a failed file): one frame written in place, without proof.
    bool proveRoundTrip = false;
    std::optional<QString> compressorPath = std::nullopt;  // the best trained profile's
    // Names of restored files. True (watch folders): ".czl" or ".zl" dropped whatever its case,
    // and any other name gets ".out", so that the output never takes a delivered file's name.
    // False (a batch): decompressedOutputPath's rule, another name kept whole (claimed apart).
    bool restoredNameAnyCase = false;
};

// Called between a compression and its proof with its result, outputPath as it will land; what
// it raises removes the unproven output.
using BeforeProof = std::function<void(const CompressionResult&)>;

// outputDir/<input name without its last extension><target extension>.
QCoro::Task<ConversionResult> convertStep(StepPolicy policy, const ConversionEngine& engine, ConversionOp op,
                                          QString input, qint64 inputBytes, QString outputDir);

// outputDir/<input name>.zl, or ".czl" for a container. inputBytes (the size of the file
// compressed) decides between a frame and a container when the round trip is proven.
QCoro::Task<CompressionResult> compressStep(StepPolicy policy, StepCodecs codecs, QString input, qint64 inputBytes,
                                            QString outputDir, BeforeProof beforeProof = {});

// A name ending in ".czl" (any case) is a container, any other a frame; the result's outputPath
// names the restored file in outputDir.
QCoro::Task<DecompressionResult> decompressStep(StepPolicy policy, StepCodecs codecs, QString input, QString outputDir);

// Uploads the file as "<prefix>/<name>". With unchangedFrom (an upload of an input itself) the
// file must still have that signature afterwards, or InputChangedException is raised.
QCoro::Task<UploadResult> uploadStep(CloudUploader& uploader, QString remotePrefix, QString file,
                                     std::optional<FileSignature> unchangedFrom);


// A name for `wanted` that no other path of the run owns: "a (2).csv", "a (2).csv.zl". The
// chosen path is added to `owned`.
QString claimOutputPath(QSet<QString>& owned, const QString& wanted);

}  // namespace fenwa
