// The stage tags of a workflow: which tags a configuration gives, in which order and colour kind,
// and the row that clips them.

#include <gtest/gtest.h>

#include "automation/ui/workflow_stage_tags.h"

using namespace fenwa;
using M = BatchPipelineMode;
using K = StageTagKind;

namespace {

// A case that names only a mode still carries the csvToParquet kind and no provider. The tag rules
// therefore have to read the mode first, because the conversion kind is set even when the mode
// never converts.
PipelineConfig configOf(M mode, ConversionOp op = ConversionOp::csvToParquet,
                        std::optional<CloudProviderType> provider = std::nullopt) {
    PipelineConfig c;
    c.mode = mode;
    c.conversionOp = op;
    c.cloudProviderType = provider;
    return c;
}

}  // namespace

TEST(WorkflowStageTagsTest, TagsFollowTheModeInStageOrder) {
    // The provider tag depends on the provider being set: decompressThenCloud passes none and
    // expects the general "CLOUD", while gdrive, gcs, azure and s3 expect their short names. The
    // compress colour kind also covers "DECOMP".
    const struct {
        PipelineConfig config;
        QList<StageTag> tags;
    } cases[] = {
        // a conversion kind left in a mode that does not convert gives no tag
        {configOf(M::compressOnly, ConversionOp::jsonToCsv), {{".zl", K::compress}}},
        {configOf(M::convertOnly, ConversionOp::xlsxToParquet), {{"XLSX→PARQUET", K::convert}}},
        {configOf(M::convertThenCompress), {{"CSV→PARQUET", K::convert}, {".zl", K::compress}}},
        {configOf(M::decompressOnly), {{"DECOMP", K::compress}}},
        {configOf(M::decompressThenCloud), {{"DECOMP", K::compress}, {"CLOUD", K::cloud}}},
        {configOf(M::cloudOnly, ConversionOp::csvToParquet, CloudProviderType::gdrive), {{"Drive", K::cloud}}},
        {configOf(M::compressThenCloud, ConversionOp::csvToParquet, CloudProviderType::gcs),
         {{".zl", K::compress}, {"GCS", K::cloud}}},
        {configOf(M::convertThenCloud, ConversionOp::ndjsonToCsv, CloudProviderType::azure),
         {{"NDJSON→CSV", K::convert}, {"AZ", K::cloud}}},
        {configOf(M::fullPipeline, ConversionOp::jsonToCsv, CloudProviderType::s3),
         {{"JSON→CSV", K::convert}, {".zl", K::compress}, {"S3", K::cloud}}},
    };
    for (const auto& c : cases) {
        const QList<StageTag> tags = workflowStageTags(c.config);
        QStringList got;
        for (const StageTag& t : tags) got << t.text;
        // Comparing whole lists checks count, order, text and colour kind together. The message
        // prints only the texts, so if the printed tags look right, the difference lies in the
        // kind.
        EXPECT_EQ(tags, c.tags) << label(c.config.mode).toStdString() << ": " << got.join(' ').toStdString();
    }
}

TEST(WorkflowStageTagsTest, ProviderShortNames) {
    EXPECT_EQ(providerShortName(CloudProviderType::s3), "S3");
    EXPECT_EQ(providerShortName(CloudProviderType::gcs), "GCS");
    EXPECT_EQ(providerShortName(CloudProviderType::azure), "AZ");
    EXPECT_EQ(providerShortName(CloudProviderType::sftp), "SFTP");
    EXPECT_EQ(providerShortName(CloudProviderType::gdrive), "Drive");
}

// A narrow column clips the tags instead of growing; the tags are read out by name.
TEST(WorkflowStageTagsTest, RowClipsInANarrowColumnAndNamesItsTags) {
    WorkflowStageTags row(configOf(M::fullPipeline, ConversionOp::parquetToNdjson, CloudProviderType::sftp));
    EXPECT_EQ(row.accessibleName(), "PARQUET→NDJSON, .zl, SFTP");
    ASSERT_NE(row.widget(), nullptr);
    // The inner widget's size hint is the width all three tags want. It must exceed 120, or the
    // resize to 120 below would not clip anything.
    const int full = row.widget()->sizeHint().width();
    EXPECT_GT(full, 120);
    // A layout may shrink the row to its minimum hint, so this must stay below the inner width for
    // a column to narrow past the tags.
    EXPECT_LT(row.minimumSizeHint().width(), 120);
    row.resize(120, row.height());
    EXPECT_EQ(row.width(), 120);
    EXPECT_GT(row.height(), 0);
}
