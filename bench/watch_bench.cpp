// Watch-folder reaction: from a file's close after writing to the start of its processing, beside
// `inotifywait -m -e close_write` on the same folder in the same run.
//   bench_watch DIR [FILES] [DEBOUNCE_MS]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "automation/folder_watcher.h"

using namespace fenwa;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_watch DIR [FILES] [DEBOUNCE_MS]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int files = argc > 2 ? std::atoi(argv[2]) : 20;
    const int debounceMs = argc > 3 ? std::atoi(argv[3]) : 1000;
    QElapsedTimer clock;
    clock.start();
    qint64 closedAt = 0, watcherAt = -1, peerAt = -1;
    std::vector<double> ours, peer;

    FolderWatcher watcher(dir, std::chrono::milliseconds(debounceMs), std::nullopt,
                          [&](QStringList) -> QCoro::Task<void> {
                              watcherAt = clock.nsecsElapsed();
                              co_return;
                          },
                          [](std::exception_ptr) { std::fprintf(stderr, "watcher error\n"); });
    QProcess inotify;
    QObject::connect(&inotify, &QProcess::readyReadStandardOutput, [&] {
        while (inotify.canReadLine()) {
            inotify.readLine();
            peerAt = clock.nsecsElapsed();
        }
    });
    inotify.start("inotifywait", {"-q", "-m", "-e", "close_write", "--format", "%f", dir});
    inotify.waitForStarted();

    int next = 0;
    std::function<void()> writeOne = [&] {
        if (next == files) {
            std::printf("| watcher | runs | median ms | max ms |\n|---|---|---|---|\n");
            std::printf("| inotifywait -e close_write | %d | %.1f | %.1f |\n", files, median(peer),
                        *std::max_element(peer.begin(), peer.end()));
            std::printf("| FolderWatcher (debounce %d ms) | %d | %.1f | %.1f |\n", debounceMs, files, median(ours),
                        *std::max_element(ours.begin(), ours.end()));
            std::vector<double> over;
            for (double o : ours) over.push_back(o - debounceMs);
            std::printf("| FolderWatcher minus debounce | %d | %.1f | %.1f |\n", files, median(over),
                        *std::max_element(over.begin(), over.end()));
            inotify.kill();
            inotify.waitForFinished();
            QCoreApplication::quit();
            return;
        }
        watcherAt = peerAt = -1;
        QFile f(QDir(dir).filePath(QStringLiteral("f%1.csv").arg(next++)));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1 << 20, 'x'));
        f.close();
        closedAt = clock.nsecsElapsed();
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watcherAt < 0 || peerAt < 0) return;
        ours.push_back((watcherAt - closedAt) / 1e6);
        peer.push_back((peerAt - closedAt) / 1e6);
        watcherAt = peerAt = -1;
        writeOne();
    });
    QTimer::singleShot(0, [&] {
        auto starting = watcher.start();
        (void)starting;
        QTimer::singleShot(300, [&] {  // inotifywait has set up its watch
            poll.start(5);
            writeOne();
        });
    });
    return app.exec();
}
