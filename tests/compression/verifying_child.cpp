// A compression that stops in the middle of its proof, for tests that kill it there:
//   verifying_child INPUT OUTDIR
// compresses INPUT into OUTDIR as compressWithAutoChunking does (staged), starts its round trip,
// prints "verifying" once the decompressed copy is written, and then waits for stdin to close.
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: verifying_child INPUT OUTDIR\n");
        return 2;
    }
    int rc = 1;
    auto task = run(app.arguments()[1], app.arguments()[2], &rc);
    app.exec();
    return rc;
}
