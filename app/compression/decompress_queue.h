#pragma once

// The decompression page's queue: the files the user added, restored one after another, each
// beside its compressed file. The queue belongs to its page (a local notifier); nothing of it is
// stored or logged. While it runs it holds the one-operation marker ("Decompression queue").
//
// Each output is written under a hidden name beside its final one and renamed over it only after
// the item succeeded: a failed item leaves no partial file and keeps a file already there.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

#include "compression/compression_result.h"
#include "core/local_notifier.h"
#include "core/providers.h"
#include "core/state_fields.h"
#include "model/enums.h"

namespace fenwa {

// An item's key, path and size are set when it is added.
#define FENWA_DECOMPRESS_QUEUE_ITEM_FIELDS(F, C, J, K) \
    K(QString, key) /* unique in its queue (one file may be added twice) */ \
    K(QString, path) \
    K(qint64, sizeBytes, 0) \
    F(JobStatus, status, JobStatus::pending) \
    F(double, progress, 0.0) \
    F(std::optional<DecompressionResult>, result) \
    F(std::optional<QString>, error) \
    F(std::optional<QString>, outputPath)
struct DecompressQueueItem {
    FENWA_STATE_FIELDS(DecompressQueueItem, FENWA_DECOMPRESS_QUEUE_ITEM_FIELDS)
    bool operator==(const DecompressQueueItem&) const = default;
};

#define FENWA_DECOMPRESS_QUEUE_STATE_FIELDS(F, C, J, K) \
    F(std::vector<DecompressQueueItem>, items) \
    F(bool, running, false) \
    /* the label of the other long operation that pending items wait for; they start when it ends */ \
    C(std::optional<QString>, waitingFor, clearWaitingFor)
struct DecompressQueueState {
    FENWA_STATE_FIELDS(DecompressQueueState, FENWA_DECOMPRESS_QUEUE_STATE_FIELDS)
    bool operator==(const DecompressQueueState&) const = default;
};

// How many items are done, failed and pending.
struct QueueCounts {
    int done = 0, failed = 0, pending = 0;
};
QueueCounts queueCounts(const DecompressQueueState& state);

class DecompressQueue : public LocalNotifier<DecompressQueueState> {
public:
    // Where the bridge library is; the default finds it beside the executable (may throw).
    using LibraryPathSource = std::function<QString()>;
    explicit DecompressQueue(ProviderContainer& container, LibraryPathSource libraryPath = {},
                             QObject* parent = nullptr);

    // Appends the files in order and starts the queue unless it runs. A file whose size cannot
    // be read ends the call there with an Exception: the files before it stay added and the
    // queue is not started.
    void addFiles(const QStringList& paths);
    // Runs the pending items, also those added meanwhile. While another long operation holds the
    // marker the items stay pending (waitingFor names it) and start when the marker clears.
    // Completes when the queue has ended.
    QCoro::Task<void> runQueue();
    // Empties the queue.
    void clear();

private:
    // The marker changed: pending items start once no other operation holds it.
    void markerChanged();
    void setWaitingFor(std::optional<QString> label);
    void changeItem(const QString& key, const DecompressQueueItem::Changes& changes);
    // Restores one item; it updates the queue only while `run` is live.
    QCoro::Task<void> runItem(RunCheck run, QString key, QString input, QString library);

    ProviderContainer& container_;
    LibraryPathSource libraryPath_;
    int nextKey_ = 0;
    Subscription marker_;
    RunCounter runs_;  // joined only: a queue whose page is gone runs on without updating it
};

}  // namespace fenwa
