#include "automation/watch_folder_notifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "automation/batch_state.h"
#include "automation/uploader_source.h"
#include "automation/watch_file_moves.h"
#include "cloud/cloud_uploader.h"
#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/native_bridge.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/later_turn.h"
#include "core/pending_writes.h"
#include "core/time.h"
#include "core/units.h"
#include "core/worker.h"
#include "model/activity_log_notifier.h"
#include "model/pipeline_kinds.h"
#include "model/workflows_notifier.h"

namespace fenwa {

namespace {

const QString kCannotWatch = QStringLiteral("Cannot watch directory — check it exists: ");

std::optional<SavedWorkflow> findWorkflow(const std::vector<SavedWorkflow>& workflows, const QString& id) {
    for (const SavedWorkflow& w : workflows)
        if (w.id == id) return w;
    return std::nullopt;
}

// Why the folder's workflow cannot be run, when it exists and cannot.
std::optional<QString> workflowRefusal(const std::vector<SavedWorkflow>& workflows, const QString& id) {
    const std::optional<SavedWorkflow> workflow = findWorkflow(workflows, id);
    return workflow ? runnerRefusal(workflow->config) : std::nullopt;
}

QCoro::Task<void> nothingToDo() { co_return; }

// A pass over delivered files that ends early: the folder is gone, paused or without a workflow.
struct PassEnded {};

}  // namespace

const Provider<WatchTiming> watchTimingProvider("watchTiming", [](Ref&) { return WatchTiming{}; });

std::optional<ActivityRecord> watchRunRecord(const std::optional<QString>& cloudNote, const PipelineConfig& config,
                                             int failed, const WatchFolder& folder, int processed, qint64 totalBytes,
                                             const std::optional<QString>& failureNote) {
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
    // The steps are stored joined by commas.
    if (failureNote) steps << QString(*failureNote).replace(QLatin1Char(','), QLatin1Char(';'));
    if (steps.size() >= 2) r.pipelineSteps = steps;
    r.isBatch = true;
    r.source = QStringLiteral("watch");
    r.watchFolderId = folder.id;
    r.watchFolderName = folder.name;
    return r;
}

namespace {

// A directory as compared between folders: its real path when it exists, else its clean absolute one.
QString directoryKey(const QString& dir) {
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

std::optional<WatchFolder> folderWatching(const QString& dir, const std::vector<WatchFolder>& stored,
                                          const QString& exceptId) {
    const QString key = directoryKey(dir);
    for (const WatchFolder& f : stored)
        if (f.id != exceptId && directoryKey(f.watchPath) == key) return f;
    return std::nullopt;
}

std::optional<QString> watchFolderRefusal(const WatchFolder& folder, const std::vector<WatchFolder>& stored) {
    if (!QDir::isAbsolutePath(folder.watchPath)) return QStringLiteral("The watch directory must be a full path.");
    if (!QDir::isAbsolutePath(folder.outputPath)) return QStringLiteral("The output directory must be a full path.");
    if (const std::optional<WatchFolder> other = folderWatching(folder.watchPath, stored, folder.id))
        return QStringLiteral("\u201C") + other->name +
               QStringLiteral("\u201D already watches this directory; two watch folders on one directory would take "
                              "each other's files.");
    return std::nullopt;
}

WatchFolderNotifier::WatchFolderNotifier() : saves_(serialPool("fenwa watch folders")) {}

WatchFolderNotifier::~WatchFolderNotifier() {
    disposed_.cancel();  // a conversion under way stops at its next block
    workflowsChanged_.cancel();
    // What the watchers took in and have not handed over waits for the next start.
    for (const auto& [id, watcher] : watchers_) noteAccepted(id, watcher->pendingPaths());
    if (!pendingFile_.isEmpty()) persistAccepted();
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

QString WatchFolderNotifier::missingWorkflowText() {
    if (const std::optional<UnreadableStore>& unreadable = container().notifier(workflowsProvider).unreadable())
        return QStringLiteral("The saved workflows could not be read (kept as ") +
               (unreadable->keptAs.isEmpty() ? unreadable->path : unreadable->keptAs) +
               QStringLiteral(") — re-assign a workflow to resume");
    return QString::fromUtf8(kWorkflowDeletedMessage);
}

QString unreadableWatchFoldersSentence(const UnreadableStore& store) {
    return unreadableStoreSentence(QStringLiteral("watch folders"), store);
}

QCoro::Task<std::vector<SavedWorkflow>> WatchFolderNotifier::workflows() {
    auto& list = container().notifier(workflowsProvider);
    auto loading = list.firstLoad();
    if (!co_await loading) throw storeGoneError();
    co_return container().read(workflowsProvider);
}

WatchFolderNotifier::States WatchFolderNotifier::rowsOfStored() const {
    const States now = states();
    States next;
    for (const WatchFolder& f : stored_) {
        WatchFolderState row;
        for (const WatchFolderState& s : now)
            if (s.folder.id == f.id) row = s;
        row.folder = f;
        next.push_back(std::move(row));
    }
    return next;
}

QCoro::Task<void> WatchFolderNotifier::store(FolderChange change) {
    const RunGuard run = runs_.join(this);
    auto loading = ready();
    co_await loading;
    if (!run) co_return;
    auto taking = storeTurns_.take();
    const TurnChain::Turn turn = co_await taking;
    if (!run) co_return;
    const std::vector<WatchFolder> next = change(stored_);
    WatchFolderRepositoryPtr repository = container().read(watchFolderRepositoryProvider);
    auto saving = runOnWorker(saves_, [repository, next] { repository->saveAll(next); });
    co_await saving;  // a failure leaves the stored list and the rows as they were
    if (!run) co_return;
    stored_ = next;
    publishStates(rowsOfStored());
}

void WatchFolderNotifier::noteAccepted(const QString& folderId, const QStringList& paths) {
    if (paths.isEmpty()) return;
    QStringList& list = accepted_[folderId];
    for (const QString& p : paths)
        if (!list.contains(p)) list << p;
}

void WatchFolderNotifier::noteDone(const QString& folderId, const QString& path) {
    auto it = accepted_.find(folderId);
    if (it == accepted_.end()) return;
    it->second.removeAll(path);
    if (it->second.isEmpty()) accepted_.erase(it);
}

void WatchFolderNotifier::dropAccepted(const QString& folderId) { accepted_.erase(folderId); }

void WatchFolderNotifier::persistAccepted() {
    if (pendingFile_.isEmpty()) return;
    const QString file = pendingFile_;
    const PendingByFolder snapshot = accepted_;
    // Its own failure is only logged: the files stay in the folder either way.
    QFuture<void> writing = startOnWorker(saves_, [file, snapshot] {
        try {
            saveWatchPending(file, snapshot);
        } catch (...) {
            appLog(QStringLiteral("WatchFolder"),
                   QStringLiteral("Keeping the unfinished files failed: ") + errorText(std::current_exception()));
        }
    });
    PendingWrites::track(writing);
}

void WatchFolderNotifier::offerAccepted(const QString& folderId) {
    auto watcher = watchers_.find(folderId);
    auto files = accepted_.find(folderId);
    if (watcher == watchers_.end() || files == accepted_.end()) return;
    watcher->second->offer(files->second);
}

QCoro::Task<FolderPresence> WatchFolderNotifier::folderPresence(QString path) {
    auto looking = runOnWorker([path] {
        const QFileInfo info(path);
        if (info.isDir()) return FolderPresence::folder;
        return info.exists() || info.isSymLink() ? FolderPresence::notAFolder : FolderPresence::missing;
    });
    co_return co_await looking;
}

QCoro::Task<std::vector<WatchFolderState>> WatchFolderNotifier::buildAsync() {
    const RunGuard run = runs_.join(this);
    WatchFolderRepositoryPtr repository = container().read(watchFolderRepositoryProvider);
    const QString pendingFile = watchPendingFileBeside(repository->filePath());
    auto loading = runOnWorker(saves_, [repository, pendingFile] {
        return std::make_pair(repository->load(), loadWatchPending(pendingFile));
    });
    const auto [read, pending] = co_await loading;
    if (!run) co_return {};
    const std::vector<WatchFolder>& folders = read.value;
    unreadable_ = read.unreadable;
    stored_ = folders;
    pendingFile_ = pendingFile;
    for (const auto& [id, paths] : pending)
        for (const WatchFolder& f : folders)
            if (f.id == id) accepted_[id] = paths;
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!run) co_return {};
    States list;
    bool runnable = false;
    for (const WatchFolder& f : folders) {
        WatchFolderState s;
        s.folder = f;
        if (findWorkflow(saved, f.workflowId)) {
            s.status = WatchFolderStatus::idle;
        } else {
            s.status = WatchFolderStatus::error;
            s.lastError = missingWorkflowText();
        }
        runnable = runnable || isFolderRunnable(f, saved);
        list.push_back(std::move(s));
    }
    workflowsChanged_ = container().listen(
        workflowsProvider, [this](const std::vector<SavedWorkflow>& previous, const std::vector<SavedWorkflow>& next) {
            detachDeletedWorkflowFolders(*this, &previous, next);
        });
    if (runnable)
        inLaterTurn(this, [this] {
            auto starting = startWatchers();
            (void)starting;  // reports every failure on the folder's row
        });
    co_return list;
}

QCoro::Task<void> WatchFolderNotifier::startWatchers() {
    const RunGuard run = runs_.join(this);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!run) co_return;
    for (const WatchFolderState& s : states()) {
        if (!s.folder.isEnabled || s.status == WatchFolderStatus::error) continue;
        if (const std::optional<QString> refusal = workflowRefusal(saved, s.folder.workflowId)) {
            setStatus(s.folder.id, WatchFolderStatus::error, refusal);
            continue;
        }
        bool active = false;
        try {
            auto creating = createFolderWatcher(s.folder, saved);
            active = co_await creating;
        } catch (...) {
            if (!run) co_return;
            setStatus(s.folder.id, WatchFolderStatus::error,
                      QStringLiteral("Failed to start watcher: ") + errorText(std::current_exception()));
            continue;
        }
        if (!run) co_return;
        if (active) {
            setStatus(s.folder.id, WatchFolderStatus::watching, std::nullopt);
            offerAccepted(s.folder.id);
        } else {
            setStatus(s.folder.id, WatchFolderStatus::error, kCannotWatch + s.folder.watchPath);
        }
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
    const RunGuard run = runs_.join(this);
    auto watcher = std::make_unique<FolderWatcher>(
        folder.watchPath, timing.debounceSecond * debounce, allowed,
        [this, alive = run.check(), id](QStringList paths) -> QCoro::Task<void> {
            if (!alive) return nothingToDo();
            return processArrivedFiles(id, paths);
        },
        [this, alive = run.check(), id](std::exception_ptr error) {
            if (alive) setStatus(id, WatchFolderStatus::error, errorText(error));
        });
    FolderWatcher* raw = watcher.get();
    stopWatcher(id);
    watchers_[id] = std::move(watcher);
    auto starting = raw->start();
    co_await starting;
    if (!run) co_return false;
    auto it = watchers_.find(id);
    co_return it != watchers_.end() && it->second.get() == raw && raw->active();
}

QCoro::Task<void> WatchFolderNotifier::add(WatchFolder folder) {
    const RunGuard run = runs_.join(this);
    auto loading = ready();
    co_await loading;
    if (!run) co_return;
    if (const std::optional<QString> refusal = watchFolderRefusal(folder, stored_)) throw Exception(*refusal);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!run) co_return;
    if (!findWorkflow(saved, folder.workflowId)) throw Exception(QString::fromUtf8(kWorkflowDeletedMessage));
    if (const std::optional<QString> refusal = workflowRefusal(saved, folder.workflowId)) throw Exception(*refusal);
    auto storing = store([folder](const std::vector<WatchFolder>& list) {
        // A folder added meanwhile on the same directory wins; this one is refused.
        if (const std::optional<QString> refusal = watchFolderRefusal(folder, list)) throw Exception(*refusal);
        std::vector<WatchFolder> next = list;
        next.push_back(folder);
        return next;
    });
    co_await storing;
    if (!run) co_return;
    bool active = false;
    try {
        auto creating = createFolderWatcher(folder, saved);
        active = co_await creating;
    } catch (...) {
        if (run)
            setStatus(folder.id, WatchFolderStatus::error,
                      QStringLiteral("Failed to start watcher: ") + errorText(std::current_exception()));
        co_return;
    }
    if (!run) co_return;
    if (active) setStatus(folder.id, WatchFolderStatus::watching, std::nullopt);
    else setStatus(folder.id, WatchFolderStatus::error, kCannotWatch + folder.watchPath);
}

QCoro::Task<void> WatchFolderNotifier::update(WatchFolder folder) {
    const RunGuard run = runs_.join(this);
    auto loading = ready();
    co_await loading;
    if (!run) co_return;
    if (const std::optional<QString> refusal = watchFolderRefusal(folder, stored_)) throw Exception(*refusal);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!run) co_return;
    const std::optional<WatchFolderState> before = stateOf(folder.id);
    if (!before) co_return;
    const bool exists = findWorkflow(saved, folder.workflowId).has_value();
    auto storing = store([folder](const std::vector<WatchFolder>& list) {
        if (const std::optional<QString> refusal = watchFolderRefusal(folder, list)) throw Exception(*refusal);
        std::vector<WatchFolder> next = list;
        for (WatchFolder& f : next)
            if (f.id == folder.id) f = folder;
        return next;
    });
    co_await storing;
    if (!run) co_return;
    stopWatcher(folder.id);
    forgetPending(folder.id);
    // Unfinished files of another directory are no business of the edited folder.
    if (before->folder.watchPath != folder.watchPath) dropAccepted(folder.id);
    persistAccepted();
    if (!exists) {
        setStatus(folder.id, WatchFolderStatus::error, missingWorkflowText());
        co_return;
    }
    if (const std::optional<QString> refusal = workflowRefusal(saved, folder.workflowId)) {
        setStatus(folder.id, WatchFolderStatus::error, refusal);
        co_return;
    }
    setStatus(folder.id, folder.isEnabled ? WatchFolderStatus::watching : WatchFolderStatus::idle, std::nullopt);
    if (!folder.isEnabled) co_return;
    try {
        auto creating = createFolderWatcher(folder, saved);
        co_await creating;
    } catch (...) {
        if (run)
            setStatus(folder.id, WatchFolderStatus::error,
                      QStringLiteral("Failed to start watcher: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> WatchFolderNotifier::remove(QString folderId) {
    const RunGuard run = runs_.join(this);
    auto storing = store([folderId](const std::vector<WatchFolder>& list) {
        std::vector<WatchFolder> next;
        for (const WatchFolder& f : list)
            if (f.id != folderId) next.push_back(f);
        return next;
    });
    co_await storing;
    if (!run) co_return;
    stopWatcher(folderId);
    dropAccepted(folderId);
    persistAccepted();
}

QCoro::Task<void> WatchFolderNotifier::pause(QString folderId) {
    const RunGuard run = runs_.join(this);
    // A run under way ends after its file in progress, while the pause is written.
    pausing_.insert(folderId);
    try {
        auto storing = updateFolder(folderId, [](const WatchFolder& f) { return disable(f); });
        co_await storing;
    } catch (...) {
        if (run) {
            // Not paused after all: what the run left goes back to the watcher.
            pausing_.erase(folderId);
            offerAccepted(folderId);
        }
        throw;
    }
    if (!run) co_return;
    pausing_.erase(folderId);
    stopWatcher(folderId);
    persistAccepted();
    setStatus(folderId, WatchFolderStatus::paused, std::nullopt);
}

QCoro::Task<void> WatchFolderNotifier::resume(QString folderId) {
    const RunGuard run = runs_.join(this);
    const std::optional<WatchFolderState> current = stateOf(folderId);
    if (!current) co_return;
    const WatchFolder enabled = enable(current->folder);
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!run) co_return;
    std::optional<QString> problem = workflowRefusal(saved, enabled.workflowId);
    if (!findWorkflow(saved, enabled.workflowId)) problem = missingWorkflowText();
    if (problem) {
        setStatus(folderId, WatchFolderStatus::error, problem);
        auto disabling = updateFolder(folderId, [](const WatchFolder& f) { return disable(f); });
        co_await disabling;
        co_return;
    }
    auto enabling = updateFolder(folderId, [](const WatchFolder& f) { return enable(f); });
    co_await enabling;
    if (!run) co_return;
    auto creating = createFolderWatcher(enabled, saved);
    const bool active = co_await creating;
    if (!run) co_return;
    if (active) {
        setStatus(folderId, WatchFolderStatus::watching, std::nullopt);
        offerAccepted(folderId);
    } else {
        setStatus(folderId, WatchFolderStatus::error, kCannotWatch + enabled.watchPath);
    }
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
    auto storing = store([folderId, change](const std::vector<WatchFolder>& list) {
        std::vector<WatchFolder> next = list;
        for (WatchFolder& f : next)
            if (f.id == folderId) f = change(f);
        return next;
    });
    co_await storing;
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
    auto it = watchers_.find(folderId);
    if (it == watchers_.end()) return;
    // Files it took in and had not handed over yet are taken up when the folder watches again.
    noteAccepted(folderId, it->second->pendingPaths());
    watchers_.erase(it);  // closing the notification stream stops it at once
}

void WatchFolderNotifier::forgetPending(const QString& folderId) {
    busy_.erase(folderId);
    queued_.erase(folderId);
}

QCoro::Task<void> WatchFolderNotifier::processArrivedFiles(QString folderId, QStringList paths) {
    noteAccepted(folderId, paths);
    persistAccepted();
    if (busy_[folderId]) {
        queued_[folderId] << paths;
        co_return;
    }
    const RunGuard run = runs_.join(this);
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
            if (run) setStatus(folderId, WatchFolderStatus::error, errorText(std::current_exception()));
            goOn = true;  // files that arrived meanwhile still get their turn
        }
        if (!run) co_return;
        busy_.erase(folderId);
        QStringList next = queued_[folderId];
        queued_.erase(folderId);
        paths = goOn ? next : QStringList();
    }
}

struct WatchFolderNotifier::Pass {
    WatchFolder folder;  // as it was when the pass began
    PipelineConfig config;
    std::unique_ptr<CompressionService> frames;
    std::unique_ptr<ChunkedArchiveService> chunked;
    std::optional<QString> cloudNote;  // why the uploads cannot happen: every file fails with it
    WorkflowJob job;
    std::chrono::milliseconds retryBase{0};
    int processed = 0;
    int failed = 0;
    // Files that changed while they were read (left for another quiet period) or were gone.
    qsizetype notRun = 0;
    qint64 totalBytes = 0;
    std::optional<QString> lastFailure;  // "<name>: <reason>" of the last file that failed
};

// One pass over delivered files; throws PassEnded when it ends early.
QCoro::Task<void> WatchFolderNotifier::runFiles(QString folderId, QStringList paths) {
    Pass pass;
    auto beginning = beginPass(folderId, pass);
    co_await beginning;
    for (const QString& path : paths) {
        auto passing = passFile(folderId, path, pass);
        const bool goOn = co_await passing;
        if (!goOn) break;
    }
    auto ending = endPass(folderId, paths.size(), pass);
    co_await ending;
}

QCoro::Task<void> WatchFolderNotifier::beginPass(QString folderId, Pass& pass) {
    const RunGuard run = runs_.join(this);
    std::optional<WatchFolderState> current = stateOf(folderId);
    if (!current) throw PassEnded();
    pass.folder = current->folder;
    auto listing = workflows();
    const std::vector<SavedWorkflow> saved = co_await listing;
    if (!run) throw PassEnded();
    const std::optional<SavedWorkflow> workflow = findWorkflow(saved, pass.folder.workflowId);
    if (!workflow) {
        setStatus(folderId, WatchFolderStatus::error, missingWorkflowText());
        throw PassEnded();
    }
    // The files stay where they arrived: each would fail the same way.
    if (const std::optional<QString> refusal = runnerRefusal(workflow->config)) {
        stopWatcher(folderId);
        setStatus(folderId, WatchFolderStatus::error, refusal);
        throw PassEnded();
    }
    if (current->status == WatchFolderStatus::paused || pausing_.count(folderId)) throw PassEnded();
    setStatus(folderId, WatchFolderStatus::processing, std::nullopt);

    pass.config = workflow->config;
    const BatchPipelineMode mode = pass.config.mode;
    const QString library = readNativeLibraryPath(container());
    if (modeCompresses(mode) || modeDecompresses(mode)) {
        pass.frames = std::make_unique<CompressionService>(library);
        pass.chunked = std::make_unique<ChunkedArchiveService>(library);
    }
    WorkflowJob& job = pass.job;
    if (modeUploads(mode)) {
        try {
            if (!pass.config.cloudProviderType) throw Exception(QStringLiteral("No cloud provider selected"));
            auto making = uploaderForBatch(container(), *pass.config.cloudProviderType, pass.config.cloudProfileId);
            job.uploader = co_await making;
        } catch (...) {
            pass.cloudNote = QStringLiteral("Cloud upload unavailable: ") + errorText(std::current_exception());
        }
        if (!run) throw PassEnded();
    }
    job.config = pass.config;
    job.compressor = pass.frames.get();
    job.chunked = pass.chunked.get();
    job.outputDir = pass.folder.outputPath;
    job.cancel = disposed_;
    pass.retryBase = container().read(watchTimingProvider).retryBase;
}

QCoro::Task<bool> WatchFolderNotifier::passFile(QString folderId, QString path, Pass& pass) {
    const RunGuard run = runs_.join(this);
    // A pause, an edit or a removal ends the pass; the rest stays in the folder, taken up again
    // when it watches next.
    const std::optional<WatchFolderState> now = stateOf(folderId);
    if (!now || now->status == WatchFolderStatus::paused || pausing_.count(folderId) ||
        now->folder.watchPath != pass.folder.watchPath)
        co_return false;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {  // gone, or done by an earlier pass
        noteDone(folderId, path);
        persistAccepted();
        ++pass.notRun;
        co_return true;
    }
    const qint64 size = std::max<qint64>(QFileInfo(path).size(), 0);
    WorkflowFileResult result{pass.cloudNote, false};  // an upload that cannot happen fails the file
    if (!pass.cloudNote) {
        auto attempting = runWorkflowWithRetries(path, pass.folder.maxRetries, pass.job, pass.retryBase);
        result = co_await attempting;
        if (!run) throw PassEnded();
    }
    if (result.inputChanged) {
        // Not done: it stays in the folder, accepted, until it has been quiet for another period.
        appLog(QStringLiteral("WatchFolder"), stripExceptionPrefix(*result.error));
        if (auto watcher = watchers_.find(folderId); watcher != watchers_.end()) watcher->second->offer({path});
        ++pass.notRun;
        co_return true;
    }
    const bool ok = result.ok();
    const QString destination = QDir(pass.folder.watchPath).filePath(ok ? kWatchProcessedFolder : kWatchFailedFolder);
    auto moving = runOnWorker([path, destination] { return moveToSubfolder(path, destination); });
    try {
        co_await moving;
    } catch (...) {
        appLog(QStringLiteral("WatchFolder"), QStringLiteral("Move failed: ") + errorText(std::current_exception()));
    }
    if (!run) throw PassEnded();
    noteDone(folderId, path);
    persistAccepted();
    if (ok) {
        pass.totalBytes += size;
        ++pass.processed;
    } else {
        ++pass.failed;
        pass.lastFailure = QFileInfo(path).fileName() + QStringLiteral(": ") + stripExceptionPrefix(*result.error);
    }
    co_return true;
}

QCoro::Task<void> WatchFolderNotifier::endPass(QString folderId, qsizetype fileCount, Pass& pass) {
    const RunGuard run = runs_.join(this);
    // What the card and the entry say of the files that failed; the cloud note says it for all.
    std::optional<QString> failureNote;
    if (pass.lastFailure && !pass.cloudNote)
        failureNote = pass.failed == 1 ? QStringLiteral("Failed: ") + *pass.lastFailure
                                       : QString::number(pass.failed) + QStringLiteral(" files failed; the last: ") +
                                             *pass.lastFailure;
    if (pass.job.uploader) {
        try {
            auto disposing = pass.job.uploader->dispose();
            co_await disposing;
        } catch (...) {
        }
    }
    if (!run) throw PassEnded();
    if (pass.notRun == fileCount) {
        // No file ran to its end: no run to record or tell of; a file that changed comes back when quiet.
        States next = states();
        for (WatchFolderState& s : next)
            if (s.folder.id == folderId && s.status == WatchFolderStatus::processing)
                s = s.copyWith({.status = WatchFolderStatus::watching});
        publishStates(std::move(next));
        co_return;
    }
    if (std::optional<ActivityRecord> record = watchRunRecord(pass.cloudNote, pass.config, pass.failed, pass.folder,
                                                              pass.processed, pass.totalBytes, failureNote)) {
        try {
            auto adding = container().notifier(activityLogProvider).add(std::move(*record));
            co_await adding;
        } catch (...) {
            appLog(QStringLiteral("WatchFolder"), QStringLiteral("Recording the run failed: ") + errorText(std::current_exception()));
        }
        if (!run) throw PassEnded();
    }
    const qint64 ranAt = nowMicros();
    auto updating = updateFolder(folderId, [ranAt](const WatchFolder& f) { return f.copyWith({.lastRunAt = ranAt}); });
    co_await updating;
    if (!run) throw PassEnded();
    const std::optional<QString> note = pass.cloudNote ? pass.cloudNote : failureNote;
    States next = states();
    for (WatchFolderState& s : next) {
        if (s.folder.id != folderId) continue;
        // The folder's current state decides: a folder paused meanwhile stays paused.
        const WatchFolderStatus status =
            s.status == WatchFolderStatus::processing ? WatchFolderStatus::watching : s.status;
        s = s.copyWith({.status = status,
                        .processedCount = s.processedCount + pass.processed,
                        .failedCount = s.failedCount + pass.failed,
                        .lastError = note,
                        .unseenCount = s.unseenCount + pass.processed + pass.failed,
                        .clearLastError = !note && status != WatchFolderStatus::error});
    }
    publishStates(std::move(next));
    container().notifier(lastWatchRunProvider).set(WatchRunSummary{pass.folder.name, pass.processed, pass.failed});
}

}  // namespace fenwa
