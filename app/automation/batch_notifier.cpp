/*
 * Carries a batch of files through conversion, compression or decompression, and upload,
 * publishing progress as state. setFiles fills the item list; run then takes the application's
 * operation lease, trims the list, prepares a RunContext and works through the items one after
 * another with runItem and runItemSteps. Uploads overlap with later items and are awaited before
 * the totals are published and the summary is recorded. While runAlive_ is set, setFiles,
 * applyWorkflow, reset and a second run are refused. cancelFlag_ takes effect at the cancel points
 * between steps, and a RunCheck tells resumed code whether the notifier still exists.
 */
#include "automation/batch_notifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "automation/batch_records.h"
#include "automation/uploader_source.h"
#include "automation/workflow_runner.h"
#include "automation/workflow_steps.h"
#include "cloud/cloud_uploader.h"
#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/native_bridge.h"
#include "compression/trained_profiles.h"
#include "conversion/conversion_engine.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/file_signature.h"
#include "core/paths.h"
#include "core/staged_output.h"
#include "core/worker.h"
#include "formats/detection/format_detection.h"
#include "model/active_operation.h"
#include "model/activity_log_notifier.h"
#include "model/pipeline_kinds.h"
#include "model/settings_notifiers.h"

namespace fenwa {

namespace {

// The step an item reports while it runs; it is cleared when the item ends. "verifying" covers the
// time between a written compression and its proven round trip.
const QString kStepConvert = QStringLiteral("convert");
const QString kStepCompress = QStringLiteral("compress");
const QString kStepVerifying = QStringLiteral("verifying");
const QString kStepUpload = QStringLiteral("upload");
const QString kStepDecompress = QStringLiteral("decompress");

// Size of a file on disk; the file system's error when it cannot be read. A pipe, socket or
// device is refused: opening it may wait forever.
qint64 statSize(const QString& path) {
    const QFileInfo info(path);
    // Without this a missing file would pass as an empty one, since QFileInfo::size() answers 0
    // for it.
    if (!info.exists()) throwFileSystemError(QStringLiteral("Cannot retrieve length of file"), path, ENOENT);
    if (isSpecialFile(path)) throw Exception(kNotARegularFile);
    return info.size();
}

// The text put on items. Log lines use errorText with its prefix left in place.
QString sentenceOf(std::exception_ptr error) { return stripExceptionPrefix(errorText(error)); }

// The output folder, made when missing (outputFolderForWriting).
QCoro::Task<QString> outputFolderOf(ProviderContainer& container) {
    auto finding = outputFolderForWriting(container);
    co_return co_await finding;
}

// A failed removal is ignored: a left-over intermediate file does not turn a finished item into an
// error.
void removeQuietly(const QString& path) {
    if (!path.isEmpty()) QFile::remove(path);
}

// What the item's card says of a restored file.
QCoro::Task<CompressionResult> describedRestore(QString input, DecompressionResult restored) {
    auto detecting = detectFileFormat(restored.outputPath);
    const FileFormat format = co_await detecting;
    CompressionResult described;
    described.inputPath = input;
    described.outputPath = restored.outputPath;
    // The sizes are laid out as for a compression, large side first. A 20 MB archive restored to
    // 100 MB gets inputBytes 100 MB and compressedBytes 20 MB, although inputPath names the 20 MB
    // file.
    described.inputBytes = restored.decompressedBytes;
    described.compressedBytes = restored.compressedBytes;
    described.elapsed = restored.elapsed;
    described.format = format;
    co_return described;
}

}  // namespace

// Returns one size per path in the same order; callers pair the two lists by index. The paths are
// copied into the worker's function.
QCoro::Task<std::vector<qint64>> fileSizesOf(QStringList paths) {
    return runOnWorker([paths] {
        std::vector<qint64> sizes;
        for (const QString& p : paths) sizes.push_back(QFileInfo(p).size());  // 0 when unreadable
        return sizes;
    });
}

// Repeats the limits when a run starts, because files may have grown since setFiles. It keeps a
// leading stretch of the list: the first 500 items, then as many of them as fit the total size.
QCoro::Task<std::vector<BatchItem>> limitBatchInputs(std::vector<BatchItem> items) {
    if (items.size() > size_t(maxBatchFiles)) items.resize(maxBatchFiles);
    QStringList paths;
    for (const BatchItem& i : items) paths << i.path;
    auto sizing = fileSizesOf(paths);
    const std::vector<qint64> sizes = co_await sizing;
    std::vector<BatchItem> kept;
    qint64 total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (total + sizes[i] > maxBatchTotalBytes) break;
        total += sizes[i];
        kept.push_back(std::move(items[i]));
    }
    co_return kept;
}

// Belongs to a single run and lives in run()'s coroutine frame, so the references taken by the
// item steps, and the policy's pointer to owned, stay good while items are processed.
struct BatchNotifier::RunContext {
    PipelineConfig config;
    std::unique_ptr<CompressionService> frames;
    std::unique_ptr<ChunkedArchiveService> chunked;
    ConversionEngine engine;
    QString outputDir;
    StepPolicy policy;
    // Null when the mode does not upload. Upload tasks hold their own share of it.
    std::shared_ptr<CloudUploader> uploader;
    // Uploads already started; run() awaits them before it disposes the uploader.
    std::vector<QCoro::Task<void>> uploads;
    // compressItem adds to these two totals and uncount takes off again, so a batch that does not
    // compress leaves both at 0.
    qint64 inputTotal = 0;
    qint64 savedTotal = 0;
    QSet<QString> owned;  // inputs and outputs of this batch
};

// Each run's StepPolicy carries this token, so steps still under way can learn that the notifier
// is gone. It is separate from cancelFlag_, the user's cancel.
BatchNotifier::~BatchNotifier() { disposed_.cancel(); }

BatchState BatchNotifier::initialState() {
    BatchState s;
    s.config = defaultPipelineConfig();
    return s;
}

// Replaces the batch with these paths. False means nothing changed: the list was empty, a run is
// alive, or something else took over while the sizes were read.
QCoro::Task<bool> BatchNotifier::setFiles(QStringList paths, std::optional<QString> sourceFolder, qint64 totalBytes) {
    if (paths.isEmpty() || runAlive_) co_return false;
    // The first path alone decides how the configuration is adapted, so the list should hold one
    // file type.
    const PipelineConfig config = configForInputKind(state().config, formatKeyForExtension(paths.front()));
    const bool compressing = modeCompresses(config.mode);
    const RunGuard current = runs_.join(this);  // a reset or a run meanwhile wins
    auto sizing = fileSizesOf(paths);
    const std::vector<qint64> sizes = co_await sizing;
    if (!current || runAlive_) co_return false;
    // Starting from a fresh state drops the results, totals and applied workflow of the previous
    // batch; the configuration is what carries over.
    BatchState next;
    next.sourcePath = std::move(sourceFolder);
    next.config = config;
    next.totalBytes = totalBytes;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        BatchItem item;
        item.path = paths[i];
        item.warnings = preflightWarnings(ValidationContext::batch, sizes[size_t(i)], compressing);
        next.items.push_back(std::move(item));
    }
    setState(std::move(next));
    co_return true;
}

// Allowed during a run too: the run works from the copy in its RunContext, so a change made here
// applies to the next one.
PipelineConfig BatchNotifier::setConfig(PipelineConfig config) {
    publish({.config = config});
    return config;
}

bool BatchNotifier::applyWorkflow(const SavedWorkflow& workflow) {
    if (runAlive_) return false;
    publish({.config = workflow.config, .appliedWorkflowId = workflow.id});
    return true;
}

bool BatchNotifier::reset() {
    if (runAlive_) return false;
    cancelFlag_ = false;
    // A setFiles still waiting for its sizes becomes stale here and cannot put its items into the
    // emptied state.
    const OperationLease ended = runs_.invalidate();
    setState(initialState());
    return true;
}

// Only asks for the stop. The state shows cancelled at once, but the current step goes on to the
// next cancel point, and uploads already started run to their end.
void BatchNotifier::cancel() {
    cancelFlag_ = true;
    publish({.runState = BatchRunState::cancelled, .clearAppliedWorkflowId = true});
}

void BatchNotifier::replaceItem(int index, BatchItem item) {
    // An index outside the list is ignored.
    if (index < 0 || size_t(index) >= state().items.size()) return;
    std::vector<BatchItem> items = state().items;
    items[size_t(index)] = std::move(item);
    publish({.items = std::move(items)});
}

void BatchNotifier::setItemStep(int index, QString step) { updateItem(index, {.step = std::move(step)}); }

void BatchNotifier::updateItem(int index, const BatchItem::Changes& c) {
    // Checked here as well as in replaceItem, because the item is read from the list before
    // replaceItem sees the index.
    if (index < 0 || size_t(index) >= state().items.size()) return;
    replaceItem(index, state().items[size_t(index)].copyWith(c));
}

// Ends the batch by exception: it unwinds the current item's steps, runItem marks the item
// cancelled and throws on, and run() leaves its loop.
void BatchNotifier::cancelPoint() const {
    if (cancelFlag_) throw BatchCancelledException();
}

// Does nothing when the list is empty, a run is alive or the lease is refused. Otherwise it goes
// through set-up, the item loop, the remaining uploads and the final state, in that order.
QCoro::Task<void> BatchNotifier::run() {
    if (state().items.empty() || runAlive_) co_return;
    auto lease = container().notifier(activeOperationProvider).tryLease(AppOp::batch, QStringLiteral("Batch pipeline"));
    if (!lease) co_return;
    RunGuard run = runs_.begin(this, std::move(*lease));
    runAlive_ = true;
    // Clears runAlive_ on the early returns and on exceptions as well; left set, it would block
    // the notifier for good. The check guards the pointer, as the notifier may be destroyed during
    // a wait.
    struct AliveUntilEnd {
        BatchNotifier* self;
        RunCheck run;  // nothing makes a run stale while it is alive: this is live while the notifier exists
        ~AliveUntilEnd() {
            if (run) self->runAlive_ = false;
        }
    } alive{this, run.check()};

    auto limiting = limitBatchInputs(state().items);
    std::vector<BatchItem> kept = co_await limiting;
    if (!run) co_return;
    if (kept.size() < state().items.size()) publish({.items = kept});
    // The first file alone exceeds the total limit; the run ends before it is ever shown as
    // running.
    if (kept.empty()) co_return;
    // A flag left from an earlier cancel would otherwise stop the first item.
    cancelFlag_ = false;
    publish({.runState = BatchRunState::running, .currentIndex = 0});

    RunContext ctx;
    ctx.config = state().config;
    const BatchPipelineMode mode = ctx.config.mode;
    // All inputs are claimed before the first output is named, so an early item's output cannot
    // take the name of a later item's input. Cleaning makes "/in/./a.csv" and "/in/a.csv" the same
    // entry.
    for (const BatchItem& item : state().items) ctx.owned.insert(QDir::cleanPath(item.path));
    // Each file is checked before its conversion, outputs are named apart from every other path
    // of the batch, and a compression lands only once its round trip is proven.
    ctx.policy = {.run = run.check(), .cancel = disposed_, .claimedNames = &ctx.owned, .checkInputFirst = true,
                  .proveRoundTrip = true};

    // Everything the items need; a failure here ends the batch with the error on every item.
    std::optional<QString> setupFailure = runnerRefusal(ctx.config);
    // A refused configuration skips the set-up and goes straight to the failure branch below.
    if (!setupFailure) try {
        const QString library = readNativeLibraryPath(container());
        ctx.frames = std::make_unique<CompressionService>(library);
        ctx.chunked = std::make_unique<ChunkedArchiveService>(library);
        auto folderLoad = outputFolderOf(container());
        ctx.outputDir = co_await folderLoad;
        if (!run) co_return;
        publish({.outputDir = ctx.outputDir});
        // One trained compressor serves the whole batch, chosen by the format of the first file.
        // Detection opens that file, so a pipe or device in first place is passed over and the
        // batch goes on without a trained compressor.
        if (modeCompresses(mode) && !isSpecialFile(state().items.front().path)) {
            auto detecting = detectFileFormat(state().items.front().path);
            const FileFormat format = co_await detecting;
            if (!run) co_return;
            const std::vector<TrainedProfile> profiles = container().read(trainedProfilesProvider).valueOr({});
            if (const auto best = bestProfileFor(profiles, format); best && best->hasCompressor)
                ctx.policy.compressorPath = compressorPathFor(*best);
        }
    } catch (...) {
        setupFailure = sentenceOf(std::current_exception());
    }
    // Comes after the local set-up, so no uploader is made for a batch that has already failed.
    if (!setupFailure && modeUploads(mode)) {
        if (!ctx.config.cloudProviderType) {
            setupFailure = QStringLiteral("Cloud setup failed: No cloud provider selected");
        } else {
            try {
                auto making = uploaderForBatch(container(), *ctx.config.cloudProviderType, ctx.config.cloudProfileId);
                ctx.uploader = co_await making;
            } catch (...) {
                setupFailure = QStringLiteral("Cloud setup failed: ") + sentenceOf(std::current_exception());
            }
            if (!run) co_return;
        }
    }
    // No item is run and no summary recorded; the batch ends as done, with the same error on each
    // item.
    if (setupFailure) {
        std::vector<BatchItem> failed = state().items;
        for (BatchItem& item : failed)
            item = item.copyWith({.status = BatchItemStatus::error, .error = *setupFailure, .clearStep = true});
        publish({.runState = BatchRunState::done, .items = std::move(failed)});
        co_return;
    }

    // Kept for later instead of being dealt with in the handler: uploads still have to be awaited,
    // and C++ allows no co_await inside a catch block.
    std::exception_ptr loopFailure;
    try {
        for (int i = 0; i < int(state().items.size()); ++i) {
            auto item = runItem(run.check(), ctx, i);
            co_await item;
            // Leaves the loop rather than the function, so the uploads are still awaited and the
            // uploader is still disposed.
            if (!run) break;
        }
    } catch (const BatchCancelledException&) {
    } catch (...) {
        loopFailure = std::current_exception();
    }
    // Must come before the dispose below, because these tasks are still using the uploader.
    for (QCoro::Task<void>& upload : ctx.uploads) co_await upload;  // each records its own outcome
    if (ctx.uploader) {
        try {
            auto disposing = ctx.uploader->dispose();
            co_await disposing;
        } catch (...) {
            appLog(QStringLiteral("Batch"), QStringLiteral("Uploader dispose failed: ") + errorText(std::current_exception()));
        }
    }
    if (!run) co_return;
    // Cleared before the final state goes out, so a listener reacting to it finds setFiles and
    // reset open again.
    runAlive_ = false;
    publish({.runState = cancelFlag_ ? BatchRunState::cancelled : BatchRunState::done,
             .currentIndex = int(state().items.size()),
             .totalInputBytes = ctx.inputTotal,
             .totalSavedBytes = ctx.savedTotal});
    // Step errors stay with their item in runItem, so an error arriving here came from outside the
    // steps. It is logged and the summary is left out.
    if (loopFailure) {
        appLog(QStringLiteral("Batch"), QStringLiteral("Batch run failed: ") + errorText(loopFailure));
        co_return;
    }
    // By now the outcome is published; a failure to record it is logged and changes nothing in the
    // state.
    try {
        auto recording = recordBatchSummary(container().notifier(activityLogProvider), ctx.config, state(),
                                            ctx.inputTotal, ctx.savedTotal);
        co_await recording;
    } catch (...) {
        appLog(QStringLiteral("Batch"), QStringLiteral("Recording the batch failed: ") + errorText(std::current_exception()));
    }
}

// Runs one item and keeps its errors on that item, so the loop goes on to the next. A cancel is
// the exception: it is thrown on to end the batch.
QCoro::Task<void> BatchNotifier::runItem(RunCheck run, RunContext& ctx, int index) {
    cancelPoint();  // an item not yet started stays pending
    updateItem(index, {.status = BatchItemStatus::running});
    publish({.currentIndex = index});
    // Filled by compressItem with what this item added to the totals, so that the handlers below
    // can take exactly that off again.
    Counted counted;
    try {
        auto stepping = runItemSteps(run, ctx, index, counted);
        co_await stepping;
    } catch (const BatchCancelledException&) {
        if (!run) co_return;
        uncount(ctx, counted, index, {.status = BatchItemStatus::cancelled, .clearStep = true});
        throw;
    } catch (const InputChangedException&) {
        if (!run) co_return;
        // What was made of the file is gone: it counts for nothing.
        uncount(ctx, counted, index,
                {.status = BatchItemStatus::error, .error = sentenceOf(std::current_exception()), .clearStep = true});
    } catch (...) {
        if (!run) co_return;  // a stale run's steps end here too
        updateItem(index, {.status = BatchItemStatus::error, .error = sentenceOf(std::current_exception()), .clearStep = true});
    }
}

// Takes an item back out of the totals. With totals of 300 MB input and 120 MB saved, an item
// counted as 100 and 70 leaves 200 and 50.
void BatchNotifier::uncount(RunContext& ctx, Counted counted, int index, const BatchItem::Changes& outcome) {
    ctx.inputTotal -= counted.input;
    ctx.savedTotal -= counted.saved;
    updateItem(index, outcome);
    publish({.totalInputBytes = ctx.inputTotal, .totalSavedBytes = ctx.savedTotal});
}

// Handed from step to step for one item. Each step that makes a file moves current on to it, so
// the upload at the end takes the last result.
struct BatchNotifier::ItemFiles {
    QString input;
    qint64 size = 0;
    QString current;  // what the next step reads
    // Empty unless a conversion ran. The clean-up tests it so that it removes an intermediate file
    // and not the user's own input.
    std::optional<QString> converted;
    QStringList made;  // outputs of this item, removed when the input changed while it was read
    // Passed to the upload task, which removes these once the upload has succeeded.
    QStringList deleteAfterUpload;
};

// Takes one item through the steps its mode asks for, with the input check after them and before
// the upload. In a mode that converts, compresses and uploads, the converted file is compressed
// and the compressed file is sent.
QCoro::Task<void> BatchNotifier::runItemSteps(RunCheck run, RunContext& ctx, int index, Counted& counted) {
    const PipelineConfig& config = ctx.config;
    const BatchPipelineMode mode = config.mode;
    const QString input = state().items[size_t(index)].path;
    // Its signature before anything reads it: a file still being written is not reported done.
    auto sizing = runOnWorker([input] { return std::make_pair(statSize(input), fileSignature(input)); });
    const auto [size, before] = co_await sizing;
    if (!run) co_return;
    // The limit concerns modes that compress or decompress: a 12 GB file is skipped there but may
    // still be uploaded as it is. A file of exactly the limit passes. The item ends as skipped and
    // the batch continues.
    if ((modeCompresses(mode) || modeDecompresses(mode)) && size > maxBatchFileBytes) {
        updateItem(index, {.status = BatchItemStatus::skipped,
                           .error = QStringLiteral("File too large for batch — max 10 GB per file")});
        co_return;
    }
    ItemFiles files;
    files.input = input;
    files.size = size;
    files.current = input;
    if (modeConverts(mode)) {
        auto converting = convertItem(ctx, index, files);
        co_await converting;
    }
    if (modeCompresses(mode)) {
        auto compressing = compressItem(ctx, index, files, counted);
        co_await compressing;
    }
    // Covers a converted file that is itself uploaded. When it is compressed first, compressItem
    // removes it; without an upload it is the result and stays.
    if (!config.saveConvertedLocally && files.converted && modeUploads(mode) && !modeCompresses(mode))
        files.deleteAfterUpload << *files.converted;
    if (modeDecompresses(mode)) {
        auto decompressing = decompressItem(run, ctx, index, files);
        co_await decompressing;
        if (!run) co_return;
    }
    // The outputs are checked before anything is uploaded or reported done. An item that made no
    // file, as in an upload-only batch, leaves the check to the upload.
    if (!files.made.isEmpty()) {
        auto checking = dropIfChanged(input, before, files.made);
        co_await checking;
        if (!run) co_return;
    }

    const QString current = files.current;
    if (modeUploads(mode) && ctx.uploader) {
        // The last chance to cancel this item: the upload task does not look at the flag.
        cancelPoint();
        // An upload of the input itself is the read to check.
        const std::optional<FileSignature> uploadedInput = current == input ? std::optional(before) : std::nullopt;
        // A QCoro task starts running when it is called, so the transfer is under way while run()
        // moves on to the next item. This item stays running until the task itself sets its
        // outcome.
        ctx.uploads.push_back(uploadBatchItem(this, run, config, files.deleteAfterUpload, current, size, index,
                                              ctx.uploader, uploadedInput));
        co_return;
    }
    // Must come before the recording, because recordItem reads the finished item back from the
    // state.
    updateItem(index, {.status = BatchItemStatus::done, .outputPath = current, .clearStep = true});
    auto recording = recordItem(config, size, current, index);
    co_await recording;
}

QCoro::Task<void> BatchNotifier::convertItem(RunContext& ctx, int index, ItemFiles& files) {
    const BatchPipelineMode mode = ctx.config.mode;
    cancelPoint();
    updateItem(index, {.step = kStepConvert});
    auto converting = convertStep(ctx.policy, ctx.engine, ctx.config.conversionOp, files.input, files.size, ctx.outputDir);
    const ConversionResult result = co_await converting;
    // Names the step that follows, compression before upload because it runs first; it stays empty
    // when the conversion is the last step.
    std::optional<QString> next;
    if (modeCompresses(mode)) next = kStepCompress;
    else if (modeUploads(mode)) next = kStepUpload;
    updateItem(index, {.step = next, .conversionResult = result});
    files.converted = result.outputPath;
    files.current = result.outputPath;
    files.made << result.outputPath;
}

QCoro::Task<void> BatchNotifier::compressItem(RunContext& ctx, int index, ItemFiles& files, Counted& counted) {
    const PipelineConfig& config = ctx.config;
    const bool uploads = modeUploads(config.mode);
    cancelPoint();
    // After a conversion the step is already set, as convertItem publishes it together with its
    // result.
    if (!files.converted) updateItem(index, {.step = kStepCompress});
    // The file actually compressed decides between a frame and a container.
    const qint64 compressedSize = files.converted ? statSize(files.current) : files.size;
    const StepCodecs codecs{ctx.frames.get(), ctx.chunked.get()};
    auto compressing = compressStep(ctx.policy, codecs, files.current, compressedSize, ctx.outputDir,
                                    [&](const CompressionResult& r) {
                                        // A file going from 100 MB to 30 MB counts as 100 input
                                        // and 70 saved. This happens before the round trip is
                                        // proven, and counted lets runItem take it back if a
                                        // cancel or a changed input follows.
                                        counted = {r.inputBytes, r.inputBytes - r.compressedBytes};
                                        ctx.inputTotal += counted.input;
                                        ctx.savedTotal += counted.saved;
                                        updateItem(index, {.step = kStepVerifying,
                                                           .compressionResult = r,
                                                           .outputPath = r.outputPath});
                                        publish({.totalInputBytes = ctx.inputTotal, .totalSavedBytes = ctx.savedTotal});
                                        cancelPoint();  // the unproven output goes
                                    });
    const CompressionResult result = co_await compressing;
    files.made << result.outputPath;
    // The converted file has been read for the last time and can go at once, while the compressed
    // one is still needed for the upload and is queued for removal afterwards. Without an upload
    // both stay, as they are the batch's local results.
    if (!config.saveConvertedLocally && files.converted && uploads) removeQuietly(*files.converted);
    if (!config.saveCompressedLocally && uploads) files.deleteAfterUpload << result.outputPath;
    if (uploads) updateItem(index, {.step = kStepUpload});
    files.current = result.outputPath;
}

// Publishes a restored file through the same compressionResult field as a compression, using
// describedRestore to fit it in.
QCoro::Task<void> BatchNotifier::decompressItem(RunCheck run, RunContext& ctx, int index, ItemFiles& files) {
    cancelPoint();
    updateItem(index, {.step = kStepDecompress});
    const StepCodecs codecs{ctx.frames.get(), ctx.chunked.get()};
    auto decompressing = decompressStep(ctx.policy, codecs, files.input, ctx.outputDir);
    const DecompressionResult restored = co_await decompressing;
    auto describing = describedRestore(files.input, restored);
    const CompressionResult described = co_await describing;
    // Describing the file was another wait, and the update below needs the notifier.
    if (!run) co_return;
    std::optional<QString> next;
    if (modeUploads(ctx.config.mode)) next = kStepUpload;
    updateItem(index, {.step = next, .compressionResult = described, .outputPath = restored.outputPath});
    files.current = restored.outputPath;
    files.made << restored.outputPath;
}

QCoro::Task<void> BatchNotifier::recordItem(PipelineConfig config, qint64 size, QString file, int index) {
    // An error let out of here would reach runItem's handler and turn an item already reported
    // done into a failed one.
    try {
        auto recording = recordBatchItem(container().notifier(activityLogProvider), config, size, file,
                                         state().items[size_t(index)]);
        co_await recording;
    } catch (...) {
        appLog(QStringLiteral("Batch"), QStringLiteral("Recording a batch item failed: ") + errorText(std::current_exception()));
    }
}

// Sends one file and sets the item's outcome. The arguments are copies because the task outlives
// runItemSteps and its ItemFiles. A failed upload is put on the item and not thrown, so run() can
// await the tasks in turn.
QCoro::Task<void> BatchNotifier::uploadBatchItem(BatchNotifier* self, RunCheck run, PipelineConfig config,
                                                 QStringList deleteAfterUpload, QString file, qint64 size, int index,
                                                 std::shared_ptr<CloudUploader> uploader,
                                                 std::optional<FileSignature> unchangedFrom) {
    // `self` is used only while the run is live: the notifier exists then.
    UploadResult result;
    try {
        if (run) self->setItemStep(index, kStepUpload);
        // unchangedFrom is set when the file sent is the batch input itself; for a file made by
        // the batch, the input was checked earlier.
        auto uploading = uploadStep(*uploader, config.cloudRemotePrefix, file, unchangedFrom);
        result = co_await uploading;
    } catch (...) {
        if (run)
            self->updateItem(index, {.status = BatchItemStatus::error, .error = sentenceOf(std::current_exception()),
                                     .clearStep = true});
        // Leaving here keeps the files listed in deleteAfterUpload, so a failed upload does not
        // cost the user the local result.
        co_return;
    }
    // Uploaded: what follows is bookkeeping and never turns the item into a failure.
    for (const QString& path : deleteAfterUpload) removeQuietly(path);
    // The local copies are removed before this check because that needs no notifier; the state and
    // the activity record below do.
    if (!run) co_return;
    self->updateItem(index, {.status = BatchItemStatus::done, .uploadResult = result, .outputPath = file, .clearStep = true});
    auto recording = self->recordItem(config, size, file, index);
    co_await recording;
}

}  // namespace fenwa
