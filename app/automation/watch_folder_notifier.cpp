#include "automation/watch_folder_notifier.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "automation/batch_state.h"
#include "automation/uploader_source.h"
#include "cloud/cloud_uploader.h"
#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/native_bridge.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/time.h"
#include "core/units.h"
#include "core/worker.h"
#include "model/activity_log_notifier.h"
#include "model/pipeline_kinds.h"
#include "model/workflows_notifier.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace fenwa {

namespace {

const QString kCannotWatch = QStringLiteral("Cannot watch directory — check it exists: ");

std::optional<SavedWorkflow> findWorkflow(const std::vector<SavedWorkflow>& workflows, const QString& id) {
    for (const SavedWorkflow& w : workflows)
        if (w.id == id) return w;
    return std::nullopt;
}

// rename(2) that fails with EEXIST instead of replacing the target.
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

// Copies into a file that must not exist yet, syncs it and checks its size; EEXIST when taken.
int copyExclusively(const QString& from, const QString& to) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = errno;
                break;
            }
            done += w;
        }
        if (error) break;
    }
    if (!error && ::fsync(out) != 0) error = errno;
    struct stat a {}, b {};
    if (!error && (::fstat(in, &a) != 0 || ::fstat(out, &b) != 0 || a.st_size != b.st_size)) error = error ? error : EIO;
    ::close(in);
    if (::close(out) != 0 && !error) error = errno;
    if (error) ::unlink(QFile::encodeName(to).constData());
    return error;
}

QCoro::Task<void> nothingToDo() { co_return; }

// A pass over delivered files that ends early: the folder is gone, paused or without a workflow.
struct PassEnded {};

}  // namespace

WatchFolderState WatchFolderState::copyWith(const Changes& c) const {
    WatchFolderState next = *this;
    if (c.folder) next.folder = *c.folder;
    if (c.status) next.status = *c.status;
    if (c.processedCount) next.processedCount = *c.processedCount;
    if (c.failedCount) next.failedCount = *c.failedCount;
    if (c.lastError) next.lastError = c.lastError;
    if (c.clearLastError) next.lastError.reset();
    if (c.unseenCount) next.unseenCount = *c.unseenCount;
    return next;
}

const Provider<WatchTiming> watchTimingProvider("watchTiming", [](Ref&) { return WatchTiming{}; });

QString moveToSubfolder(const QString& path, const QString& destinationDir) {
    if (!QDir().mkpath(destinationDir))
        throw FileSystemException(QStringLiteral("Cannot create directory"), destinationDir, EACCES);
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString stamp = QDateTime::currentDateTime().toString(copyTimestampFormat);
    const QDir dest(destinationDir);
    for (int n = 0;; ++n) {
        QString target;
        if (n == 0) target = dest.filePath(name);
        else if (n == 1) target = dest.filePath(base + QLatin1Char('_') + stamp + extension);
        else target = dest.filePath(base + QLatin1Char('_') + stamp + QLatin1Char('_') + QString::number(n) + extension);
        int error = renameNoReplace(path, target);
        if (error == EXDEV) {
            error = copyExclusively(path, target);
            if (error == 0) {
                if (!QFile::remove(path)) appLog(QStringLiteral("WatchFolder"), QStringLiteral("Copied but could not remove ") + path);
                return target;
            }
        }
        if (error == 0) return target;
        if (error != EEXIST) throwFileSystemError(QStringLiteral("Cannot move file"), path, error);
    }
}

std::optional<ActivityRecord> watchRunRecord(const std::optional<QString>& cloudNote, const PipelineConfig& config,
                                             int failed, const WatchFolder& folder, int processed, qint64 totalBytes) {
    if (processed == 0 && failed == 0) return std::nullopt;
    const BatchPipelineMode mode = config.mode;
    ActivityRecord r;
    r.id = newActivityId();
    r.timestamp = nowMicros();
    r.operation = QStringLiteral("batch");
    r.inputPath = folder.watchPath;
    r.inputFormat = QStringLiteral("mixed");
    r.inputSizeMb = r.outputSizeMb = toMb(totalBytes);
    r.outputFile = QString::number(processed) + (processed == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    if (modeCompresses(mode)) r.outputFormat = QStringLiteral("zl");
    else if (modeConverts(mode)) r.outputFormat = targetFormatOf(config.conversionOp);
    else r.outputFormat = QStringLiteral("mixed");
    r.ratio = 1.0;
    r.durationS = 0.0;
    QStringList steps;
    if (modeConverts(mode)) steps << QStringLiteral("convert");
    if (modeCompresses(mode)) steps << QStringLiteral("compress");
    if (modeDecompresses(mode)) steps << QStringLiteral("decompress");
    if (modeUploads(mode)) steps << QStringLiteral("cloud");
    if (cloudNote) steps << *cloudNote;
    if (steps.size() >= 2) r.pipelineSteps = steps;
    r.isBatch = true;
    r.source = QStringLiteral("watch");
    r.watchFolderId = folder.id;
    r.watchFolderName = folder.name;
    return r;
}

WatchFolderNotifier::WatchFolderNotifier() { saves_.setMaxThreadCount(1); }

WatchFolderNotifier::~WatchFolderNotifier() {
    workflowsChanged_.cancel();
    watchers_.clear();  // stops every watcher
    saves_.waitForDone();
}

std::optional<WatchFolderState> WatchFolderNotifier::stateOf(const QString& folderId) const {
    for (const WatchFolderState& s : states())
        if (s.folder.id == folderId) return s;
    return std::nullopt;
}

void WatchFolderNotifier::publishStates(States next) {
    qint64 unseen = 0;
    for (const WatchFolderState& s : next) unseen += s.unseenCount;
    setData(std::move(next));
    container().notifier(watchUnseenTotalProvider).set(int(unseen));
}

QCoro::Task<std::vector<SavedWorkflow>> WatchFolderNotifier::workflows() {
    auto& list = container().notifier(workflowsProvider);
    auto loading = list.firstLoad();
    co_await loading;
    co_return container().read(workflowsProvider);
}

QCoro::Task<void> WatchFolderNotifier::save() {
    std::vector<WatchFolder> folders = currentFolders();
    WatchFolderRepositoryPtr repository = container().read(watchFolderRepositoryProvider);
    auto saving = runOnWorker(saves_, [repository, folders] { repository->saveAll(folders); });
    co_await saving;
}

QCoro::Task<std::vector<WatchFolderState>> WatchFolderNotifier::buildAsync() {
    QPointer<WatchFolderNotifier> self(this);
    WatchFolderRepositoryPtr repository = container().read(watchFolderRepositoryProvider);
    auto loading = runOnWorker(saves_, [repository] { return repository->loadAll(); });
    const std::vector<WatchFolder> folders = co_await loading;
    if (!self) co_return {};
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!self) co_return {};
    States list;
    bool runnable = false;
    for (const WatchFolder& f : folders) {
        WatchFolderState s;
        s.folder = f;
        if (findWorkflow(saved, f.workflowId)) {
            s.status = WatchFolderStatus::idle;
        } else {
            s.status = WatchFolderStatus::error;
            s.lastError = QString::fromUtf8(kWorkflowDeletedMessage);
        }
        runnable = runnable || isFolderRunnable(f, saved);
        list.push_back(std::move(s));
    }
    workflowsChanged_ = container().listen(
        workflowsProvider, [this](const std::vector<SavedWorkflow>& previous, const std::vector<SavedWorkflow>& next) {
            detachDeletedWorkflowFolders(*this, &previous, next);
        });
    if (runnable)
        QTimer::singleShot(0, this, [this] {
            auto starting = startWatchers();
            (void)starting;
        });
    co_return list;
}

QCoro::Task<void> WatchFolderNotifier::startWatchers() {
    QPointer<WatchFolderNotifier> self(this);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!self) co_return;
    for (const WatchFolderState& s : states()) {
        if (!s.folder.isEnabled || s.status == WatchFolderStatus::error) continue;
        bool active = false;
        try {
            auto creating = createFolderWatcher(s.folder, saved);
            active = co_await creating;
        } catch (...) {
            if (!self) co_return;
            setStatus(s.folder.id, WatchFolderStatus::error,
                      QStringLiteral("Failed to start watcher: ") + errorText(std::current_exception()));
            continue;
        }
        if (!self) co_return;
        if (active) setStatus(s.folder.id, WatchFolderStatus::watching, std::nullopt);
        else setStatus(s.folder.id, WatchFolderStatus::error, kCannotWatch + s.folder.watchPath);
    }
}

QCoro::Task<bool> WatchFolderNotifier::createFolderWatcher(WatchFolder folder, std::vector<SavedWorkflow> saved) {
    const std::optional<SavedWorkflow> workflow = findWorkflow(saved, folder.workflowId);
    if (!workflow) throw Exception(QString::fromUtf8(kWorkflowDeletedMessage));
    const QStringList extensions = allowedExtensionsFor(workflow->config.mode, workflow->config.conversionOp);
    std::optional<QSet<QString>> allowed;
    if (!extensions.isEmpty()) allowed = QSet<QString>(extensions.begin(), extensions.end());
    const WatchTiming timing = container().read(watchTimingProvider);
    const int debounce = std::clamp(folder.debounceSecs, minDebounceSecs, maxDebounceSecs);
    const QString id = folder.id;
    QPointer<WatchFolderNotifier> self(this);
    auto watcher = std::make_unique<FolderWatcher>(
        folder.watchPath, timing.debounceSecond * debounce, allowed,
        [self, id](QStringList paths) -> QCoro::Task<void> {
            if (!self) return nothingToDo();
            return self->processArrivedFiles(id, paths);
        },
        [self, id](std::exception_ptr error) {
            if (self) self->setStatus(id, WatchFolderStatus::error, errorText(error));
        });
    FolderWatcher* raw = watcher.get();
    watchers_[id] = std::move(watcher);
    auto starting = raw->start();
    co_await starting;
    if (!self) co_return false;
    auto it = watchers_.find(id);
    co_return it != watchers_.end() && it->second.get() == raw && raw->active();
}

QCoro::Task<void> WatchFolderNotifier::add(WatchFolder folder) {
    QPointer<WatchFolderNotifier> self(this);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!self) co_return;
    auto creating = createFolderWatcher(folder, saved);
    const bool active = co_await creating;
    if (!self) co_return;
    WatchFolderState s;
    s.folder = folder;
    if (active) {
        s.status = WatchFolderStatus::watching;
    } else {
        s.status = WatchFolderStatus::error;
        s.lastError = kCannotWatch + folder.watchPath;
    }
    States next = states();
    next.push_back(std::move(s));
    publishStates(std::move(next));
    auto saving = save();
    co_await saving;
}

QCoro::Task<void> WatchFolderNotifier::update(WatchFolder folder) {
    QPointer<WatchFolderNotifier> self(this);
    stopWatcher(folder.id);
    forgetPending(folder.id);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!self) co_return;
    const bool exists = findWorkflow(saved, folder.workflowId).has_value();
    States next = states();
    for (WatchFolderState& s : next) {
        if (s.folder.id != folder.id) continue;
        if (!exists)
            s = s.copyWith({.folder = folder, .status = WatchFolderStatus::error,
                            .lastError = QString::fromUtf8(kWorkflowDeletedMessage)});
        else
            s = s.copyWith({.folder = folder,
                            .status = folder.isEnabled ? WatchFolderStatus::watching : WatchFolderStatus::idle,
                            .clearLastError = true});
    }
    publishStates(std::move(next));
    auto saving = save();
    co_await saving;
    if (!self || !exists || !folder.isEnabled) co_return;
    try {
        auto creating = createFolderWatcher(folder, saved);
        co_await creating;
    } catch (...) {
        if (self)
            setStatus(folder.id, WatchFolderStatus::error,
                      QStringLiteral("Failed to start watcher: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> WatchFolderNotifier::remove(QString folderId) {
    stopWatcher(folderId);
    States next = states();
    next.erase(std::remove_if(next.begin(), next.end(), [&](const WatchFolderState& s) { return s.folder.id == folderId; }),
               next.end());
    publishStates(std::move(next));
    auto saving = save();
    co_await saving;
}

QCoro::Task<void> WatchFolderNotifier::pause(QString folderId) {
    stopWatcher(folderId);
    setStatus(folderId, WatchFolderStatus::paused, std::nullopt);
    auto updating = updateFolder(folderId, [](const WatchFolder& f) { return disable(f); });
    co_await updating;
}

QCoro::Task<void> WatchFolderNotifier::resume(QString folderId) {
    QPointer<WatchFolderNotifier> self(this);
    const std::optional<WatchFolderState> current = stateOf(folderId);
    if (!current) co_return;
    const WatchFolder enabled = enable(current->folder);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!self) co_return;
    if (!findWorkflow(saved, enabled.workflowId)) {
        setStatus(folderId, WatchFolderStatus::error, QString::fromUtf8(kWorkflowDeletedMessage));
        auto updating = updateFolder(folderId, [](const WatchFolder& f) { return disable(f); });
        co_await updating;
        co_return;
    }
    stopWatcher(folderId);
    auto creating = createFolderWatcher(enabled, saved);
    const bool active = co_await creating;
    if (!self) co_return;
    if (active) setStatus(folderId, WatchFolderStatus::watching, std::nullopt);
    else setStatus(folderId, WatchFolderStatus::error, kCannotWatch + enabled.watchPath);
    auto updating = updateFolder(folderId, [](const WatchFolder& f) { return enable(f); });
    co_await updating;
}

void WatchFolderNotifier::setStatus(const QString& folderId, WatchFolderStatus status, std::optional<QString> message) {
    if (!state().hasValue()) return;
    States next = states();
    for (WatchFolderState& s : next)
        if (s.folder.id == folderId) s = s.copyWith({.status = status, .lastError = message, .clearLastError = !message});
    publishStates(std::move(next));
}

void WatchFolderNotifier::clearUnseen() {
    if (!state().hasValue()) return;
    States next = states();
    for (WatchFolderState& s : next) s.unseenCount = 0;
    publishStates(std::move(next));
}

QCoro::Task<void> WatchFolderNotifier::updateFolder(QString folderId, std::function<WatchFolder(const WatchFolder&)> change) {
    States next = states();
    for (WatchFolderState& s : next)
        if (s.folder.id == folderId) s.folder = change(s.folder);
    publishStates(std::move(next));
    auto saving = save();
    co_await saving;
}

int WatchFolderNotifier::activeCount() const {
    int n = 0;
    for (const WatchFolderState& s : states())
        if (s.status == WatchFolderStatus::watching || s.status == WatchFolderStatus::processing) ++n;
    return n;
}

std::vector<WatchFolder> WatchFolderNotifier::currentFolders() const {
    std::vector<WatchFolder> folders;
    for (const WatchFolderState& s : states()) folders.push_back(s.folder);
    return folders;
}

std::vector<QString> WatchFolderNotifier::runningWatcherIds() const {
    std::vector<QString> ids;
    for (const auto& [id, watcher] : watchers_) ids.push_back(id);
    return ids;
}

void WatchFolderNotifier::stopWatcher(const QString& folderId) {
    watchers_.erase(folderId);  // closing the notification stream stops it at once
}

void WatchFolderNotifier::forgetPending(const QString& folderId) {
    busy_.erase(folderId);
    queued_.erase(folderId);
}

QCoro::Task<void> WatchFolderNotifier::processArrivedFiles(QString folderId, QStringList paths) {
    if (busy_[folderId]) {
        queued_[folderId] << paths;
        co_return;
    }
    QPointer<WatchFolderNotifier> self(this);
    while (!paths.isEmpty()) {
        busy_[folderId] = true;
        bool goOn = false;
        try {
            auto running = runFiles(folderId, paths);
            co_await running;
            goOn = true;
        } catch (const PassEnded&) {
            goOn = false;  // the folder is gone, paused or has no workflow
        } catch (...) {
            if (self) setStatus(folderId, WatchFolderStatus::error, errorText(std::current_exception()));
            goOn = true;  // files that arrived meanwhile still get their turn
        }
        if (!self) co_return;
        busy_.erase(folderId);
        QStringList next = queued_[folderId];
        queued_.erase(folderId);
        paths = goOn ? next : QStringList();
    }
}

// One pass over delivered files; throws PassEnded when it ends early.
QCoro::Task<void> WatchFolderNotifier::runFiles(QString folderId, QStringList paths) {
    QPointer<WatchFolderNotifier> self(this);
    std::optional<WatchFolderState> current = stateOf(folderId);
    if (!current) throw PassEnded();
    const WatchFolder folder = current->folder;
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!self) throw PassEnded();
    const std::optional<SavedWorkflow> workflow = findWorkflow(saved, folder.workflowId);
    if (!workflow) {
        setStatus(folderId, WatchFolderStatus::error, QString::fromUtf8(kWorkflowDeletedMessage));
        throw PassEnded();
    }
    if (current->status == WatchFolderStatus::paused) throw PassEnded();
    setStatus(folderId, WatchFolderStatus::processing, std::nullopt);

    const PipelineConfig config = workflow->config;
    const BatchPipelineMode mode = config.mode;
    const QString library = readNativeLibraryPath(container());
    std::unique_ptr<CompressionService> frames;
    std::unique_ptr<ChunkedArchiveService> chunked;
    if (modeCompresses(mode) || modeDecompresses(mode)) {
        frames = std::make_unique<CompressionService>(library);
        chunked = std::make_unique<ChunkedArchiveService>(library);
    }
    std::shared_ptr<CloudUploader> uploader;
    std::optional<QString> cloudNote;
    if (modeUploads(mode)) {
        try {
            if (!config.cloudProviderType) throw Exception(QStringLiteral("No cloud provider selected"));
            auto making = uploaderForBatch(container(), *config.cloudProviderType, config.cloudProfileId);
            uploader = co_await making;
        } catch (...) {
            cloudNote = QStringLiteral("Cloud upload unavailable: ") + errorText(std::current_exception());
        }
        if (!self) throw PassEnded();
    }
    WorkflowJob job;
    job.config = config;
    job.compressor = frames.get();
    job.chunked = chunked.get();
    job.uploader = uploader;
    job.outputDir = folder.outputPath;
    const std::chrono::milliseconds retryBase = container().read(watchTimingProvider).retryBase;

    int processed = 0;
    int failed = 0;
    qint64 totalBytes = 0;
    for (const QString& path : paths) {
        // A pause, an edit or a removal ends the pass; the rest stays in the folder.
        const std::optional<WatchFolderState> now = stateOf(folderId);
        if (!now || now->status == WatchFolderStatus::paused || now->folder.watchPath != folder.watchPath) break;
        const qint64 size = std::max<qint64>(QFileInfo(path).size(), 0);
        bool ok = false;
        if (!cloudNote) {  // an upload that cannot happen fails the file
            auto attempting = runWorkflowWithRetries(path, folder.maxRetries, job, retryBase);
            ok = co_await attempting;
            if (!self) throw PassEnded();
        }
        const QString destination = QDir(folder.watchPath).filePath(ok ? kWatchProcessedFolder : kWatchFailedFolder);
        auto moving = runOnWorker([path, destination] { return moveToSubfolder(path, destination); });
        try {
            co_await moving;
        } catch (...) {
            appLog(QStringLiteral("WatchFolder"), QStringLiteral("Move failed: ") + errorText(std::current_exception()));
        }
        if (!self) throw PassEnded();
        if (ok) {
            totalBytes += size;
            ++processed;
        } else {
            ++failed;
        }
    }
    if (uploader) {
        try {
            auto disposing = uploader->dispose();
            co_await disposing;
        } catch (...) {
        }
    }
    if (!self) throw PassEnded();
    if (std::optional<ActivityRecord> record = watchRunRecord(cloudNote, config, failed, folder, processed, totalBytes)) {
        try {
            auto adding = container().notifier(activityLogProvider).add(std::move(*record));
            co_await adding;
        } catch (...) {
            appLog(QStringLiteral("WatchFolder"), QStringLiteral("Recording the run failed: ") + errorText(std::current_exception()));
        }
        if (!self) throw PassEnded();
    }
    const qint64 ranAt = nowMicros();
    auto updating = updateFolder(folderId, [ranAt](const WatchFolder& f) { return f.copyWith({.lastRunAt = ranAt}); });
    co_await updating;
    if (!self) throw PassEnded();
    States next = states();
    for (WatchFolderState& s : next) {
        if (s.folder.id != folderId) continue;
        // The folder's current state decides: a folder paused meanwhile stays paused.
        const WatchFolderStatus status =
            s.status == WatchFolderStatus::processing ? WatchFolderStatus::watching : s.status;
        s = s.copyWith({.status = status,
                        .processedCount = s.processedCount + processed,
                        .failedCount = s.failedCount + failed,
                        .lastError = cloudNote,
                        .unseenCount = s.unseenCount + processed + failed,
                        .clearLastError = !cloudNote && status != WatchFolderStatus::error});
    }
    publishStates(std::move(next));
    container().notifier(lastWatchRunProvider).set(WatchRunSummary{folder.name, processed, failed});
}

}  // namespace fenwa
