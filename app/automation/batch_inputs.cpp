/*
 * Turns the user's picked files, a picked folder or dropped items into one list for the batch and
 * hands it to the notifier. Each way in filters by extension unless the batch only uploads,
 * settles on a single file type, and passes its paths to collectBatchFolderFiles, which applies
 * the count and size limits and calls setFiles. The flows are coroutines that wait for dialogs and
 * worker threads, and the notifier may be destroyed meanwhile. They therefore hold it through a
 * QPointer and test that after a wait before using it again.
 */
#include "automation/batch_inputs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include "automation/batch_notifier.h"
#include "core/paths.h"
#include "core/worker.h"
#include "model/pipeline_kinds.h"

namespace fenwa {

namespace {

// Ends the "nothing recognised" messages of the folder and drop flows. Upload-only batches leave
// it out, since they take any type.
const QString kUnsupportedTail = QStringLiteral("Supported: CSV, JSON, TSV, NDJSON, Parquet, BSON, .zl");

// cloudOnly sends files as they are, so extension filters and the single-type rule are lifted for
// it.
bool uploadOnly(const BatchNotifier& batch) { return batch.state().config.mode == BatchPipelineMode::cloudOnly; }

// The extension is lower-cased first, so "A.CSV" matches. A path without a dot yields an empty
// string and fails, as the entries begin with a dot.
bool recognised(const QString& path) { return recognisedBatchExtensions().contains(batchExtensionOf(path)); }

// One group taken whole, several through the choice dialog; none when the choice is cancelled.
QCoro::Task<std::optional<QStringList>> takeOneGroup(BatchInputDialogsPtr dialogs, QStringList paths) {
    // Callers return early on an empty list, so there is at least one group here and the dialog is
    // not opened with nothing to choose.
    const auto groups = groupByExtension(paths);
    if (groups.size() == 1) co_return groups.front().second;
    auto choosing = chooseBatchFileType(dialogs, groups);
    const std::optional<QString> chosen = co_await choosing;
    if (!chosen || !dialogs->pageShown()) co_return std::nullopt;
    for (const auto& [extension, members] : groups)
        if (extension == *chosen) co_return members;
    // Reached when the answer names none of the offered groups; callers treat it like a cancelled
    // choice.
    co_return std::nullopt;
}

}  // namespace

const QStringList& recognisedBatchExtensions() {
    // Built once, on first use. Initialising a local static is thread-safe in C++, which matters
    // because pickBatchFolder also reads this list from a worker thread.
    static const QStringList extensions = [] {
        QStringList list;
        for (const QString& e : compressibleExtensions()) list << QLatin1Char('.') + e;
        list << QStringLiteral(".zl") << QStringLiteral(".czl");
        return list;
    }();
    return extensions;
}

QString batchExtensionOf(const QString& path) {
    // The last dot decides: "/in/Sales.CSV" gives ".csv" and "a.tar.gz" gives ".gz".
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : QLatin1Char('.') + path.mid(dot + 1).toLower();
}

std::vector<std::pair<QString, QStringList>> groupByExtension(const QStringList& paths) {
    std::vector<std::pair<QString, QStringList>> groups;
    for (const QString& path : paths) {
        QString extension = batchExtensionOf(path);
        // Both extensions name newline-delimited JSON, so a.jsonl and b.ndjson form one group and
        // raise no choice dialog.
        if (extension == QStringLiteral(".jsonl")) extension = QStringLiteral(".ndjson");
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == extension; });
        if (it == groups.end()) groups.push_back({extension, {path}});
        else it->second << path;
    }
    return groups;
}

QString batchTypeLabel(const QString& extension) {
    static const QMap<QString, QString> labels{
        {".csv", "CSV"},         {".json", "JSON"},       {".tsv", "TSV"},     {".ndjson", "NDJSON"},
        {".jsonl", "NDJSON"},    {".parquet", "Parquet"}, {".bson", "BSON"},   {".zl", "OpenZL"},
        {".czl", "OpenZL (chunked)"},
    };
    // An extension missing from the table serves as its own label.
    return labels.value(extension, extension);
}

QCoro::Task<std::optional<QString>> chooseBatchFileType(BatchInputDialogsPtr dialogs,
                                                        std::vector<std::pair<QString, QStringList>> groups) {
    auto choosing = dialogs->chooseFileType(std::move(groups));
    co_return co_await choosing;
}

QCoro::Task<void> pickBatchFiles(BatchNotifier& batch, BatchInputDialogsPtr dialogs) {
    // The reference may dangle once the dialog is awaited, so later code goes through this
    // pointer, which turns null when the notifier is destroyed.
    QPointer<BatchNotifier> target(&batch);
    QStringList extensions;
    // For an upload-only batch the list stays empty, which the dialog reads as "any file".
    if (!uploadOnly(batch)) {
        const PipelineConfig& config = batch.state().config;
        for (const QString& e : allowedExtensionsFor(config.mode, config.conversionOp)) {
            const QString bare = e.startsWith(QLatin1Char('.')) ? e.mid(1) : e;
            if (!extensions.contains(bare)) extensions << bare;
        }
        // An empty list already admits any file; adding the two archive types to it would narrow
        // the dialog to just those.
        if (!extensions.isEmpty())
            for (const char* e : {"zl", "czl"})
                if (!extensions.contains(QLatin1String(e))) extensions << QLatin1String(e);
    }
    auto picking = dialogs->pickFiles(extensions);
    QStringList paths = co_await picking;
    if (!target) co_return;
    paths.removeAll(QString());
    if (paths.isEmpty()) co_return;
    QStringList seen;
    for (const QString& p : paths)
        if (!seen.contains(batchExtensionOf(p))) seen << batchExtensionOf(p);
    if (seen.size() >= 2) {
        if (dialogs->pageShown())
            dialogs->showMessage(QStringLiteral("All files must be the same format (e.g. only .csv, or only .json). "
                                               "Please select files of one type."),
                                4);
        co_return;
    }
    auto collecting = collectBatchFolderFiles(*target, dialogs, std::nullopt, paths);
    co_await collecting;
}

QCoro::Task<void> pickBatchFolder(BatchNotifier& batch, BatchInputDialogsPtr dialogs) {
    QPointer<BatchNotifier> target(&batch);
    auto picking = dialogs->pickFolder(QStringLiteral("Select folder to batch process"));
    const std::optional<QString> folder = co_await picking;
    if (!folder || !target) co_return;
    // The mode is read after the dialog closes and copied, so the worker does not touch the
    // notifier from its own thread.
    const bool anyKind = uploadOnly(*target);
    const QString dir = *folder;
    auto listing = runOnWorker([dir, anyKind] {
        QStringList paths;
        // Regular files only (links followed): a pipe, socket or device is not a data file.
        for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
            if (info.isFile() && (anyKind || recognised(info.filePath()))) paths << info.filePath();
        // Order by character code puts "10.csv" before "9.csv" and "Z.csv" before "a.csv". It
        // fixes which files survive the limits applied later.
        std::sort(paths.begin(), paths.end());  // by character codes
        return paths;
    });
    QStringList paths = co_await listing;
    if (!target || !dialogs->pageShown()) co_return;
    if (paths.isEmpty()) {
        dialogs->showMessage(anyKind ? QStringLiteral("No files found in the selected folder.")
                                    : QStringLiteral("No recognized data files found. ") + kUnsupportedTail,
                            4);
        co_return;
    }
    // After this block the list holds one type, which setFiles relies on when it fits the
    // configuration to the first path alone.
    if (!anyKind) {
        auto taking = takeOneGroup(dialogs, paths);
        const std::optional<QStringList> taken = co_await taking;
        if (!taken || !target) co_return;
        paths = *taken;
    }
    auto collecting = collectBatchFolderFiles(*target, dialogs, dir, paths);
    co_await collecting;
}

QCoro::Task<void> addDroppedBatchFiles(BatchNotifier& batch, BatchInputDialogsPtr dialogs, QStringList paths) {
    QPointer<BatchNotifier> target(&batch);
    // Read before the first wait, while the reference is still good.
    const bool anyKind = uploadOnly(batch);
    // Dropped folders stay paths like files; pipes, sockets and devices go.
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [anyKind](const QString& p) { return isSpecialFile(p) || (!anyKind && !recognised(p)); }),
                paths.end());
    if (paths.isEmpty()) {
        if (dialogs->pageShown())
            dialogs->showMessage(anyKind ? QStringLiteral("No files in the dropped items.")
                                        : QStringLiteral("No recognized data files in the dropped items. ") + kUnsupportedTail,
                                4);
        co_return;
    }
    if (!anyKind) {
        auto taking = takeOneGroup(dialogs, paths);
        const std::optional<QStringList> taken = co_await taking;
        if (!taken || !target || !dialogs->pageShown()) co_return;
        paths = *taken;
    }
    auto collecting = collectBatchFolderFiles(*target, dialogs, std::nullopt, paths);
    co_await collecting;
}

QCoro::Task<void> collectBatchFolderFiles(BatchNotifier& batch, BatchInputDialogsPtr dialogs,
                                          std::optional<QString> sourceFolder, QStringList paths) {
    QPointer<BatchNotifier> target(&batch);
    // The count before the cut goes into the message: 620 files give "620 files found" and the
    // first 500 go on.
    const qsizetype found = paths.size();
    if (found > maxBatchFiles) {
        paths = paths.mid(0, maxBatchFiles);
        if (dialogs->pageShown())
            dialogs->showMessage(QString::number(found) + QStringLiteral(" files found — capped at ") +
                                    QString::number(maxBatchFiles) + QStringLiteral(". Files processed in alphabetical order."),
                                5);
    }
    // Sizes are read after the cut, so sizes[i] belongs to paths[i] in the loop below.
    auto sizing = fileSizesOf(paths);
    const std::vector<qint64> sizes = co_await sizing;
    if (!target) co_return;
    QStringList kept;
    qint64 total = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Stops at the first file that would pass the limit and does not look for smaller ones
        // after it. With 50 GiB allowed, sizes of 30, 15, 10 and 1 GiB keep the first two (45
        // GiB); the 10 would make 55, so the 1 is left out too.
        if (total + sizes[size_t(i)] > maxBatchTotalBytes) break;
        total += sizes[size_t(i)];
        kept << paths[i];
    }
    // With a non-empty list this means the first file alone is over the limit.
    if (kept.isEmpty()) {
        if (dialogs->pageShown()) dialogs->showMessage(QStringLiteral("No files could be loaded within size limits."), 4);
        co_return;
    }
    if (kept.size() < paths.size() && dialogs->pageShown())
        dialogs->showMessage(QStringLiteral("Folder exceeds the 50 GB total limit — processing the first ") +
                                QString::number(kept.size()) + QStringLiteral(" files only."),
                            5);
    auto setting = batch.setFiles(kept, sourceFolder, total);
    co_await setting;
}

}  // namespace fenwa
