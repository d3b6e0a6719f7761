#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include "core/units.h"

namespace fenwa {

// One progress event of an upload.
struct UploadProgress {
    qint64 sent = 0;   // bytes of the local file transferred so far
    qint64 total = 0;  // size of the local file

    double fraction() const { return total < 1 ? 0.0 : double(sent) / double(total); }
    bool operator==(const UploadProgress&) const = default;
};

// The outcome of one completed upload step, built by the callers of CloudUploader::upload.
struct UploadResult {
    QString remotePath;  // the remote path of a file; for a folder the prefix, ending in "/"
    qint64 bytes = 0;
    std::chrono::microseconds duration{0};
    std::optional<int> fileCount;  // set only for a folder upload

    bool operator==(const UploadResult&) const = default;

    double throughputMbps() const {
        return fenwa::throughputMbps(bytes, duration);
    }
};

}  // namespace fenwa
