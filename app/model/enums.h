#pragma once

// The application's closed vocabularies, each in its declared order.

#include <QString>

#include <optional>
#include <vector>

namespace fenwa {

enum class BatchPipelineMode { convertOnly, compressOnly, decompressOnly, cloudOnly, convertThenCompress, compressThenCloud, convertThenCloud, decompressThenCloud, fullPipeline };
enum class ConversionOp { jsonToCsv, jsonToTsv, jsonToParquet, jsonToNdjson, csvToJson, csvToTsv, csvToParquet, csvToNdjson, tsvToJson, tsvToCsv, tsvToParquet, ndjsonToJson, ndjsonToCsv, ndjsonToParquet, parquetToCsv, parquetToTsv, parquetToJson, parquetToNdjson, xlsxToCsv, xlsxToJson, xlsxToTsv, xlsxToNdjson, xlsxToParquet, xmlToCsv, xmlToJson, xmlToNdjson, avroToCsv, avroToJson, avroToParquet, arrowToCsv, arrowToJson, arrowToParquet };
enum class CloudProviderType { s3, gcs, azure, sftp, gdrive };
enum class ColumnType { nullType, boolean, integer, float_, isoDate, string };  // float_ is named "float"
enum class ProfileType { generic, ace, sddl };
enum class AppPalette { indigo, ocean, forest, flame, violet, silverFox, darkWaters, emeraldSpring };
enum class FileFormat { parquet, json, csv, bson, numpy, protobuf, sqlite, sql, log, gguf, hdf5, arrow, xlsx, xml, avro, zl, czl, unknown };
enum class WatchFolderStatus { idle, watching, processing, error, paused };
enum class StageSlotState { empty, configured, running, done, error };
enum class AppOp { pipeline, batch, conversion, decompress, benchmark };
enum class AppNav { pipeline, history, settings, decompress, help };
enum class CompressionOp { compress, decompress };
enum class PipelineRunState { idle, running, verifying, done, error };
enum class OrchStep { idle, converting, compressing, uploading, done, error };
enum class ConversionRunState { idle, previewing, running, done, error };
enum class CloudUploadState { idle, testing, uploading, done, error };
enum class BatchRunState { idle, running, done, cancelled };
enum class BatchItemStatus { pending, running, done, error, skipped, cancelled };
enum class JobStatus { pending, running, done, error };
enum class BenchmarkRunState { idle, running, done, error };
enum class BenchView { ratio, speed, combined };
enum class UpdateStatus { idle, checking, available, upToDate, error };
enum class FenwaLayoutMode { bottomNav, navRail, fullSidebar };
enum class McpPlatform { macos, windows, linux };
enum class WarningSeverity { info, warning, error };
enum class ValidationContext { pipeline, batch, conversion };
enum class ParquetType { boolean, int32, int64, double_, byteArray };
enum class TrainPhase { setup, running, done };
enum class FormPhase { idle, testing, saving };

template <class E> struct EnumInfo;  // name of the type and of each value, in declared order

template <> struct EnumInfo<BatchPipelineMode> {
    static constexpr const char* typeName = "BatchPipelineMode";
    static const std::vector<BatchPipelineMode>& values();
    static const char* const* names();
};
template <> struct EnumInfo<ConversionOp> {
    static constexpr const char* typeName = "ConversionOp";
    static const std::vector<ConversionOp>& values();
    static const char* const* names();
};
template <> struct EnumInfo<CloudProviderType> {
    static constexpr const char* typeName = "CloudProviderType";
    static const std::vector<CloudProviderType>& values();
    static const char* const* names();
};
template <> struct EnumInfo<ColumnType> {
    static constexpr const char* typeName = "ColumnType";
    static const std::vector<ColumnType>& values();
    static const char* const* names();
};
template <> struct EnumInfo<ProfileType> {
    static constexpr const char* typeName = "ProfileType";
    static const std::vector<ProfileType>& values();
    static const char* const* names();
};
template <> struct EnumInfo<AppPalette> {
    static constexpr const char* typeName = "AppPalette";
    static const std::vector<AppPalette>& values();
    static const char* const* names();
};
template <> struct EnumInfo<FileFormat> {
    static constexpr const char* typeName = "FileFormat";
    static const std::vector<FileFormat>& values();
    static const char* const* names();
};
template <> struct EnumInfo<WatchFolderStatus> {
    static constexpr const char* typeName = "WatchFolderStatus";
    static const std::vector<WatchFolderStatus>& values();
    static const char* const* names();
};
template <> struct EnumInfo<StageSlotState> {
    static constexpr const char* typeName = "StageSlotState";
    static const std::vector<StageSlotState>& values();
    static const char* const* names();
};
template <> struct EnumInfo<AppOp> {
    static constexpr const char* typeName = "AppOp";
    static const std::vector<AppOp>& values();
    static const char* const* names();
};
template <> struct EnumInfo<AppNav> {
    static constexpr const char* typeName = "AppNav";
    static const std::vector<AppNav>& values();
    static const char* const* names();
};
template <> struct EnumInfo<CompressionOp> {
    static constexpr const char* typeName = "CompressionOp";
    static const std::vector<CompressionOp>& values();
    static const char* const* names();
};
template <> struct EnumInfo<PipelineRunState> {
    static constexpr const char* typeName = "PipelineRunState";
    static const std::vector<PipelineRunState>& values();
    static const char* const* names();
};
template <> struct EnumInfo<OrchStep> {
    static constexpr const char* typeName = "OrchStep";
    static const std::vector<OrchStep>& values();
    static const char* const* names();
};
template <> struct EnumInfo<ConversionRunState> {
    static constexpr const char* typeName = "ConversionRunState";
    static const std::vector<ConversionRunState>& values();
    static const char* const* names();
};
template <> struct EnumInfo<CloudUploadState> {
    static constexpr const char* typeName = "CloudUploadState";
    static const std::vector<CloudUploadState>& values();
    static const char* const* names();
};
template <> struct EnumInfo<BatchRunState> {
    static constexpr const char* typeName = "BatchRunState";
    static const std::vector<BatchRunState>& values();
    static const char* const* names();
};
template <> struct EnumInfo<BatchItemStatus> {
    static constexpr const char* typeName = "BatchItemStatus";
    static const std::vector<BatchItemStatus>& values();
    static const char* const* names();
};
template <> struct EnumInfo<JobStatus> {
    static constexpr const char* typeName = "JobStatus";
    static const std::vector<JobStatus>& values();
    static const char* const* names();
};
template <> struct EnumInfo<BenchmarkRunState> {
    static constexpr const char* typeName = "BenchmarkRunState";
    static const std::vector<BenchmarkRunState>& values();
    static const char* const* names();
};
template <> struct EnumInfo<BenchView> {
    static constexpr const char* typeName = "BenchView";
    static const std::vector<BenchView>& values();
    static const char* const* names();
};
template <> struct EnumInfo<UpdateStatus> {
    static constexpr const char* typeName = "UpdateStatus";
    static const std::vector<UpdateStatus>& values();
    static const char* const* names();
};
template <> struct EnumInfo<FenwaLayoutMode> {
    static constexpr const char* typeName = "FenwaLayoutMode";
    static const std::vector<FenwaLayoutMode>& values();
    static const char* const* names();
};
template <> struct EnumInfo<McpPlatform> {
    static constexpr const char* typeName = "McpPlatform";
    static const std::vector<McpPlatform>& values();
    static const char* const* names();
};
template <> struct EnumInfo<WarningSeverity> {
    static constexpr const char* typeName = "WarningSeverity";
    static const std::vector<WarningSeverity>& values();
    static const char* const* names();
};
template <> struct EnumInfo<ValidationContext> {
    static constexpr const char* typeName = "ValidationContext";
    static const std::vector<ValidationContext>& values();
    static const char* const* names();
};
template <> struct EnumInfo<ParquetType> {
    static constexpr const char* typeName = "ParquetType";
    static const std::vector<ParquetType>& values();
    static const char* const* names();
};
template <> struct EnumInfo<TrainPhase> {
    static constexpr const char* typeName = "_TrainPhase";
    static const std::vector<TrainPhase>& values();
    static const char* const* names();
};
template <> struct EnumInfo<FormPhase> {
    static constexpr const char* typeName = "_FormPhase";
    static const std::vector<FormPhase>& values();
    static const char* const* names();
};

// Values in declared order.
template <class E> const std::vector<E>& allValues() { return EnumInfo<E>::values(); }
// The value's name, e.g. "gdrive".
template <class E> QString enumName(E value) { return QString::fromLatin1(EnumInfo<E>::names()[static_cast<int>(value)]); }
// Type name, a full stop and the value's name, e.g. "CloudProviderType.gdrive".
template <class E> QString enumText(E value) {
    return QString::fromLatin1(EnumInfo<E>::typeName) + QLatin1Char('.') + enumName(value);
}
// Exact, case-sensitive lookup by name.
template <class E> std::optional<E> enumFromName(const QString& name) {
    for (E v : allValues<E>())
        if (enumName(v) == name) return v;
    return std::nullopt;
}

QString label(BatchPipelineMode mode);
QString label(ConversionOp op);
QString label(ProfileType type);
QString label(WatchFolderStatus status);
QString description(ProfileType type);
// Lower-case key used in preferences, credential-store keys and the MCP file (the value's name).
// A provider's label, credential fields and uploader are its row in cloud/accounts/cloud_providers.h.
QString storageKey(CloudProviderType provider);
std::optional<CloudProviderType> cloudProviderFromKey(const QString& key);
// Code stored in profile files ("PARQ", ..., "BIN" for unknown).
QString formatCode(FileFormat format);

}  // namespace fenwa
