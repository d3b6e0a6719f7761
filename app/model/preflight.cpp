/*
 * Turns a file size into the notes for its context, and filters the conversion kinds by source
 * format. The size checks run one after another and add to one list, so the order of the checks is
 * the order of the notes. The kind lists all walk the declared enumerators and ask sourceFormatOf,
 * so a new kind appears in them without a change here.
 */
#include "model/preflight.h"

#include "core/format.h"
#include "model/pipeline_kinds.h"

namespace fenwa {

namespace {

constexpr qint64 kMemoryFloor = 52'428'800;        // 50 MiB
constexpr qint64 kStreamingFrom = 209'715'200;     // 200 MiB
constexpr qint64 kSingleFrameMax = 524'288'000;    // 500 MiB
constexpr qint64 kLargestInput = 10'737'418'240;   // 10 GiB

// Divides as double to keep the fraction for rounding; the units are binary although the messages
// say MB and GB.
double mb(qint64 bytes) { return double(bytes) / 1'048'576.0; }
double gb(qint64 bytes) { return double(bytes) / 1'073'741'824.0; }

}  // namespace

QList<ValidationWarning> preflightWarnings(ValidationContext context, qint64 size, bool compresses) {
    QList<ValidationWarning> out;
    const bool isConversion = context == ValidationContext::conversion;
    // Exactly 500 MiB still counts as a single frame. Above it, a 12 GiB file gets the chunking
    // note in a pipeline but an error in a batch.
    if (compresses && size > kSingleFrameMax) {
        if (context == ValidationContext::pipeline) {
            out.append({WarningSeverity::info, fixed(mb(size), 0) + QStringLiteral(" MB — will be auto-chunked (OpenZL limit is 500 MB per chunk)"),
                        QStringLiteral("Auto-chunked")});
        } else if (context == ValidationContext::batch && size <= kLargestInput) {
            out.append({WarningSeverity::info, fixed(mb(size), 0) + QStringLiteral(" MB — will be auto-chunked"), QStringLiteral("Auto-chunked")});
        } else if (context == ValidationContext::batch) {
            out.append({WarningSeverity::error, QStringLiteral("File too large for batch — max 10 GB per file"), QStringLiteral("Exceeds 10 GB")});
        }
    }
    if (isConversion && size > kLargestInput)
        out.append({WarningSeverity::error, fixed(gb(size), 1) + QStringLiteral(" GB exceeds the 10 GB conversion limit"),
                    QStringLiteral("Exceeds 10 GB limit")});
    // Both ends are included: exactly 10 GiB still streams, and one byte more gets the error above
    // instead.
    if (isConversion && size >= kStreamingFrom && size <= kLargestInput)
        out.append({WarningSeverity::info, fixed(mb(size), 0) + QStringLiteral(" MB — will use streaming conversion (memory-efficient)"),
                    QStringLiteral("Streaming mode")});
    // The estimate is ten times the size, so the note starts above 204.8 MiB. A 300 MiB file gives
    // 3000 / 1024, shown as "~2.9 GB". Beyond the single-frame limit the chunking branch speaks
    // instead.
    if (compresses && size > kMemoryFloor && size <= kSingleFrameMax && mb(size) * 10 > 2048)
        out.append({WarningSeverity::info, QStringLiteral("~") + fixed(mb(size) * 10 / 1024, 1) + QStringLiteral(" GB RAM estimated during compression"),
                    QStringLiteral("High RAM usage")});
    return out;
}

// The key must match exactly in lower case; an unknown key gives an empty list.
QList<ConversionOp> conversionsFrom(const QString& formatKey) {
    QList<ConversionOp> out;
    for (ConversionOp op : allValues<ConversionOp>())
        if (sourceFormatOf(op) == formatKey) out.append(op);
    return out;
}

bool isWorkbookConversion(ConversionOp op) { return sourceFormatOf(op) == u"xlsx"; }

QList<ConversionOp> runnerConversions() {
    QList<ConversionOp> out;
    for (ConversionOp op : allValues<ConversionOp>())
        if (!isWorkbookConversion(op)) out.append(op);
    return out;
}

// For "xlsx" the result is empty, since each kind found for it is a workbook conversion.
QList<ConversionOp> runnerConversionsFrom(const QString& formatKey) {
    QList<ConversionOp> out;
    for (ConversionOp op : conversionsFrom(formatKey))
        if (!isWorkbookConversion(op)) out.append(op);
    return out;
}

}  // namespace fenwa
