#include "compression/output_naming.h"

namespace fenwa {

QString decompressedOutputPath(const QString& path) {
    for (const QLatin1String ending : {QLatin1String(".czl"), QLatin1String(".zl")}) {
        if (path.endsWith(ending, Qt::CaseSensitive)) return path.chopped(ending.size());
    }
    return path;
}

}  // namespace fenwa
