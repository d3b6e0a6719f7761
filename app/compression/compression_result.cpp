#include "compression/compression_result.h"

#include "core/format.h"

namespace fenwa {

double CompressionResult::ratio() const {
    return compressedBytes < 1 ? 1.0 : double(inputBytes) / double(compressedBytes);
}

double CompressionResult::throughputMbps() const {
    if (elapsed.count() <= 0) return 0.0;
    return double(inputBytes) / 1048576.0 / (double(elapsed.count()) / 1000000.0);
}

QString CompressionResult::toString() const {
    return QStringLiteral("CompressionResult(") + fixed(double(inputBytes) / 1048576.0, 1) + QStringLiteral(" MB \u2192 ") +
           fixed(double(compressedBytes) / 1048576.0, 1) + QStringLiteral(" MB, ") + fixed(ratio(), 2) +
           QStringLiteral("\u00d7, ") + fixed(throughputMbps(), 0) + QStringLiteral(" MB/s)");
}

}  // namespace fenwa
