/*
 * Pins down the text that the enums and exceptions produce: names in declaration order, qualified
 * text forms, labels, lookups from text and error messages. The names template turns an enum into
 * a string list, and the tests compare such text with literals, mostly kept in tables. The
 * exception test switches the process-wide locales to German first and sets them to C at the end,
 * so tests that run after it do not inherit the German settings.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>

#include "model/enums.h"
#include "core/errors.h"

using namespace fenwa;

// Keeps the order that allValues gives, so a renamed, moved, added or dropped enumerator changes
// the list.
template <class E>
QStringList names() {
    QStringList out;
    for (E v : allValues<E>()) out << enumName(v);
    return out;
}

TEST(Enums, DeclaredOrders) {
    const std::vector<std::pair<QStringList, QString>> cases = {
        {names<BatchPipelineMode>(), "convertOnly compressOnly decompressOnly cloudOnly convertThenCompress compressThenCloud convertThenCloud decompressThenCloud fullPipeline"},
        {names<CloudProviderType>(), "s3 gcs azure sftp gdrive"},
        {names<ColumnType>(), "nullType boolean integer float isoDate string"},
        {names<ProfileType>(), "generic ace sddl"},
        {names<AppPalette>(), "indigo ocean forest flame violet silverFox darkWaters emeraldSpring"},
        {names<FileFormat>(), "parquet json csv bson numpy protobuf sqlite sql log gguf hdf5 arrow xlsx xml avro zl czl unknown"},
        {names<WatchFolderStatus>(), "idle watching processing error paused"},
        {names<StageSlotState>(), "empty configured running done error"},
        {names<ParquetType>(), "boolean int32 int64 double_ byteArray"},
        {names<AppNav>(), "pipeline history settings decompress help"},
        {names<AppOp>(), "pipeline batch conversion decompress benchmark"},
    };
    // Joining with spaces checks names, order and count in one comparison, as in "generic ace
    // sddl" for three values.
    for (const auto& [got, want] : cases) EXPECT_EQ(got.join(' '), want);
    EXPECT_EQ(allValues<ConversionOp>().size(), 32u);
}

TEST(Enums, TextFormsAndLookups) {
    EXPECT_EQ(enumText(CloudProviderType::gdrive), "CloudProviderType.gdrive");
    EXPECT_EQ(enumText(FileFormat::unknown), "FileFormat.unknown");
    EXPECT_EQ(enumText(ParquetType::double_), "ParquetType.double_");
    // The type part of the text need not be the C++ type name: TrainPhase comes out with a leading
    // underscore.
    EXPECT_EQ(enumText(TrainPhase::running), "_TrainPhase.running");
    EXPECT_EQ(enumFromName<AppPalette>("silverFox"), AppPalette::silverFox);
    // Lookups match case exactly and give an empty optional on a miss, so SilverFox finds nothing
    // where silverFox does.
    EXPECT_FALSE(enumFromName<AppPalette>("SilverFox").has_value());
    EXPECT_EQ(cloudProviderFromKey("gcs"), CloudProviderType::gcs);
    EXPECT_FALSE(cloudProviderFromKey("GCS").has_value());
}

TEST(Enums, Labels) {
    // These texts do not follow from the enumerator names by one rule: xlsx reads as Excel, numpy
    // has the code NPY and unknown has BIN.
    const std::vector<std::pair<QString, QString>> cases = {
        {label(ConversionOp::jsonToCsv), "JSON → CSV"},
        {label(ConversionOp::ndjsonToParquet), "NDJSON → Parquet"},
        {label(ConversionOp::xlsxToParquet), "Excel → Parquet"},
        {label(ConversionOp::arrowToParquet), "Arrow → Parquet"},
        {label(ConversionOp::avroToJson), "Avro → JSON"},
        {label(BatchPipelineMode::cloudOnly), "Cloud Upload"},
        {label(BatchPipelineMode::fullPipeline), "Convert → Compress → Cloud"},
        {storageKey(CloudProviderType::gdrive), "gdrive"},
        {label(ProfileType::ace), "ACE"},
        {description(ProfileType::sddl), "Optimized for structured / tabular data (CSV, JSON arrays, Parquet)."},
        {label(WatchFolderStatus::processing), "Processing"},
        {formatCode(FileFormat::parquet), "PARQ"},
        {formatCode(FileFormat::sqlite), "SQLT"},
        {formatCode(FileFormat::numpy), "NPY"},
        {formatCode(FileFormat::unknown), "BIN"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Exceptions, TextFormsUnderAGermanLocale) {
    // German writes a decimal comma. Qt's default locale and the C library's are both switched, so
    // a message formatted through either one would read 572,2 instead of 572.2.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates this locale";
    // MB means 1024 * 1024 bytes here: 600000000 / 1048576 is 572.20, shown with one decimal.
    EXPECT_EQ(FileTooLargeException(600000000).toString(),
              "FileTooLargeException: File (572.2 MB) exceeds the 500 MB OpenZL payload limit — use Batch mode or the "
              "full pipeline to auto-chunk files this large.");
    EXPECT_EQ(ConversionSizeLimitException(12000000000).toString(),
              "File is 11444.1 MB, which exceeds the 10240 MB single-conversion ceiling. Split the input or use the "
              "streaming pipeline.");
    // GB is 1024 cubed: 150000000000 / 1073741824 is 139.70.
    EXPECT_EQ(CloudUploadSizeLimitException(150000000000).toString(),
              "File is 139.7 GB — cloud upload limit is 100 GB per session. Split the file or use a pipeline script "
              "for larger jobs");
    EXPECT_EQ(BatchCancelledException().toString(), "Batch run cancelled by user");
    // An empty message still leaves the class name, the colon and the space.
    EXPECT_EQ(CompressionException("").toString(), "CompressionException: ");
    EXPECT_EQ(ChunkingException("x").toString(), "ChunkingException: x");
    EXPECT_EQ(ConversionException("y").toString(), "ConversionException: y");
    EXPECT_EQ(TrainingException("z").toString(), "TrainingException: z");
    EXPECT_STREQ(TrainingException("z").what(), "TrainingException: z");
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}
