/*
 * Checks the lookup functions that relate pipeline modes, conversions and file extensions, mostly
 * with tables of input and expected result. The functions are called directly, without containers
 * or files. Lists are joined with spaces before comparison, so their order counts as well as their
 * content.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "model/pipeline_kinds.h"

using namespace fenwa;

// The conversion matters just for modes that begin with one, fullPipeline included, where its
// source format decides. Decompressing modes accept .zl and .czl whatever the conversion,
// compressing modes the long list, and cloudOnly yields an empty list.
TEST(PipelineKinds, AllowedExtensionsByMode) {
    const QString compressible =
        ".json .jsonl .ndjson .csv .tsv .parquet .parq .arrow .feather .bson .npy .npz .pb .proto .db .sqlite .sqlite3 .db3 "
        ".s3db .sql .log .out .err .clf .syslog .access .gguf .safetensors .h5 .hdf5 .xml .avro .xlsx";
    const std::vector<std::tuple<BatchPipelineMode, ConversionOp, QString>> cases = {
        {BatchPipelineMode::decompressOnly, ConversionOp::csvToJson, ".zl .czl"},
        {BatchPipelineMode::decompressThenCloud, ConversionOp::xmlToCsv, ".zl .czl"},
        {BatchPipelineMode::convertThenCloud, ConversionOp::xlsxToCsv, ".xlsx .xls"},
        {BatchPipelineMode::convertOnly, ConversionOp::ndjsonToCsv, ".ndjson .jsonl"},
        {BatchPipelineMode::convertThenCompress, ConversionOp::parquetToJson, ".parquet .parq"},
        {BatchPipelineMode::fullPipeline, ConversionOp::arrowToParquet, ".arrow .feather"},
        {BatchPipelineMode::convertOnly, ConversionOp::avroToCsv, ".avro"},
        {BatchPipelineMode::convertOnly, ConversionOp::tsvToJson, ".tsv"},
        {BatchPipelineMode::compressOnly, ConversionOp::jsonToCsv, compressible},
        {BatchPipelineMode::compressThenCloud, ConversionOp::xmlToJson, compressible},
        {BatchPipelineMode::cloudOnly, ConversionOp::csvToJson, ""},
        {BatchPipelineMode::cloudOnly, ConversionOp::arrowToJson, ""},
    };
    for (const auto& [mode, op, want] : cases) {
        EXPECT_EQ(allowedExtensionsFor(mode, op).join(' '), want) << enumName(mode).toStdString() << " " << enumName(op).toStdString();
        // The variant that takes a mode and conversion as a pair has to agree with the
        // two-argument call.
        EXPECT_EQ(allowedExtensionsForPair({mode, op}), allowedExtensionsFor(mode, op));
    }
    EXPECT_EQ(compressibleExtensions().size(), 33);
}

TEST(PipelineKinds, SourceAndTargetOfEveryKind) {
    const QStringList sources = {"json", "csv", "tsv", "ndjson", "parquet", "xlsx", "xml", "avro", "arrow"};
    const QStringList targets = {"csv", "tsv", "json", "ndjson", "parquet"};
    for (ConversionOp op : allValues<ConversionOp>()) {
        EXPECT_TRUE(sources.contains(sourceFormatOf(op))) << enumName(op).toStdString();
        EXPECT_TRUE(targets.contains(targetFormatOf(op))) << enumName(op).toStdString();
        // Rebuilds the enum name from its two formats. For csvToJson, lowering gives csvtojson and
        // the replacement csvTojson, which equals "csv" + "To" + "json". This works as long as no
        // format name contains the letters "to".
        EXPECT_EQ(sourceFormatOf(op) + "To" + targetFormatOf(op), enumName(op).toLower().replace("to", "To"));
    }
    EXPECT_EQ(sourceFormatOf(ConversionOp::xlsxToParquet), "xlsx");
    EXPECT_EQ(targetFormatOf(ConversionOp::xlsxToParquet), "parquet");
    EXPECT_EQ(sourceFormatOf(ConversionOp::ndjsonToParquet), "ndjson");
    EXPECT_EQ(targetFormatOf(ConversionOp::arrowToJson), "json");
}

TEST(PipelineKinds, CloudStep) {
    // The expected text also depends on the order in which allValues returns the modes.
    QStringList withCloud;
    for (auto mode : allValues<BatchPipelineMode>())
        if (hasCloudStep(mode)) withCloud << enumName(mode);
    EXPECT_EQ(withCloud.join(' '), "cloudOnly compressThenCloud convertThenCloud decompressThenCloud fullPipeline");
}

// Upper and lower case are treated alike, and the text after the last dot of the file name
// decides, so a.tar.gz is looked up as gz and has no key. A dot in a folder name does not count,
// as in dir.v2/csv. Note that .xls has no key although conversions from xlsx accept it, and
// .safetensors maps to json.
TEST(PipelineKinds, FormatKeyForExtension) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"a.csv", "csv"},         {"a.json", "json"},         {"a.tsv", "tsv"},           {"LOG.JSONL", "ndjson"},
        {"a.ndjson", "ndjson"},   {"a.parq", "parquet"},      {"a.Parquet", "parquet"},   {"a.feather", "arrow"},
        {"a.arrow", "arrow"},     {"a.bson", "bson"},         {"a.npy", "numpy"},         {"a.npz", "numpy"},
        {"a.pb", "protobuf"},     {"a.proto", "protobuf"},    {"a.db", "sqlite"},         {"a.sqlite", "sqlite"},
        {"a.sqlite3", "sqlite"},  {"a.db3", "sqlite"},        {"a.s3db", "sqlite"},       {"a.sql", "sql"},
        {"a.log", "log"},         {"a.out", "log"},           {"a.err", "log"},           {"a.clf", "log"},
        {"a.syslog", "log"},      {"a.access", "log"},        {"m.gguf", "gguf"},         {"m.safetensors", "json"},
        {"a.h5", "hdf5"},         {"a.hdf5", "hdf5"},         {"a.xml", "xml"},           {"a.avro", "avro"},
        {"a.zl", "zl"},           {"a.czl", "zl"},            {"a.xlsx", "xlsx"},         {"a.xls", std::nullopt},
        {"a.tar.gz", std::nullopt}, {"README", std::nullopt}, {"dir.v2/csv", std::nullopt}, {"a.", std::nullopt},
        {"/data/x.y/csv", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(formatKeyForExtension(name), want) << name.toStdString();
}

TEST(PipelineKinds, CopyTimestamp) {
    // Hour 9 and second 2 are padded to 09 and 02. The fixed width makes the text sort in time
    // order.
    EXPECT_EQ(QDateTime(QDate(2026, 3, 14), QTime(9, 15, 2)).toString(copyTimestampFormat), "20260314_091502");
    EXPECT_EQ(withLeadingDot("csv"), ".csv");
}
