#include "model/enums.h"

namespace fenwa {

const std::vector<BatchPipelineMode>& EnumInfo<BatchPipelineMode>::values() {
    static const std::vector<BatchPipelineMode> v = {BatchPipelineMode::convertOnly, BatchPipelineMode::compressOnly, BatchPipelineMode::decompressOnly, BatchPipelineMode::cloudOnly, BatchPipelineMode::convertThenCompress, BatchPipelineMode::compressThenCloud, BatchPipelineMode::convertThenCloud, BatchPipelineMode::decompressThenCloud, BatchPipelineMode::fullPipeline};
    return v;
}
const char* const* EnumInfo<BatchPipelineMode>::names() {
    static const char* const n[] = {"convertOnly", "compressOnly", "decompressOnly", "cloudOnly", "convertThenCompress", "compressThenCloud", "convertThenCloud", "decompressThenCloud", "fullPipeline"};
    return n;
}
const std::vector<ConversionOp>& EnumInfo<ConversionOp>::values() {
    static const std::vector<ConversionOp> v = {ConversionOp::jsonToCsv, ConversionOp::jsonToTsv, ConversionOp::jsonToParquet, ConversionOp::jsonToNdjson, ConversionOp::csvToJson, ConversionOp::csvToTsv, ConversionOp::csvToParquet, ConversionOp::csvToNdjson, ConversionOp::tsvToJson, ConversionOp::tsvToCsv, ConversionOp::tsvToParquet, ConversionOp::ndjsonToJson, ConversionOp::ndjsonToCsv, ConversionOp::ndjsonToParquet, ConversionOp::parquetToCsv, ConversionOp::parquetToTsv, ConversionOp::parquetToJson, ConversionOp::parquetToNdjson, ConversionOp::xlsxToCsv, ConversionOp::xlsxToJson, ConversionOp::xlsxToTsv, ConversionOp::xlsxToNdjson, ConversionOp::xlsxToParquet, ConversionOp::xmlToCsv, ConversionOp::xmlToJson, ConversionOp::xmlToNdjson, ConversionOp::avroToCsv, ConversionOp::avroToJson, ConversionOp::avroToParquet, ConversionOp::arrowToCsv, ConversionOp::arrowToJson, ConversionOp::arrowToParquet};
    return v;
}
const char* const* EnumInfo<ConversionOp>::names() {
    static const char* const n[] = {"jsonToCsv", "jsonToTsv", "jsonToParquet", "jsonToNdjson", "csvToJson", "csvToTsv", "csvToParquet", "csvToNdjson", "tsvToJson", "tsvToCsv", "tsvToParquet", "ndjsonToJson", "ndjsonToCsv", "ndjsonToParquet", "parquetToCsv", "parquetToTsv", "parquetToJson", "parquetToNdjson", "xlsxToCsv", "xlsxToJson", "xlsxToTsv", "xlsxToNdjson", "xlsxToParquet", "xmlToCsv", "xmlToJson", "xmlToNdjson", "avroToCsv", "avroToJson", "avroToParquet", "arrowToCsv", "arrowToJson", "arrowToParquet"};
    return n;
}
const std::vector<CloudProviderType>& EnumInfo<CloudProviderType>::values() {
    static const std::vector<CloudProviderType> v = {CloudProviderType::s3, CloudProviderType::gcs, CloudProviderType::azure, CloudProviderType::sftp, CloudProviderType::gdrive};
    return v;
}
const char* const* EnumInfo<CloudProviderType>::names() {
    static const char* const n[] = {"s3", "gcs", "azure", "sftp", "gdrive"};
    return n;
}
const std::vector<ColumnType>& EnumInfo<ColumnType>::values() {
    static const std::vector<ColumnType> v = {ColumnType::nullType, ColumnType::boolean, ColumnType::integer, ColumnType::float_, ColumnType::isoDate, ColumnType::string};
    return v;
}
const char* const* EnumInfo<ColumnType>::names() {
    static const char* const n[] = {"nullType", "boolean", "integer", "float", "isoDate", "string"};
    return n;
}
const std::vector<ProfileType>& EnumInfo<ProfileType>::values() {
    static const std::vector<ProfileType> v = {ProfileType::generic, ProfileType::ace, ProfileType::sddl};
    return v;
}
const char* const* EnumInfo<ProfileType>::names() {
    static const char* const n[] = {"generic", "ace", "sddl"};
    return n;
}
const std::vector<AppPalette>& EnumInfo<AppPalette>::values() {
    static const std::vector<AppPalette> v = {AppPalette::indigo, AppPalette::ocean, AppPalette::forest, AppPalette::flame, AppPalette::violet, AppPalette::silverFox, AppPalette::darkWaters, AppPalette::emeraldSpring};
    return v;
}
const char* const* EnumInfo<AppPalette>::names() {
    static const char* const n[] = {"indigo", "ocean", "forest", "flame", "violet", "silverFox", "darkWaters", "emeraldSpring"};
    return n;
}
const std::vector<FileFormat>& EnumInfo<FileFormat>::values() {
    static const std::vector<FileFormat> v = {FileFormat::parquet, FileFormat::json, FileFormat::csv, FileFormat::bson, FileFormat::numpy, FileFormat::protobuf, FileFormat::sqlite, FileFormat::sql, FileFormat::log, FileFormat::gguf, FileFormat::hdf5, FileFormat::arrow, FileFormat::xlsx, FileFormat::xml, FileFormat::avro, FileFormat::zl, FileFormat::czl, FileFormat::unknown};
    return v;
}
const char* const* EnumInfo<FileFormat>::names() {
    static const char* const n[] = {"parquet", "json", "csv", "bson", "numpy", "protobuf", "sqlite", "sql", "log", "gguf", "hdf5", "arrow", "xlsx", "xml", "avro", "zl", "czl", "unknown"};
    return n;
}
const std::vector<WatchFolderStatus>& EnumInfo<WatchFolderStatus>::values() {
    static const std::vector<WatchFolderStatus> v = {WatchFolderStatus::idle, WatchFolderStatus::watching, WatchFolderStatus::processing, WatchFolderStatus::error, WatchFolderStatus::paused};
    return v;
}
const char* const* EnumInfo<WatchFolderStatus>::names() {
    static const char* const n[] = {"idle", "watching", "processing", "error", "paused"};
    return n;
}
const std::vector<StageSlotState>& EnumInfo<StageSlotState>::values() {
    static const std::vector<StageSlotState> v = {StageSlotState::empty, StageSlotState::configured, StageSlotState::running, StageSlotState::done, StageSlotState::error};
    return v;
}
const char* const* EnumInfo<StageSlotState>::names() {
    static const char* const n[] = {"empty", "configured", "running", "done", "error"};
    return n;
}
const std::vector<AppOp>& EnumInfo<AppOp>::values() {
    static const std::vector<AppOp> v = {AppOp::pipeline, AppOp::batch, AppOp::conversion, AppOp::decompress, AppOp::benchmark};
    return v;
}
const char* const* EnumInfo<AppOp>::names() {
    static const char* const n[] = {"pipeline", "batch", "conversion", "decompress", "benchmark"};
    return n;
}
const std::vector<AppNav>& EnumInfo<AppNav>::values() {
    static const std::vector<AppNav> v = {AppNav::pipeline, AppNav::history, AppNav::settings, AppNav::decompress, AppNav::help};
    return v;
}
const char* const* EnumInfo<AppNav>::names() {
    static const char* const n[] = {"pipeline", "history", "settings", "decompress", "help"};
    return n;
}
const std::vector<CompressionOp>& EnumInfo<CompressionOp>::values() {
    static const std::vector<CompressionOp> v = {CompressionOp::compress, CompressionOp::decompress};
    return v;
}
const char* const* EnumInfo<CompressionOp>::names() {
    static const char* const n[] = {"compress", "decompress"};
    return n;
}
const std::vector<PipelineRunState>& EnumInfo<PipelineRunState>::values() {
    static const std::vector<PipelineRunState> v = {PipelineRunState::idle, PipelineRunState::running, PipelineRunState::verifying, PipelineRunState::done, PipelineRunState::error};
    return v;
}
const char* const* EnumInfo<PipelineRunState>::names() {
    static const char* const n[] = {"idle", "running", "verifying", "done", "error"};
    return n;
}
const std::vector<OrchStep>& EnumInfo<OrchStep>::values() {
    static const std::vector<OrchStep> v = {OrchStep::idle, OrchStep::converting, OrchStep::compressing, OrchStep::uploading, OrchStep::done, OrchStep::error};
    return v;
}
const char* const* EnumInfo<OrchStep>::names() {
    static const char* const n[] = {"idle", "converting", "compressing", "uploading", "done", "error"};
    return n;
}
const std::vector<ConversionRunState>& EnumInfo<ConversionRunState>::values() {
    static const std::vector<ConversionRunState> v = {ConversionRunState::idle, ConversionRunState::previewing, ConversionRunState::running, ConversionRunState::done, ConversionRunState::error};
    return v;
}
const char* const* EnumInfo<ConversionRunState>::names() {
    static const char* const n[] = {"idle", "previewing", "running", "done", "error"};
    return n;
}
const std::vector<CloudUploadState>& EnumInfo<CloudUploadState>::values() {
    static const std::vector<CloudUploadState> v = {CloudUploadState::idle, CloudUploadState::testing, CloudUploadState::uploading, CloudUploadState::done, CloudUploadState::error};
    return v;
}
const char* const* EnumInfo<CloudUploadState>::names() {
    static const char* const n[] = {"idle", "testing", "uploading", "done", "error"};
    return n;
}
const std::vector<BatchRunState>& EnumInfo<BatchRunState>::values() {
    static const std::vector<BatchRunState> v = {BatchRunState::idle, BatchRunState::running, BatchRunState::done, BatchRunState::cancelled};
    return v;
}
const char* const* EnumInfo<BatchRunState>::names() {
    static const char* const n[] = {"idle", "running", "done", "cancelled"};
    return n;
}
const std::vector<BatchItemStatus>& EnumInfo<BatchItemStatus>::values() {
    static const std::vector<BatchItemStatus> v = {BatchItemStatus::pending, BatchItemStatus::running, BatchItemStatus::done, BatchItemStatus::error, BatchItemStatus::skipped, BatchItemStatus::cancelled};
    return v;
}
const char* const* EnumInfo<BatchItemStatus>::names() {
    static const char* const n[] = {"pending", "running", "done", "error", "skipped", "cancelled"};
    return n;
}
const std::vector<JobStatus>& EnumInfo<JobStatus>::values() {
    static const std::vector<JobStatus> v = {JobStatus::pending, JobStatus::running, JobStatus::done, JobStatus::error};
    return v;
}
const char* const* EnumInfo<JobStatus>::names() {
    static const char* const n[] = {"pending", "running", "done", "error"};
    return n;
}
const std::vector<BenchmarkRunState>& EnumInfo<BenchmarkRunState>::values() {
    static const std::vector<BenchmarkRunState> v = {BenchmarkRunState::idle, BenchmarkRunState::running, BenchmarkRunState::done, BenchmarkRunState::error};
    return v;
}
const char* const* EnumInfo<BenchmarkRunState>::names() {
    static const char* const n[] = {"idle", "running", "done", "error"};
    return n;
}
const std::vector<BenchView>& EnumInfo<BenchView>::values() {
    static const std::vector<BenchView> v = {BenchView::ratio, BenchView::speed, BenchView::combined};
    return v;
}
const char* const* EnumInfo<BenchView>::names() {
    static const char* const n[] = {"ratio", "speed", "combined"};
    return n;
}
const std::vector<UpdateStatus>& EnumInfo<UpdateStatus>::values() {
    static const std::vector<UpdateStatus> v = {UpdateStatus::idle, UpdateStatus::checking, UpdateStatus::available, UpdateStatus::upToDate, UpdateStatus::error};
    return v;
}
const char* const* EnumInfo<UpdateStatus>::names() {
    static const char* const n[] = {"idle", "checking", "available", "upToDate", "error"};
    return n;
}
const std::vector<FenwaLayoutMode>& EnumInfo<FenwaLayoutMode>::values() {
    static const std::vector<FenwaLayoutMode> v = {FenwaLayoutMode::bottomNav, FenwaLayoutMode::navRail, FenwaLayoutMode::fullSidebar};
    return v;
}
const char* const* EnumInfo<FenwaLayoutMode>::names() {
    static const char* const n[] = {"bottomNav", "navRail", "fullSidebar"};
    return n;
}
const std::vector<McpPlatform>& EnumInfo<McpPlatform>::values() {
    static const std::vector<McpPlatform> v = {McpPlatform::macos, McpPlatform::windows, McpPlatform::linux};
    return v;
}
const char* const* EnumInfo<McpPlatform>::names() {
    static const char* const n[] = {"macos", "windows", "linux"};
    return n;
}
const std::vector<WarningSeverity>& EnumInfo<WarningSeverity>::values() {
    static const std::vector<WarningSeverity> v = {WarningSeverity::info, WarningSeverity::warning, WarningSeverity::error};
    return v;
}
const char* const* EnumInfo<WarningSeverity>::names() {
    static const char* const n[] = {"info", "warning", "error"};
    return n;
}
const std::vector<ValidationContext>& EnumInfo<ValidationContext>::values() {
    static const std::vector<ValidationContext> v = {ValidationContext::pipeline, ValidationContext::batch, ValidationContext::conversion};
    return v;
}
const char* const* EnumInfo<ValidationContext>::names() {
    static const char* const n[] = {"pipeline", "batch", "conversion"};
    return n;
}
const std::vector<ParquetType>& EnumInfo<ParquetType>::values() {
    static const std::vector<ParquetType> v = {ParquetType::boolean, ParquetType::int32, ParquetType::int64, ParquetType::double_, ParquetType::byteArray};
    return v;
}
const char* const* EnumInfo<ParquetType>::names() {
    static const char* const n[] = {"boolean", "int32", "int64", "double_", "byteArray"};
    return n;
}
const std::vector<TrainPhase>& EnumInfo<TrainPhase>::values() {
    static const std::vector<TrainPhase> v = {TrainPhase::setup, TrainPhase::running, TrainPhase::done};
    return v;
}
const char* const* EnumInfo<TrainPhase>::names() {
    static const char* const n[] = {"setup", "running", "done"};
    return n;
}
const std::vector<FormPhase>& EnumInfo<FormPhase>::values() {
    static const std::vector<FormPhase> v = {FormPhase::idle, FormPhase::testing, FormPhase::saving};
    return v;
}
const char* const* EnumInfo<FormPhase>::names() {
    static const char* const n[] = {"idle", "testing", "saving"};
    return n;
}

QString label(BatchPipelineMode mode) {
    switch (mode) {
    case BatchPipelineMode::convertOnly: return QStringLiteral("Convert");
    case BatchPipelineMode::compressOnly: return QStringLiteral("Compress");
    case BatchPipelineMode::decompressOnly: return QStringLiteral("Decompress");
    case BatchPipelineMode::cloudOnly: return QStringLiteral("Cloud Upload");
    case BatchPipelineMode::convertThenCompress: return QStringLiteral("Convert → Compress");
    case BatchPipelineMode::compressThenCloud: return QStringLiteral("Compress → Cloud");
    case BatchPipelineMode::convertThenCloud: return QStringLiteral("Convert → Cloud");
    case BatchPipelineMode::decompressThenCloud: return QStringLiteral("Decompress → Cloud");
    case BatchPipelineMode::fullPipeline: return QStringLiteral("Convert → Compress → Cloud");
    }
    return {};
}

QString label(ConversionOp op) {
    switch (op) {
    case ConversionOp::jsonToCsv: return QStringLiteral("JSON → CSV");
    case ConversionOp::jsonToTsv: return QStringLiteral("JSON → TSV");
    case ConversionOp::jsonToParquet: return QStringLiteral("JSON → Parquet");
    case ConversionOp::jsonToNdjson: return QStringLiteral("JSON → NDJSON");
    case ConversionOp::csvToJson: return QStringLiteral("CSV → JSON");
    case ConversionOp::csvToTsv: return QStringLiteral("CSV → TSV");
    case ConversionOp::csvToParquet: return QStringLiteral("CSV → Parquet");
    case ConversionOp::csvToNdjson: return QStringLiteral("CSV → NDJSON");
    case ConversionOp::tsvToJson: return QStringLiteral("TSV → JSON");
    case ConversionOp::tsvToCsv: return QStringLiteral("TSV → CSV");
    case ConversionOp::tsvToParquet: return QStringLiteral("TSV → Parquet");
    case ConversionOp::ndjsonToJson: return QStringLiteral("NDJSON → JSON");
    case ConversionOp::ndjsonToCsv: return QStringLiteral("NDJSON → CSV");
    case ConversionOp::ndjsonToParquet: return QStringLiteral("NDJSON → Parquet");
    case ConversionOp::parquetToCsv: return QStringLiteral("Parquet → CSV");
    case ConversionOp::parquetToTsv: return QStringLiteral("Parquet → TSV");
    case ConversionOp::parquetToJson: return QStringLiteral("Parquet → JSON");
    case ConversionOp::parquetToNdjson: return QStringLiteral("Parquet → NDJSON");
    case ConversionOp::xlsxToCsv: return QStringLiteral("Excel → CSV");
    case ConversionOp::xlsxToJson: return QStringLiteral("Excel → JSON");
    case ConversionOp::xlsxToTsv: return QStringLiteral("Excel → TSV");
    case ConversionOp::xlsxToNdjson: return QStringLiteral("Excel → NDJSON");
    case ConversionOp::xlsxToParquet: return QStringLiteral("Excel → Parquet");
    case ConversionOp::xmlToCsv: return QStringLiteral("XML → CSV");
    case ConversionOp::xmlToJson: return QStringLiteral("XML → JSON");
    case ConversionOp::xmlToNdjson: return QStringLiteral("XML → NDJSON");
    case ConversionOp::avroToCsv: return QStringLiteral("Avro → CSV");
    case ConversionOp::avroToJson: return QStringLiteral("Avro → JSON");
    case ConversionOp::avroToParquet: return QStringLiteral("Avro → Parquet");
    case ConversionOp::arrowToCsv: return QStringLiteral("Arrow → CSV");
    case ConversionOp::arrowToJson: return QStringLiteral("Arrow → JSON");
    case ConversionOp::arrowToParquet: return QStringLiteral("Arrow → Parquet");
    }
    return {};
}

QString label(ProfileType type) {
    switch (type) {
    case ProfileType::generic: return QStringLiteral("Generic");
    case ProfileType::ace: return QStringLiteral("ACE");
    case ProfileType::sddl: return QStringLiteral("SDDL");
    }
    return {};
}

QString description(ProfileType type) {
    switch (type) {
    case ProfileType::generic: return QStringLiteral("Works well for most data types. Explores common compression strategies.");
    case ProfileType::ace: return QStringLiteral("Automated Compressor Explorer. Best ratios, longer training time.");
    case ProfileType::sddl: return QStringLiteral("Optimized for structured / tabular data (CSV, JSON arrays, Parquet).");
    }
    return {};
}

QString label(WatchFolderStatus status) {
    switch (status) {
    case WatchFolderStatus::idle: return QStringLiteral("Idle");
    case WatchFolderStatus::watching: return QStringLiteral("Watching");
    case WatchFolderStatus::processing: return QStringLiteral("Processing");
    case WatchFolderStatus::error: return QStringLiteral("Error");
    case WatchFolderStatus::paused: return QStringLiteral("Paused");
    }
    return {};
}

QString formatCode(FileFormat format) {
    switch (format) {
    case FileFormat::parquet: return QStringLiteral("PARQ");
    case FileFormat::json: return QStringLiteral("JSON");
    case FileFormat::csv: return QStringLiteral("CSV");
    case FileFormat::bson: return QStringLiteral("BSON");
    case FileFormat::numpy: return QStringLiteral("NPY");
    case FileFormat::protobuf: return QStringLiteral("PROTO");
    case FileFormat::sqlite: return QStringLiteral("SQLT");
    case FileFormat::sql: return QStringLiteral("SQL");
    case FileFormat::log: return QStringLiteral("LOG");
    case FileFormat::gguf: return QStringLiteral("GGUF");
    case FileFormat::hdf5: return QStringLiteral("HDF5");
    case FileFormat::arrow: return QStringLiteral("ARROW");
    case FileFormat::xlsx: return QStringLiteral("XLSX");
    case FileFormat::xml: return QStringLiteral("XML");
    case FileFormat::avro: return QStringLiteral("AVRO");
    case FileFormat::zl: return QStringLiteral("ZL");
    case FileFormat::czl: return QStringLiteral("CZL");
    case FileFormat::unknown: return QStringLiteral("BIN");
    }
    return {};
}

QString storageKey(CloudProviderType provider) { return enumName(provider); }

std::optional<CloudProviderType> cloudProviderFromKey(const QString& key) {
    for (CloudProviderType p : allValues<CloudProviderType>())
        if (storageKey(p) == key) return p;
    return std::nullopt;
}

}  // namespace fenwa
