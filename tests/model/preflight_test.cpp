#include <gtest/gtest.h>

#include "model/preflight.h"

using namespace fenwa;

namespace {

// "severity|message|label" per warning, joined by "; ".
QString describe(const QList<ValidationWarning>& warnings) {
    QStringList parts;
    for (const auto& w : warnings) parts << enumName(w.severity) + '|' + w.message + '|' + w.label;
    return parts.join(QStringLiteral("; "));
}

constexpr qint64 MiB = 1'048'576;
constexpr qint64 GiB = 1'073'741'824;

}  // namespace

TEST(Preflight, SizeTableAtItsBoundaries) {
    using C = ValidationContext;
    const QString ram29 = "info|~2.9 GB RAM estimated during compression|High RAM usage";
    const std::vector<std::tuple<C, qint64, bool, QString>> cases = {
        {C::batch, 524'288'000, true, "info|~4.9 GB RAM estimated during compression|High RAM usage"},
        {C::batch, 524'288'001, true, "info|500 MB — will be auto-chunked|Auto-chunked"},
        {C::batch, 10 * GiB, true, "info|10240 MB — will be auto-chunked|Auto-chunked"},
        {C::batch, 10 * GiB + 1, true, "error|File too large for batch — max 10 GB per file|Exceeds 10 GB"},
        {C::batch, 10 * GiB + 1, false, ""},
        {C::batch, 300 * MiB, false, ""},
        {C::batch, 300 * MiB, true, ram29},
        {C::pipeline, 300 * MiB, true, ram29},
        {C::pipeline, 200 * MiB, true, ""},
        {C::pipeline, 214'748'364, true, ""},  // 204.8 MB is the edge of the memory note
        {C::pipeline, 214'748'365, true, "info|~2.0 GB RAM estimated during compression|High RAM usage"},
        {C::pipeline, 52'428'800, true, ""},
        {C::pipeline, 524'288'001, true, "info|500 MB — will be auto-chunked (OpenZL limit is 500 MB per chunk)|Auto-chunked"},
        {C::pipeline, 12 * GiB, true, "info|12288 MB — will be auto-chunked (OpenZL limit is 500 MB per chunk)|Auto-chunked"},
        {C::pipeline, 600 * MiB, false, ""},  // a decompression input
        {C::conversion, 209'715'199, false, ""},
        {C::conversion, 209'715'200, false, "info|200 MB — will use streaming conversion (memory-efficient)|Streaming mode"},
        {C::conversion, 10 * GiB, false, "info|10240 MB — will use streaming conversion (memory-efficient)|Streaming mode"},
        {C::conversion, 10 * GiB + 1, false, "error|10.0 GB exceeds the 10 GB conversion limit|Exceeds 10 GB limit"},
        {C::conversion, 12 * GiB, false, "error|12.0 GB exceeds the 10 GB conversion limit|Exceeds 10 GB limit"},
        {C::conversion, 12 * GiB, true, "error|12.0 GB exceeds the 10 GB conversion limit|Exceeds 10 GB limit"},
        {C::conversion, 0, false, ""},
        {C::batch, 0, true, ""},
        {C::pipeline, 0, true, ""},
    };
    for (const auto& [context, size, compresses, want] : cases)
        EXPECT_EQ(describe(preflightWarnings(context, size, compresses)).toStdString(), want.toStdString())
            << enumName(context).toStdString() << " " << size << " " << compresses;
}

TEST(Preflight, ConversionsFromAFormat) {
    const auto names = [](const QString& key) {
        QStringList out;
        for (auto op : conversionsFrom(key)) out << enumName(op);
        return out.join(' ');
    };
    EXPECT_EQ(names("csv"), "csvToJson csvToTsv csvToParquet csvToNdjson");
    EXPECT_EQ(names("xlsx"), "xlsxToCsv xlsxToJson xlsxToTsv xlsxToNdjson xlsxToParquet");
    EXPECT_EQ(names("arrow"), "arrowToCsv arrowToJson arrowToParquet");
    EXPECT_EQ(names("zl"), "");
    EXPECT_EQ(names("CSV"), "");
}
