#include "compression/decompress_queue.h"

#include <QFileInfo>
#include <QPointer>

#include "compression/chunked_archive_service.h"
#include "compression/native_bridge.h"
#include "compression/output_naming.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/staged_output.h"
#include "model/active_operation.h"

namespace fenwa {

QueueCounts queueCounts(const DecompressQueueState& s) {
    QueueCounts c;
    for (const auto& item : s.items) {
        if (item.status == JobStatus::done) ++c.done;
        else if (item.status == JobStatus::error) ++c.failed;
        else if (item.status == JobStatus::pending) ++c.pending;
    }
    return c;
}

DecompressQueue::DecompressQueue(ProviderContainer& container, LibraryPathSource libraryPath, QObject* parent)
    : LocalNotifier({}, parent),
      container_(container),
      libraryPath_(libraryPath ? std::move(libraryPath) : LibraryPathSource([] { return nativeLibraryPath(); })) {}

void DecompressQueue::publish(std::vector<DecompressQueueItem> items, std::optional<bool> running) {
    setState({.items = std::move(items), .running = running.value_or(state().running)});
}

void DecompressQueue::changeItem(const QString& key, const std::function<void(DecompressQueueItem&)>& change) {
    auto items = state().items;
    for (auto& item : items) {
        if (item.key != key) continue;
        change(item);
        publish(std::move(items));
        return;
    }
}

void DecompressQueue::addFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile()) throw Exception(QStringLiteral("Cannot read the size of %1: the file does not exist").arg(path));
        auto items = state().items;
        items.push_back({.key = QString::number(++nextKey_), .path = path, .sizeBytes = info.size()});
        publish(std::move(items));
    }
    if (!state().running) runQueue();
}

void DecompressQueue::clear() { setState({}); }

QCoro::Task<void> DecompressQueue::runQueue() {
    auto lease = container_.notifier(activeOperationProvider)
                     .tryLease(AppOp::decompress, QStringLiteral("Decompression queue"));
    if (!lease) co_return;
    // The marker goes with this frame: a page closed meanwhile still clears it when the queue ends.
    const OperationLease marker = std::move(*lease);
    QPointer<DecompressQueue> self(this);
    publish(state().items, true);
    // A page closed meanwhile is no longer updated, but its queue runs to its end.
    std::vector<DecompressQueueItem> items = state().items;
    LibraryPathSource libraryPath = libraryPath_;
    try {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].status != JobStatus::pending) continue;
            const QString library = libraryPath();
            auto running = runItem(self, items[i].key, items[i].path, library);
            co_await running;
            if (self) items = self->state().items;  // with the files added meanwhile
        }
    } catch (...) {
        // The library cannot be found: the item and those after it stay pending.
        appLog(QStringLiteral("DecompressQueue"), QStringLiteral("Queue stopped: ") + errorText(std::current_exception()));
    }
    if (self) self->publish(self->state().items, false);
}

QCoro::Task<void> DecompressQueue::runItem(QPointer<DecompressQueue> self, QString key, QString input, QString library) {
    const QString output = queueOutputPath(input);
    if (self) {
        self->changeItem(key, [&](DecompressQueueItem& item) {
            item.status = JobStatus::running;
            item.progress = 0.0;
            item.outputPath = output;
        });
    }
    std::optional<DecompressionResult> result;
    QString failure;  // empty on success
    try {
        if (isSameFile(output, input)) throw CompressionException(QStringLiteral("The output file would replace the input file."));
        StagedOutput staged(output);
        auto onProgress = [self, key](double progress, double) {
            if (self) self->changeItem(key, [progress](DecompressQueueItem& item) { item.progress = progress; });
        };
        auto decompressing = decompressFrameOrArchive(library, input, staged.path(), onProgress);
        result = co_await decompressing;
        staged.land();
        result->outputPath = output;
    } catch (const CompressionException& e) {
        failure = e.message();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    self->changeItem(key, [&](DecompressQueueItem& item) {
        if (failure.isEmpty()) {
            item.status = JobStatus::done;
            item.result = result;
        } else {
            item.status = JobStatus::error;
            item.error = failure;
        }
    });
}

}  // namespace fenwa
