// Compressions and restores for tests that watch or kill a whole process:
//   verifying_child INPUT OUTDIR
// compresses INPUT into OUTDIR as compressWithAutoChunking does (staged), starts its round trip,
// prints "verifying" once the decompressed copy is written, and then waits for stdin to close;
//   verifying_child --restore CONTAINER OUTPUT
// restores a container, prints "restoring" after its first chunk and then waits for stdin to close;
//   verifying_child --prove INPUT OUTDIR
// compresses INPUT into OUTDIR and proves it with verifyRoundTrip, as the batch does.
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/round_trip.h"
#include "core/errors.h"

using namespace fenwa;

static QCoro::Task<void> run(QString input, QString outDir, int* rc) {
    const QString library = QStringLiteral(FENWA_BUILD_DIR "/libfenwa_bridge.so");
    CompressionService frames(library);
    ChunkedArchiveService chunked(library);
    try {
        auto hashing = sha256OfFile(input);
        const std::optional<QString> noCompressor;
        auto compressing =
            compressWithAutoChunking(chunked, frames, QFileInfo(input).size(), outDir, noCompressor, input);
        const CompressionResult result = co_await compressing;
        const QString digest = co_await hashing;
        const Decompression parkAfterDecompressing = [&frames](QString in, QString out) -> QCoro::Task<void> {
            auto decompressing = frames.decompress(in, out);
            co_await decompressing;
            std::printf("verifying\n");
            std::fflush(stdout);
            while (std::fgetc(stdin) != EOF) {
            }
        };
        auto verifying = verifyByDecompressing(result.stagedPath, parkAfterDecompressing, digest);
        co_await verifying;
        *rc = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
    }
    QCoreApplication::quit();
}

static QCoro::Task<void> restore(QString input, QString output, int* rc) {
    ChunkedArchiveService chunked(QStringLiteral(FENWA_BUILD_DIR "/libfenwa_bridge.so"));
    bool parked = false;
    auto parkAfterTheFirstChunk = [&parked](double, double) {
        if (parked) return;
        parked = true;
        std::printf("restoring\n");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
    };
    try {
        auto restoring = chunked.decompress(input, output, parkAfterTheFirstChunk);
        co_await restoring;
        *rc = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
    }
    QCoreApplication::quit();
}

static QCoro::Task<void> prove(QString input, QString outDir, int* rc) {
    const QString library = QStringLiteral(FENWA_BUILD_DIR "/libfenwa_bridge.so");
    CompressionService frames(library);
    ChunkedArchiveService chunked(library);
    try {
        const qint64 size = QFileInfo(input).size();
        auto hashing = sha256OfFile(input);
        const std::optional<QString> noCompressor;
        auto compressing = compressWithAutoChunking(chunked, frames, size, outDir, noCompressor, input);
        const CompressionResult result = co_await compressing;
        const QString digest = co_await hashing;
        auto proving = verifyRoundTrip(chunked, result, frames, size, digest);
        co_await proving;
        *rc = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
    }
    QCoreApplication::quit();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rc = 1;
    std::optional<QCoro::Task<void>> task;
    if (argc == 3) {
        task.emplace(run(args[1], args[2], &rc));
    } else if (argc == 4 && args[1] == QStringLiteral("--restore")) {
        task.emplace(restore(args[2], args[3], &rc));
    } else if (argc == 4 && args[1] == QStringLiteral("--prove")) {
        task.emplace(prove(args[2], args[3], &rc));
    } else {
        std::fprintf(stderr, "usage: verifying_child [--restore|--prove] INPUT OUT\n");
        return 2;
    }
    app.exec();
    return rc;
}
