// Uploads one file through SftpUploader and prints the seconds it took; run by bench/sftp_bench.sh.
//   bench_sftp FILE REMOTE HOST PORT USER KEY
// The server must already be in the known-hosts file of $XDG_DATA_HOME/fenwa.
#include "cloud/providers/sftp/sftp_uploader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace fenwa;

static QCoro::Task<void> run(std::shared_ptr<CloudUploader> uploader, QString file, QString remote, int* rc) {
    QElapsedTimer timer;
    timer.start();
    qint64 events = 0;
    try {
        co_await uploader->upload(file, remote).drain([&events](const UploadProgress&) { ++events; });
        std::printf("%.3f s, %lld progress events\n", double(timer.nsecsElapsed()) / 1e9, events);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(e)));
        *rc = 1;
    }
    co_await uploader->dispose();
    QCoreApplication::quit();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: %s FILE REMOTE HOST PORT USER KEY\n", argv[0]);
        return 2;
    }
    const auto uploader = SftpUploader::fromCredentials(
        {{"host", args[3]}, {"port", args[4]}, {"username", args[5]}, {"privateKeyPath", args[6]}});
    int rc = 0;
    QTimer::singleShot(0, [&] { run(uploader, args[1], args[2], &rc); });
    app.exec();
    return rc;
}
