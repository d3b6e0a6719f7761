// Compress + verify through the compression services, as a compression run does it: the input's
// SHA-256 alongside the compression, then the round-trip proof of the output.
//   bench_compression generate PATH BYTES   writes a CSV of about BYTES bytes
//   bench_compression run PATH OUTDIR       frame or container by size; prints time and ratio
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>

#include "compression/chunked_archive_service.h"
#include "compression/compression_service.h"
#include "compression/round_trip.h"
#include "core/errors.h"
#include "core/units.h"

using namespace fenwa;

// Returns the process exit code directly; no event loop is involved.
static int generate(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    const char* sensors[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    const char* status[] = {"ok", "warn", "fail"};
    // The fixed seed makes runs of one build write identical data. It must not be zero, since
    // xorshift would then yield zeros forever.
    quint64 s = 42;
    auto next = [&s] { s ^= s << 13; s ^= s >> 7; s ^= s << 17; return s; };
    QByteArray block;
    block.reserve(1 << 22);
    qint64 written = 0;
    f.write("id,timestamp,sensor,value,status,comment\n");
    // The size is checked against flushed bytes, which grow only in blocks of just over 4 MiB.
    // Asking for 10,000,000 bytes therefore takes three flushes and gives about 12.6 MB.
    for (qint64 i = 0; written < bytes; ++i) {
        char line[160];
        // Days run from 1 to 28, valid in any month, and values from 15.000 to 24.999. The fields
        // stay far below 160 characters, so n is the true line length and append copies no stray
        // bytes.
        const int n = std::snprintf(line, sizeof line, "%lld,2024-03-%02lldT%02lld:%02lld:00,%s,%.3f,%s,note %llu\n",
                                    (long long)i, (long long)(1 + i % 28), (long long)(i % 24), (long long)(i % 60),
                                    sensors[next() % 8], 20.0 + double(next() % 10000) / 1000.0 - 5.0,
                                    status[next() % 3], (unsigned long long)(next() % 1000));
        block.append(line, n);
        if (block.size() >= (1 << 22)) {
            f.write(block);
            written += block.size();
            block.clear();
        }
    }
    f.write(block);
    return 0;
}

static QCoro::Task<void> run(QString input, QString outDir, int* rc) {
    const QString library = QStringLiteral(FENWA_BUILD_DIR "/libfenwa_bridge.so");
    CompressionService frames(library);
    ChunkedArchiveService chunked(library);
    const qint64 size = QFileInfo(input).size();
    try {
        QElapsedTimer clock;
        clock.start();
        // Held instead of awaited, so the digest proceeds while the compression below is under
        // way.
        auto hashing = sha256OfFile(input);
        const std::optional<QString> noCompressor;
        const CompressionResult r = co_await compressWithAutoChunking(chunked, frames, size, outDir, noCompressor, input);
        const double compressed = clock.nsecsElapsed() / 1e9;
        const QString digest = co_await hashing;
        // The difference from the compression time is only the wait left over: compression done at
        // 2.0 s and the digest at 2.5 s print "+digest 0.50s", while a digest that finished first
        // prints about 0.
        const double hashed = clock.nsecsElapsed() / 1e9;
        // Checks the output against the digest of the input, so it has to follow both results.
        co_await verifyRoundTrip(chunked, r, frames, size, digest);
        const double total = clock.nsecsElapsed() / 1e9;
        // The label is worked out here from the input size, not read from the result: 524288000
        // bytes is 500 MiB, and a file of exactly that size still prints "frame".
        std::printf("%s %.1f MiB -> %.1f MiB ratio %.2f | compress %.2fs, +digest %.2fs, verify %.2fs, total %.2fs\n",
                    size > 524288000 ? "container" : "frame", toMb(size), toMb(r.compressedBytes),
                    r.ratio(), compressed, hashed - compressed, total - hashed, total);
        *rc = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", errorText(e).toUtf8().constData());
        *rc = 1;
    }
    QCoreApplication::quit();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("generate")) return generate(args[2], args[3].toLongLong());
    if (args.size() != 4 || args[1] != QLatin1String("run")) {
        std::fprintf(stderr, "usage: bench_compression generate PATH BYTES | run PATH OUTDIR\n");
        return 2;
    }
    // Starts as failure; run() clears it only after the verification has returned without
    // throwing.
    int rc = 1;
    auto task = run(args[2], args[3], &rc);
    app.exec();
    return rc;
}
