// Watch-folder reaction: from a file's close after writing to the moment the watcher hands it over,
// and to the start of its processing by a watch folder (status "processing"), each beside
// `inotifywait -m -e close_write` on the same folder in the same run.
//   bench_watch DIR [FILES] [DEBOUNCE_MS]
// The watch folder runs a compressOnly workflow with one debounce "second" of DEBOUNCE_MS; its
// files are 1 MiB and each is processed before the next is written.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "automation/folder_watcher.h"
#include "automation/watch_folder_notifier.h"
#include "compression/native_bridge.h"
#include "core/providers.h"
#include "model/workflows_notifier.h"

using namespace fenwa;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double maxOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void row(const char* name, const std::vector<double>& v) {
    std::printf("| %s | %zu | %.1f | %.1f |\n", name, v.size(), median(v), maxOf(v));
}

// One measured phase: writes FILES files one after another into `dir`, each once the previous
// one has been seen by both sides, and keeps close-to-seen times in milliseconds.
class Phase {
public:
    Phase(QString dir, int files, QElapsedTimer& clock) : dir_(std::move(dir)), files_(files), clock_(clock) {
        QObject::connect(&inotify_, &QProcess::readyReadStandardOutput, [this] {
            while (inotify_.canReadLine()) {
                inotify_.readLine();
                peerAt_ = clock_.nsecsElapsed();
            }
        });
        QObject::connect(&poll_, &QTimer::timeout, [this] { check(); });
    }
    // Ours has seen the current file; `ready` tells whether the next may be written.
    void seen() { oursAt_ = clock_.nsecsElapsed(); }
    std::function<bool()> ready = [] { return true; };
    std::function<void()> finished;

    void start() {
        inotify_.start("inotifywait", {"-q", "-m", "-e", "close_write", "--format", "%f", dir_});
        inotify_.waitForStarted();
        QTimer::singleShot(300, [this] {  // inotifywait has set up its watch
            poll_.start(5);
            writeOne();
        });
    }
    std::vector<double> ours, peer;

private:
    void check() {
        if (oursAt_ < 0 || peerAt_ < 0 || !ready()) return;
        ours.push_back((oursAt_ - closedAt_) / 1e6);
        peer.push_back((peerAt_ - closedAt_) / 1e6);
        writeOne();
    }
    void writeOne() {
        oursAt_ = peerAt_ = -1;
        if (next_ == files_) {
            poll_.stop();
            inotify_.kill();
            inotify_.waitForFinished();
            finished();
            return;
        }
        QFile f(QDir(dir_).filePath(QStringLiteral("f%1.csv").arg(next_++)));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1 << 20, 'x'));
        f.close();
        closedAt_ = clock_.nsecsElapsed();
    }

    QString dir_;
    int files_;
    QElapsedTimer& clock_;
    QProcess inotify_;
    QTimer poll_;
    int next_ = 0;
    qint64 closedAt_ = 0, oursAt_ = -1, peerAt_ = -1;
};

// A compressOnly workflow and a watch folder on `watched`; the phase starts once it watches.
QCoro::Task<void> addWatchFolder(ProviderContainer& container, QString watched, QString out, Phase& phase) {
    PipelineConfig config = defaultPipelineConfig();
    config.mode = BatchPipelineMode::compressOnly;
    const SavedWorkflow w = SavedWorkflow::create(config, QStringLiteral("bench"));
    co_await container.notifier(workflowsProvider).add(w);
    auto& folders = container.notifier(watchFoldersProvider);
    co_await folders.ready();
    co_await folders.add(WatchFolder::create(QStringLiteral("Bench"), watched, w.id, out, 1, 0));
    phase.start();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_watch DIR [FILES] [DEBOUNCE_MS]\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const int files = argc > 2 ? std::atoi(argv[2]) : 20;
    const int debounceMs = argc > 3 ? std::atoi(argv[3]) : 1000;
    for (const char* sub : {"raw", "watched", "out", "app"}) root.mkpath(QString::fromLatin1(sub));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("app"))));
    QElapsedTimer clock;
    clock.start();

    // The watcher alone.
    Phase raw(root.filePath(QStringLiteral("raw")), files, clock);
    FolderWatcher watcher(root.filePath(QStringLiteral("raw")), std::chrono::milliseconds(debounceMs), std::nullopt,
                          [&raw](QStringList) -> QCoro::Task<void> {
                              raw.seen();
                              co_return;
                          },
                          [](std::exception_ptr) { std::fprintf(stderr, "watcher error\n"); });

    // A watch folder with its workflow, as the application runs it.
    const QString bridge = QStringLiteral(FENWA_BUILD_DIR "/") + nativeLibraryFileName();
    const QString appDir = root.filePath(QStringLiteral("app"));
    ProviderContainer container(
        {overrideWith(watchFolderRepositoryProvider,
                      [appDir](Ref&) -> WatchFolderRepositoryPtr { return std::make_shared<WatchFolderRepository>(appDir); }),
         overrideWithValue(watchTimingProvider, WatchTiming{std::chrono::milliseconds(debounceMs), retryBaseDelay}),
         overrideWithValue(nativeLibraryPathProvider, NativeLibraryLookup{bridge, {}})});
    Phase folder(root.filePath(QStringLiteral("watched")), files, clock);
    bool processing = false;
    Subscription statuses = container.listen(
        watchFoldersProvider, [&](const auto&, const AsyncValue<std::vector<WatchFolderState>>& next) {
            if (!next.hasValue() || next.value().empty()) return;
            const bool now = next.value()[0].status == WatchFolderStatus::processing;
            if (now && !processing) folder.seen();
            processing = now;
        });
    folder.ready = [&] { return !processing; };

    raw.finished = [&] {
        auto adding = addWatchFolder(container, root.filePath(QStringLiteral("watched")), root.filePath(QStringLiteral("out")),
                                     folder);
        (void)adding;
    };
    folder.finished = [&] {
        std::printf("| from close-write to | runs | median ms | max ms |\n|---|---|---|---|\n");
        row("inotifywait -e close_write (beside the watcher)", raw.peer);
        row("FolderWatcher hands the file over", raw.ours);
        row("inotifywait -e close_write (beside the watch folder)", folder.peer);
        row("watch folder starts processing", folder.ours);
        std::vector<double> over;
        for (double o : folder.ours) over.push_back(o - debounceMs);
        row("watch folder, less the debounce", over);
        std::printf("debounce %d ms\n", debounceMs);
        QCoreApplication::quit();
    };
    QTimer::singleShot(0, [&] {
        auto starting = watcher.start();
        (void)starting;
        raw.start();
    });
    return app.exec();
}
