/*
 * Runs one compression or decompression entirely in memory: measure the input, read it, call the
 * bridge, write the result. Both jobs share the helpers for reading and writing, and the length
 * measured first is the exact count the read must deliver. Library and buffers are locals of the
 * call, so an exception at any step releases them.
 */
#include "compression/native_jobs.h"

#include <QElapsedTimer>

#include "compression/file_io.h"
#include "compression/native_bridge.h"
#include "core/atomic_file.h"
#include "core/format.h"
#include "core/errors.h"
#include "core/units.h"

namespace fenwa {

namespace {

constexpr qint64 kPlausibleExtraBytes = kGiB;

// Reads the request's input (or its part) into a new native buffer of `length` bytes.
void readInput(const NativeJobRequest& request, const NativeBuffer& buffer, qint64 length) {
    // A negative inputLength selects the whole file; 0 is a valid, empty part.
    const bool ranged = request.inputLength >= 0;
    FileHandle file = FileHandle::openRead(request.inputPath);
    const qint64 got = file.readAt(buffer.data(), length, ranged ? request.inputOffset : -1);
    file.close();
    if (got == length) return;
    if (ranged) {
        throw FormatException(QStringLiteral("Unexpected EOF: ") + QString::number(length - got) +
                              QStringLiteral(" bytes still expected"));
    }
    throw CompressionException(QStringLiteral("Short read on \"") + request.inputPath + QStringLiteral("\": got ") +
                               QString::number(got) + QStringLiteral(" of ") + QString::number(length) +
                               QStringLiteral(" bytes \u2014 file may have been truncated mid-operation"));
}

// A kept output lands whole by rename; a working copy or an appended part is written in place.
void writeOutput(const NativeJobRequest& request, const uint8_t* data, qint64 length) {
    if (request.use == OutputUse::kept && !request.appendOutput) {
        writeFileAtomically(request.outputPath, data, length);
        return;
    }
    // Without append the old content is truncated, so a shorter result leaves no old tail.
    FileHandle out = FileHandle::openWrite(request.outputPath, !request.appendOutput);
    out.writeAll(data, length);
    // Closed explicitly so that an error reported at closing fails the job.
    out.close();
}

qint64 inputLength(const NativeJobRequest& request) {
    return request.inputLength >= 0 ? request.inputLength : fileLength(request.inputPath);
}

}  // namespace

NativeCompressOutcome compressInWorker(const NativeJobRequest& request) {
    // Declared before the bindings that refer to it, and so destroyed after them. The clock starts
    // once the library is open, which keeps loading out of the measured time.
    NativeLibrary library(request.libraryPath);
    NativeBridgeBindings bridge(library);
    QElapsedTimer stopwatch;
    stopwatch.start();

    const qint64 n = inputLength(request);
    const int64_t bound = bridge.compressBound(n);
    if (bound < 0) throw CompressionException(QStringLiteral("OpenZL compression failed: "));
    NativeBuffer output = NativeBuffer::uninitialised(size_t(bound));
    NativeBuffer input = NativeBuffer::uninitialised(size_t(n));
    // Zeroed so that error.text() is empty if a failing call writes no message.
    NativeBuffer error = NativeBuffer::zeroFilled(NativeBridgeBindings::kErrorBufferCapacity);
    readInput(request, input, n);

    int64_t r;
    if (request.compressorPath) {
        const NativeBuffer path = NativeBuffer::utf8(*request.compressorPath);
        r = bridge.compressWithProfile(path.chars(), output.data(), bound, input.data(), n, error.chars());
    } else {
        r = bridge.compress(output.data(), bound, input.data(), n, error.chars());
    }
    if (r < 0) throw CompressionException(QStringLiteral("OpenZL compression failed: ") + error.text());
    input = NativeBuffer();  // not needed while the frame is written
    // bound is only the capacity; the frame is the first r bytes.
    writeOutput(request, output.data(), r);

    // The time covers reading, compressing and writing, and the rate is based on the uncompressed
    // size n.
    const double seconds = double(stopwatch.nsecsElapsed()) / 1e9;
    return {r, throughputMbps(n, seconds)};
}

DecompressionResult decompressInWorker(const NativeJobRequest& request) {
    NativeLibrary library(request.libraryPath);
    NativeBridgeBindings bridge(library);
    QElapsedTimer stopwatch;
    stopwatch.start();

    const qint64 a = inputLength(request);
    NativeBuffer input = NativeBuffer::uninitialised(size_t(a));
    NativeBuffer error = NativeBuffer::zeroFilled(NativeBridgeBindings::kErrorBufferCapacity);
    readInput(request, input, a);

    const int64_t d = bridge.getDecompressedSize(input.data(), a);
    if (d < 0) throw CompressionException(QStringLiteral("Cannot read decompressed size from frame header"));
    // The declared size is checked before memory is allocated for it. A 10 MiB payload may declare
    // up to 4 x 10 MiB + 1 GiB = 1,064 MiB; the fixed part leaves room for small inputs with very
    // high ratios.
    if (d > 4 * a + kPlausibleExtraBytes) {
        throw CompressionException(QStringLiteral("Decompressed size in frame header is implausible: ") +
                                   QString::number(d / kMiB) + QStringLiteral(" MB declared from a ") +
                                   QString::number(a / kMiB) + QStringLiteral(" MB compressed payload (ratio ") +
                                   fixed(double(d) / double(a), 1) +
                                   QStringLiteral("\u00d7). File may be malformed or maliciously crafted."));
    }
    NativeBuffer output = NativeBuffer::uninitialised(size_t(d));
    // d is the capacity offered, r the count the bridge returns; the file and the reported size
    // both follow r.
    const int64_t r = bridge.decompress(output.data(), d, input.data(), a, error.chars());
    if (r < 0) throw CompressionException(QStringLiteral("OpenZL decompression failed: ") + error.text());
    // Frees the compressed bytes before the write, so only the output stays in memory during it.
    input = NativeBuffer();
    writeOutput(request, output.data(), r);

    DecompressionResult result;
    result.inputPath = request.inputPath;
    result.outputPath = request.outputPath;
    result.compressedBytes = a;
    result.decompressedBytes = r;
    // Whole microseconds, rounded down: 1,999 ns becomes 1.
    result.elapsed = std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000);
    return result;
}

}  // namespace fenwa
