#pragma once

#include <QString>

namespace fenwa {

// Where a decompression of `path` writes: the path without a trailing ".czl", or else without a
// trailing ".zl" (exact, lower case only); any other path is returned whole.
QString decompressedOutputPath(const QString& path);

// Where the decompression queue restores `path`: beside it, without its last extension, whatever
// that is (data.csv.zl gives data.csv, logs.CZL gives logs).
QString queueOutputPath(const QString& path);

// Whether both paths name the same file, also through a link.
bool isSameFile(const QString& a, const QString& b);

}  // namespace fenwa
