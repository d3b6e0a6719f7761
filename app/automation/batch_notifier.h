#pragma once

// The batch: its files, configuration and run.
//
//   auto& batch = container.notifier(batchProvider);
//   co_await batch.setFiles(paths, folder, totalBytes);
//   co_await batch.run();        // every outcome is in the state
//
// The run holds the one-operation marker, processes the items one after another (convert,
// compress with a round-trip proof, decompress) and starts each item's upload as soon as its
// local steps are done. While a run or one of its uploads is alive, setFiles, reset and
// applyWorkflow are refused (they return false). A cancel is seen at fixed points between steps;
// the item it stops shows as cancelled, its unproven output is removed and its bytes are not
// counted. Outputs of one batch never share a name: a clash gets " (2)", " (3)", ...

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

#include "automation/batch_state.h"
#include "core/cancel_token.h"
#include "core/file_signature.h"
#include "core/providers.h"
#include "core/run_guard.h"
#include "model/saved_workflow.h"

namespace fenwa {

class CloudUploader;
class ChunkedArchiveService;
class CompressionService;

class BatchNotifier : public Notifier<BatchState> {
public:
    ~BatchNotifier() override;

    // New pending items for the paths, the configuration adjusted to their kind; an empty list
    // changes nothing.
    QCoro::Task<bool> setFiles(QStringList paths, std::optional<QString> sourceFolder, qint64 totalBytes);
    PipelineConfig setConfig(PipelineConfig config);
    bool applyWorkflow(const SavedWorkflow& workflow);
    bool reset();
    void cancel();
    void replaceItem(int index, BatchItem item);
    void setItemStep(int index, QString step);

    QCoro::Task<void> run();

    // True from the start of a run until its last upload has ended.
    bool isRunAlive() const { return runAlive_; }
    bool cancelRequested() const { return cancelFlag_; }

protected:
    BatchState build() override { return initialState(); }

private:
    struct RunContext;
    static BatchState initialState();
    void updateItem(int index, const BatchItem::Changes& c);
    void cancelPoint() const;
    // Bytes of an item counted in the run's totals.
    struct Counted {
        qint64 input = 0;
        qint64 saved = 0;
    };
    QCoro::Task<void> runItem(RunCheck run, RunContext& ctx, int index);
    QCoro::Task<void> runItemSteps(RunCheck run, RunContext& ctx, int index, Counted& counted);
    // The item's local steps, each as the mode has it; they carry its files along.
    struct ItemFiles;
    QCoro::Task<void> convertItem(RunContext& ctx, int index, ItemFiles& files);
    QCoro::Task<void> compressItem(RunContext& ctx, int index, ItemFiles& files, Counted& counted);
    QCoro::Task<void> decompressItem(RunCheck run, RunContext& ctx, int index, ItemFiles& files);
    // Takes the item's bytes out of the totals, with its outcome.
    void uncount(RunContext& ctx, Counted counted, int index, const BatchItem::Changes& outcome);
    QCoro::Task<void> recordItem(PipelineConfig config, qint64 size, QString file, int index);
    static QCoro::Task<void> uploadBatchItem(BatchNotifier* self, RunCheck run, PipelineConfig config,
                                             QStringList deleteAfterUpload, QString file, qint64 size, int index,
                                             std::shared_ptr<CloudUploader> uploader,
                                             std::optional<FileSignature> unchangedFrom);

    bool cancelFlag_ = false;
    bool runAlive_ = false;
    RunCounter runs_;
    CancelToken disposed_;  // stops a conversion still running when the notifier goes
};

inline const NotifierProvider<BatchNotifier> batchProvider("batch");

// Sizes read on a worker; 0 for a file that cannot be read.
QCoro::Task<std::vector<qint64>> fileSizesOf(QStringList paths);

// The leading items within maxBatchFiles and maxBatchTotalBytes (sizes read again; unreadable as 0).
QCoro::Task<std::vector<BatchItem>> limitBatchInputs(std::vector<BatchItem> items);

}  // namespace fenwa
