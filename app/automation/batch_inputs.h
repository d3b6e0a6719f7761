#pragma once

// The three ways into a batch (pick files, pick a folder, drop items), each ending in
// collectBatchFolderFiles with the batch's count and size limits. The page supplies its dialogs
// and message bar through BatchInputDialogs; a flow shares them while it waits for a dialog or a
// worker, so they outlive the page, and the flow stops when pageShown() says the page is gone.
// Pipes, sockets and devices never enter a batch: their open can wait forever.

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fenwa {

class BatchNotifier;

class BatchInputDialogs {
public:
    virtual ~BatchInputDialogs() = default;
    // Several files; extensions without dots, empty for any file. Empty list when cancelled.
    virtual QCoro::Task<QStringList> pickFiles(QStringList extensions) = 0;
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title) = 0;
    // "Multiple file types found": the chosen extension, or none.
    virtual QCoro::Task<std::optional<QString>> chooseFileType(std::vector<std::pair<QString, QStringList>> groups) = 0;
    virtual void showMessage(QString text, int seconds) = 0;
    // Whether the batch page is still shown.
    virtual bool pageShown() const = 0;
};

// The 35 extensions a batch takes (with the dot, lower case).
const QStringList& recognisedBatchExtensions();
// "." and the lower-cased text after the last "." of the whole path; empty without a dot.
QString batchExtensionOf(const QString& path);
// Groups in order of first appearance, ".jsonl" counted as ".ndjson".
std::vector<std::pair<QString, QStringList>> groupByExtension(const QStringList& paths);
// The label of a type in the choice dialog: "CSV", "OpenZL (chunked)", or the extension itself.
QString batchTypeLabel(const QString& extension);

using BatchInputDialogsPtr = std::shared_ptr<BatchInputDialogs>;

QCoro::Task<void> pickBatchFiles(BatchNotifier& batch, BatchInputDialogsPtr dialogs);
QCoro::Task<void> pickBatchFolder(BatchNotifier& batch, BatchInputDialogsPtr dialogs);
QCoro::Task<void> addDroppedBatchFiles(BatchNotifier& batch, BatchInputDialogsPtr dialogs, QStringList paths);
QCoro::Task<std::optional<QString>> chooseBatchFileType(BatchInputDialogsPtr dialogs,
                                                        std::vector<std::pair<QString, QStringList>> groups);
// At most 500 paths and 50 GiB (a failed size read counts 0), then setFiles.
QCoro::Task<void> collectBatchFolderFiles(BatchNotifier& batch, BatchInputDialogsPtr dialogs,
                                          std::optional<QString> sourceFolder, QStringList paths);

}  // namespace fenwa
