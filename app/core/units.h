#pragma once

// Byte sizes and speeds as the application shows and stores them: MB means MiB (1,048,576 bytes),
// GB means GiB, MB/s is MiB per second.

#include <QtGlobal>

#include <chrono>

namespace fenwa {

inline constexpr qint64 kMiB = 1048576;
inline constexpr qint64 kGiB = 1024 * kMiB;

// The largest input of one OpenZL frame; larger files are compressed in chunks into a container.
inline constexpr qint64 kFrameLimitBytes = 500 * kMiB;
// The largest input of one conversion.
inline constexpr qint64 kConversionCeilingBytes = 10 * kGiB;
// The largest file one upload takes, accepted exactly.
inline constexpr qint64 kCloudUploadLimitBytes = 100 * kGiB;

inline double toMb(qint64 bytes) { return double(bytes) / double(kMiB); }
inline double toGb(qint64 bytes) { return double(bytes) / double(kGiB); }

// MB/s of `bytes` done in `seconds`; 0 when no time was measured.
inline double throughputMbps(qint64 bytes, double seconds) { return seconds > 0 ? toMb(bytes) / seconds : 0.0; }
inline double throughputMbps(qint64 bytes, std::chrono::microseconds elapsed) {
    return throughputMbps(bytes, double(elapsed.count()) / 1e6);
}

}  // namespace fenwa
