/*
 * Words the size-limit exceptions, converting their stored byte counts to MB or GB only when the
 * text is asked for.
 */
#include "model/exceptions.h"

#include "core/format.h"

namespace fenwa {

QString FileTooLargeException::toString() const {
    return QStringLiteral("FileTooLargeException: File (") + fixed(toMb(sizeBytes_), 1) +
           QStringLiteral(" MB) exceeds the 500 MB OpenZL payload limit — use Batch mode or the full pipeline to "
                          "auto-chunk files this large.");
}

// The ceiling comes from the object, so one passed to the constructor shows in the text.
QString ConversionSizeLimitException::toString() const {
    return QStringLiteral("File is ") + fixed(toMb(sizeBytes_), 1) + QStringLiteral(" MB, which exceeds the ") +
           fixed(toMb(ceilingBytes_), 0) +
           QStringLiteral(" MB single-conversion ceiling. Split the input or use the streaming pipeline.");
}

// Sizes are given in GB here, the file's with one decimal and the limit's with none.
QString CloudUploadSizeLimitException::toString() const {
    return QStringLiteral("File is ") + fixed(toGb(sizeBytes_), 1) + QStringLiteral(" GB — cloud upload limit is ") +
           fixed(toGb(limitBytes_), 0) +
           QStringLiteral(" GB per session. Split the file or use a pipeline script for larger jobs");
}

}  // namespace fenwa
