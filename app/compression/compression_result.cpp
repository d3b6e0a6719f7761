/*
 * Derives ratio and throughput from the stored byte counts and elapsed time on each call, and
 * formats them with the sizes as one line.
 */
#include "compression/compression_result.h"

#include "core/format.h"
#include "core/units.h"

namespace fenwa {

double CompressionResult::ratio() const {
    return compressedBytes < 1 ? 1.0 : double(inputBytes) / double(compressedBytes);
}

double CompressionResult::throughputMbps() const {
    // The qualifier is needed: unqualified, the name would find this member, which takes no
    // arguments.
    return fenwa::throughputMbps(inputBytes, elapsed);
}

QString CompressionResult::toString() const {
    return QStringLiteral("CompressionResult(") + fixed(toMb(inputBytes), 1) + QStringLiteral(" MB \u2192 ") +
           fixed(toMb(compressedBytes), 1) + QStringLiteral(" MB, ") + fixed(ratio(), 2) +
           QStringLiteral("\u00d7, ") + fixed(throughputMbps(), 0) + QStringLiteral(" MB/s)");
}

}  // namespace fenwa
