#pragma once

// The decompression page's queue: the files the user added, restored one after another, each
// beside its compressed file. The queue belongs to its page (a local notifier); nothing of it is
// stored or logged. While it runs it holds the one-operation marker ("Decompression queue").
//
// Each output is written under a hidden name beside its final one and renamed over it only after
// the item succeeded: a failed item leaves no partial file and keeps a file already there.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

#include "compression/compression_result.h"
#include "core/local_notifier.h"
#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

struct DecompressQueueItem {
    QString key;  // unique in its queue (one file may be added twice)
    QString path;
    qint64 sizeBytes = 0;
    JobStatus status = JobStatus::pending;
    double progress = 0.0;
    std::optional<DecompressionResult> result = std::nullopt;
    std::optional<QString> error = std::nullopt;
    std::optional<QString> outputPath = std::nullopt;
    bool operator==(const DecompressQueueItem&) const = default;
};

struct DecompressQueueState {
    std::vector<DecompressQueueItem> items;
    bool running = false;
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
    // Runs the pending items, also those added meanwhile; does nothing while another long
    // operation holds the marker (the items stay pending). Completes when the queue has ended.
    QCoro::Task<void> runQueue();
    // Empties the queue.
    void clear();

private:
    void publish(std::vector<DecompressQueueItem> items, std::optional<bool> running = std::nullopt);
    void changeItem(const QString& key, const std::function<void(DecompressQueueItem&)>& change);
    // Restores one item; it updates the queue only while `self` exists.
    static QCoro::Task<void> runItem(QPointer<DecompressQueue> self, QString key, QString input, QString library);

    ProviderContainer& container_;
    LibraryPathSource libraryPath_;
    int nextKey_ = 0;
};

}  // namespace fenwa
