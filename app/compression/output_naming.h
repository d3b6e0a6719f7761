#pragma once

#include <QString>

namespace fenwa {

// Where a decompression of `path` writes: the path without a trailing ".czl", or else without a
// trailing ".zl" (exact, lower case only); any other path is returned whole.
QString decompressedOutputPath(const QString& path);

}  // namespace fenwa
