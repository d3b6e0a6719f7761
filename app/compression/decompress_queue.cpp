#include "compression/decompress_queue.h"

#include "core/file_signature.h"

#include <QFileInfo>

#include "compression/chunked_archive_service.h"
#include "compression/native_bridge.h"
#include "compression/output_naming.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/file_signature.h"
#include "core/staged_output.h"
#include "core/worker.h"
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
      libraryPath_(libraryPath ? std::move(libraryPath) : LibraryPathSource([] { return nativeLibraryPath(); })) {
    marker_ = container_.listen(activeOperationProvider, [this](const auto&, const auto&) {
        // In a later turn: the marker clears while the run that held it ends.
        QMetaObject::invokeMethod(this, &DecompressQueue::markerChanged, Qt::QueuedConnection);
    });
}

void DecompressQueue::setWaitingFor(std::optional<QString> label) {
    if (state().waitingFor == label) return;
    publish({.waitingFor = label, .clearWaitingFor = !label});
}

void DecompressQueue::markerChanged() {
    if (state().running || !state().waitingFor) return;
    if (const auto& other = container_.read(activeOperationProvider)) {
        setWaitingFor(other->label);  // one operation may have ended and another begun
        return;
    }
    if (queueCounts(state()).pending > 0) {
        runQueue();  // not awaited, as from addFiles
    } else {
        setWaitingFor(std::nullopt);
    }
}

void DecompressQueue::changeItem(const QString& key, const DecompressQueueItem::Changes& changes) {
    auto items = state().items;
    for (auto& item : items) {
        if (item.key != key) continue;
        item = item.copyWith(changes);
        publish({.items = std::move(items)});
        return;
    }
}

void DecompressQueue::addFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile()) throw Exception(QStringLiteral("Cannot read the size of %1: the file does not exist").arg(path));
        auto items = state().items;
        items.push_back({.key = QString::number(++nextKey_), .path = path, .sizeBytes = info.size()});
        publish({.items = std::move(items)});
    }
    if (!state().running) runQueue();
}

void DecompressQueue::clear() {
    // A wait for another operation goes with the items.
    setState({});
}

QCoro::Task<void> DecompressQueue::runQueue() {
    auto& active = container_.notifier(activeOperationProvider);
    auto lease = active.tryLease(AppOp::decompress, QStringLiteral("Decompression queue"));
    if (!lease) {
        // Waits for the other operation; markerChanged starts the items when it ends.
        if (const auto& other = active.state()) setWaitingFor(other->label);
        co_return;
    }
    // The marker goes with this frame: a page closed meanwhile still clears it when the queue ends.
    const OperationLease marker = std::move(*lease);
    const RunGuard run = runs_.join(this);
    publish({.running = true, .clearWaitingFor = true});
    // A page closed meanwhile is no longer updated, but its queue runs to its end.
    std::vector<DecompressQueueItem> items = state().items;
    LibraryPathSource libraryPath = libraryPath_;
    try {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].status != JobStatus::pending) continue;
            const QString library = libraryPath();
            auto running = runItem(run.check(), items[i].key, items[i].path, library);
            co_await running;
            if (run) items = state().items;  // with the files added meanwhile
        }
    } catch (...) {
        // The library cannot be found: the item and those after it stay pending.
        appLog(QStringLiteral("DecompressQueue"), QStringLiteral("Queue stopped: ") + errorText(std::current_exception()));
    }
    if (run) publish({.running = false});
}

QCoro::Task<void> DecompressQueue::runItem(RunCheck run, QString key, QString input, QString library) {
    const QString output = queueOutputPath(input);
    if (run) changeItem(key, {.status = JobStatus::running, .progress = 0.0, .outputPath = output});
    std::optional<DecompressionResult> result;
    QString failure;  // empty on success
    try {
        if (isSameFile(output, input)) throw CompressionException(QStringLiteral("The output file would replace the input file."));
        StagedOutput staged(output);
        auto onProgress = [this, run, key](double progress, double) {
            if (run) changeItem(key, {.progress = progress});
        };
        std::exception_ptr writing;
        const FileSignature before = fileSignature(input);  // a file still being copied in is not restored in part
        try {
            auto decompressing = decompressFrameOrArchive(library, input, staged.path(), onProgress);
            result = co_await decompressing;
            auto checking = dropIfChanged(input, before);
            co_await checking;
            staged.land();
            result->outputPath = output;
        } catch (...) {
            writing = staged.namingOutput(std::current_exception());  // never the hidden working name
        }
        if (writing) std::rethrow_exception(writing);
    } catch (const CompressionException& e) {
        failure = e.message();
    } catch (const InputChangedException& e) {
        failure = e.message();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!run) co_return;
    if (failure.isEmpty()) changeItem(key, {.status = JobStatus::done, .result = result});
    else changeItem(key, {.status = JobStatus::error, .error = failure});
}

}  // namespace fenwa
