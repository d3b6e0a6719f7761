// Compress/decompress speed and ratio of the bridge, one thread, on generated inputs.
// Prints one line per input: name, size, ratio, compress MB/s, decompress MB/s (fresh and warm buffer).
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/units.h"

using Compress = int64_t (*)(void*, int64_t, const void*, int64_t, char*, int32_t);
using Bound = int64_t (*)(int64_t);

static QByteArray readFile(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

int main(int argc, char** argv) {
    // RTLD_NOW resolves all undefined symbols here, so an incomplete library fails with a dlerror
    // message before anything is timed.
    void* h = dlopen(FENWA_BUILD_DIR "/libfenwa_bridge.so", RTLD_NOW);
    if (!h) { std::fprintf(stderr, "%s\n", dlerror()); return 1; }
    auto bound = reinterpret_cast<Bound>(dlsym(h, "fenwa_compressBound"));
    auto compress = reinterpret_cast<Compress>(dlsym(h, "fenwa_compress"));
    // Decompression has the same signature as compression, so one pointer type serves both.
    auto decompress = reinterpret_cast<Compress>(dlsym(h, "fenwa_decompress"));
    std::printf("%-12s %10s %7s %10s %14s %14s\n", "input", "MiB", "ratio", "comp MB/s", "decomp MB/s", "warm dec MB/s");
    for (int i = 1; i < argc; ++i) {
        const QByteArray in = readFile(argv[i]);
        const double mb = fenwa::toMb(in.size());
        // The vector zero-fills its storage, so the output pages are already touched when the
        // clock starts and compression isn't charged for mapping them.
        std::vector<char> out(bound(in.size()));
        char err[512] = {};
        QElapsedTimer t;
        t.start();
        const int64_t n = compress(out.data(), out.size(), in.constData(), in.size(), err, sizeof err);
        const double ct = t.nsecsElapsed() / 1e9;
        if (n < 0) { std::fprintf(stderr, "compress failed: %s\n", err); return 1; }
        t.restart();
        // Allocating inside the timed span is deliberate: malloc leaves the pages of a large block
        // untouched, so this pass also pays for faulting them in. The second pass reuses the same
        // block and shows decoding alone.
        char* fresh = static_cast<char*>(std::malloc(in.size()));
        const int64_t d = decompress(fresh, in.size(), out.data(), n, err, sizeof err);
        const double dt = t.nsecsElapsed() / 1e9;
        // The elapsed time is already taken, so the comparison costs the result nothing; the
        // length is tested first because memcmp reads in.size() bytes.
        if (d != in.size() || std::memcmp(fresh, in.constData(), in.size()) != 0) { std::fprintf(stderr, "mismatch\n"); return 1; }
        t.restart();
        decompress(fresh, in.size(), out.data(), n, err, sizeof err);
        const double wt = t.nsecsElapsed() / 1e9;
        std::free(fresh);
        const char* name = std::strrchr(argv[i], '/');
        // Ratio is input over compressed size, so 100 MiB packed into 25 MiB prints 4.00.
        std::printf("%-12s %10.1f %7.2f %10.1f %14.1f %14.1f\n", name ? name + 1 : argv[i], mb, double(in.size()) / n,
                    mb / ct, mb / dt, mb / wt);
    }
    return 0;
}
