/*
 * Expands each row list through FENWA_ENUM into an enum class and a matching EnumInfo that holds
 * its names and count. The templates at the end read only EnumInfo, so one definition of each
 * serves all the enums. They use a value as an index into the names, which works because no row
 * sets a number: values run 0, 1, 2 in row order. The list macros stay defined after the header so
 * that a source file can expand them again to pick out label columns, while the helper macros are
 * undefined once the enums exist.
 */
#pragma once

// The application's closed vocabularies. Each is one list of rows in its declared order; the enum,
// the text form of each value and the value's labels or codes all come from that list:
//   V(value, columns...)   a value whose name is its identifier
//   N(value, "name")       a value whose name is not its identifier (float_ is named "float")
// Where an enum has columns, they are what label(), description() and formatCode() return.

#include <QString>

#include <iterator>
#include <optional>
#include <vector>

namespace fenwa {

// V and N are macros supplied by whoever expands the list, so the same rows can yield identifiers,
// names or labels. Each row but the last needs its closing backslash, or the list ends early.
#define FENWA_BATCH_PIPELINE_MODE(V, N) \
    V(convertOnly, "Convert") \
    V(compressOnly, "Compress") \
    V(decompressOnly, "Decompress") \
    V(cloudOnly, "Cloud Upload") \
    V(convertThenCompress, "Convert → Compress") \
    V(compressThenCloud, "Compress → Cloud") \
    V(convertThenCloud, "Convert → Cloud") \
    V(decompressThenCloud, "Decompress → Cloud") \
    V(fullPipeline, "Convert → Compress → Cloud")
// PipelineConfig stores the identifier, not the label. Renaming a value makes
// PipelineConfig::fromJson reject configurations saved under the old name, while moving a row
// changes only its number and its place in allValues().
#define FENWA_CONVERSION_OP(V, N) \
    V(jsonToCsv, "JSON → CSV") \
    V(jsonToTsv, "JSON → TSV") \
    V(jsonToParquet, "JSON → Parquet") \
    V(jsonToNdjson, "JSON → NDJSON") \
    V(csvToJson, "CSV → JSON") \
    V(csvToTsv, "CSV → TSV") \
    V(csvToParquet, "CSV → Parquet") \
    V(csvToNdjson, "CSV → NDJSON") \
    V(tsvToJson, "TSV → JSON") \
    V(tsvToCsv, "TSV → CSV") \
    V(tsvToParquet, "TSV → Parquet") \
    V(ndjsonToJson, "NDJSON → JSON") \
    V(ndjsonToCsv, "NDJSON → CSV") \
    V(ndjsonToParquet, "NDJSON → Parquet") \
    V(parquetToCsv, "Parquet → CSV") \
    V(parquetToTsv, "Parquet → TSV") \
    V(parquetToJson, "Parquet → JSON") \
    V(parquetToNdjson, "Parquet → NDJSON") \
    V(xlsxToCsv, "Excel → CSV") \
    V(xlsxToJson, "Excel → JSON") \
    V(xlsxToTsv, "Excel → TSV") \
    V(xlsxToNdjson, "Excel → NDJSON") \
    V(xlsxToParquet, "Excel → Parquet") \
    V(xmlToCsv, "XML → CSV") \
    V(xmlToJson, "XML → JSON") \
    V(xmlToNdjson, "XML → NDJSON") \
    V(avroToCsv, "Avro → CSV") \
    V(avroToJson, "Avro → JSON") \
    V(avroToParquet, "Avro → Parquet") \
    V(arrowToCsv, "Arrow → CSV") \
    V(arrowToJson, "Arrow → JSON") \
    V(arrowToParquet, "Arrow → Parquet")
// These identifiers double as storage keys, so renaming one loses the match with keys already
// stored under the old name.
#define FENWA_CLOUD_PROVIDER_TYPE(V, N) V(s3) V(gcs) V(azure) V(sftp) V(gdrive)
// "float" is a C++ keyword and cannot be an enumerator, so this row uses N to give the name
// separately from the identifier.
#define FENWA_COLUMN_TYPE(V, N) V(nullType) V(boolean) V(integer) N(float_, "float") V(isoDate) V(string)
// Column order matters: the first text is what label() returns and the second what description()
// returns. A row without the second text would not fit the macro that reads it.
#define FENWA_PROFILE_TYPE(V, N) \
    V(generic, "Generic", "Works well for most data types. Explores common compression strategies.") \
    V(ace, "ACE", "Automated Compressor Explorer. Best ratios, longer training time.") \
    V(sddl, "SDDL", "Optimized for structured / tabular data (CSV, JSON arrays, Parquet).")
#define FENWA_APP_PALETTE(V, N) \
    V(indigo) \
    V(ocean) \
    V(forest) \
    V(flame) \
    V(violet) \
    V(silverFox) \
    V(darkWaters) \
    V(emeraldSpring)
// The code is separate from the value's name: for numpy, formatCode() gives "NPY" while enumName()
// gives "numpy". Stored codes depend on this column, so changing a text here changes what is
// written for that format.
#define FENWA_FILE_FORMAT(V, N) \
    V(parquet, "PARQ") \
    V(json, "JSON") \
    V(csv, "CSV") \
    V(bson, "BSON") \
    V(numpy, "NPY") \
    V(protobuf, "PROTO") \
    V(sqlite, "SQLT") \
    V(sql, "SQL") \
    V(log, "LOG") \
    V(gguf, "GGUF") \
    V(hdf5, "HDF5") \
    V(arrow, "ARROW") \
    V(xlsx, "XLSX") \
    V(xml, "XML") \
    V(avro, "AVRO") \
    V(zl, "ZL") \
    V(czl, "CZL") \
    V(unknown, "BIN")
#define FENWA_WATCH_FOLDER_STATUS(V, N) \
    V(idle, "Idle") \
    V(watching, "Watching") \
    V(processing, "Processing") \
    V(error, "Error") \
    V(paused, "Paused")
// The lists from here on have no columns, so their values have names but no label() overload.
// Identifiers such as idle, done and error recur between lists without clashing, because each enum
// class has its own scope.
#define FENWA_STAGE_SLOT_STATE(V, N) V(empty) V(configured) V(running) V(done) V(error)
#define FENWA_APP_OP(V, N) V(pipeline) V(batch) V(conversion) V(decompress) V(benchmark)
#define FENWA_APP_NAV(V, N) V(pipeline) V(history) V(settings) V(decompress) V(help)
#define FENWA_COMPRESSION_OP(V, N) V(compress) V(decompress)
#define FENWA_PIPELINE_RUN_STATE(V, N) V(idle) V(running) V(verifying) V(done) V(error)
#define FENWA_ORCH_STEP(V, N) V(idle) V(converting) V(compressing) V(uploading) V(done) V(error)
#define FENWA_CONVERSION_RUN_STATE(V, N) V(idle) V(previewing) V(running) V(done) V(error)
#define FENWA_CLOUD_UPLOAD_STATE(V, N) V(idle) V(testing) V(uploading) V(done) V(error)
#define FENWA_BATCH_RUN_STATE(V, N) V(idle) V(running) V(done) V(cancelled)
#define FENWA_BATCH_ITEM_STATUS(V, N) V(pending) V(running) V(done) V(error) V(skipped) V(cancelled)
#define FENWA_JOB_STATUS(V, N) V(pending) V(running) V(done) V(error)
#define FENWA_BENCHMARK_RUN_STATE(V, N) V(idle) V(running) V(done) V(error)
#define FENWA_BENCH_VIEW(V, N) V(ratio) V(speed) V(combined)
#define FENWA_UPDATE_STATUS(V, N) V(idle) V(checking) V(available) V(upToDate) V(error)
#define FENWA_LAYOUT_MODE(V, N) V(bottomNav) V(navRail) V(fullSidebar)
#define FENWA_MCP_PLATFORM(V, N) V(macos) V(windows) V(linux)
#define FENWA_WARNING_SEVERITY(V, N) V(info) V(warning) V(error)
#define FENWA_VALIDATION_CONTEXT(V, N) V(pipeline) V(batch) V(conversion)
// The row for double_ uses V, so its name keeps the underscore: enumName() gives "double_", unlike
// "float" for ColumnType::float_.
#define FENWA_PARQUET_TYPE(V, N) V(boolean) V(int32) V(int64) V(double_) V(byteArray)
#define FENWA_TRAIN_PHASE(V, N) V(setup) V(running) V(done)
#define FENWA_FORM_PHASE(V, N) V(idle) V(testing) V(saving)

// Declared without a body, so using the templates below with an enum that was not made by
// FENWA_ENUM fails to compile.
template <class E> struct EnumInfo;  // name of the type and of each value, in declared order

// The dots discard the label columns, so a V row of any width gives just its identifier.
#define FENWA_ENUM_ID(value, ...) value,
// Takes exactly two arguments, so an N row has no room for label columns.
#define FENWA_ENUM_NAMED_ID(value, name) value,
// The # operator turns the identifier into a text, so V(gdrive) yields "gdrive".
#define FENWA_ENUM_NAME(value, ...) #value,
#define FENWA_ENUM_NAMED_NAME(value, name) name,
// LIST is the name of a list macro, called twice with different helpers. For FENWA_BENCH_VIEW it
// gives the enumerators ratio, speed and combined, the names "ratio", "speed" and "combined", and
// a count of 3. Each helper ends in a comma, and C++ allows the trailing one in both places. As
// both expansions walk the same rows, names and values cannot drift apart.
#define FENWA_ENUM(Type, TypeName, LIST)                                                      \
    enum class Type { LIST(FENWA_ENUM_ID, FENWA_ENUM_NAMED_ID) };                            \
    template <> struct EnumInfo<Type> {                                                       \
        static constexpr const char* typeName = TypeName;                                     \
        static constexpr const char* names[] = {LIST(FENWA_ENUM_NAME, FENWA_ENUM_NAMED_NAME)}; \
        static constexpr int count = int(std::size(names));                                   \
    };

// The type name is passed as a separate text because it need not equal the C++ name: TrainPhase is
// registered as "_TrainPhase".
FENWA_ENUM(BatchPipelineMode, "BatchPipelineMode", FENWA_BATCH_PIPELINE_MODE)
FENWA_ENUM(ConversionOp, "ConversionOp", FENWA_CONVERSION_OP)
FENWA_ENUM(CloudProviderType, "CloudProviderType", FENWA_CLOUD_PROVIDER_TYPE)
FENWA_ENUM(ColumnType, "ColumnType", FENWA_COLUMN_TYPE)
FENWA_ENUM(ProfileType, "ProfileType", FENWA_PROFILE_TYPE)
FENWA_ENUM(AppPalette, "AppPalette", FENWA_APP_PALETTE)
FENWA_ENUM(FileFormat, "FileFormat", FENWA_FILE_FORMAT)
FENWA_ENUM(WatchFolderStatus, "WatchFolderStatus", FENWA_WATCH_FOLDER_STATUS)
FENWA_ENUM(StageSlotState, "StageSlotState", FENWA_STAGE_SLOT_STATE)
FENWA_ENUM(AppOp, "AppOp", FENWA_APP_OP)
FENWA_ENUM(AppNav, "AppNav", FENWA_APP_NAV)
FENWA_ENUM(CompressionOp, "CompressionOp", FENWA_COMPRESSION_OP)
FENWA_ENUM(PipelineRunState, "PipelineRunState", FENWA_PIPELINE_RUN_STATE)
FENWA_ENUM(OrchStep, "OrchStep", FENWA_ORCH_STEP)
FENWA_ENUM(ConversionRunState, "ConversionRunState", FENWA_CONVERSION_RUN_STATE)
FENWA_ENUM(CloudUploadState, "CloudUploadState", FENWA_CLOUD_UPLOAD_STATE)
FENWA_ENUM(BatchRunState, "BatchRunState", FENWA_BATCH_RUN_STATE)
FENWA_ENUM(BatchItemStatus, "BatchItemStatus", FENWA_BATCH_ITEM_STATUS)
FENWA_ENUM(JobStatus, "JobStatus", FENWA_JOB_STATUS)
FENWA_ENUM(BenchmarkRunState, "BenchmarkRunState", FENWA_BENCHMARK_RUN_STATE)
FENWA_ENUM(BenchView, "BenchView", FENWA_BENCH_VIEW)
FENWA_ENUM(UpdateStatus, "UpdateStatus", FENWA_UPDATE_STATUS)
FENWA_ENUM(FenwaLayoutMode, "FenwaLayoutMode", FENWA_LAYOUT_MODE)
FENWA_ENUM(McpPlatform, "McpPlatform", FENWA_MCP_PLATFORM)
FENWA_ENUM(WarningSeverity, "WarningSeverity", FENWA_WARNING_SEVERITY)
FENWA_ENUM(ValidationContext, "ValidationContext", FENWA_VALIDATION_CONTEXT)
FENWA_ENUM(ParquetType, "ParquetType", FENWA_PARQUET_TYPE)
FENWA_ENUM(TrainPhase, "_TrainPhase", FENWA_TRAIN_PHASE)
FENWA_ENUM(FormPhase, "_FormPhase", FENWA_FORM_PHASE)

#undef FENWA_ENUM
#undef FENWA_ENUM_NAMED_NAME
#undef FENWA_ENUM_NAME
#undef FENWA_ENUM_NAMED_ID
#undef FENWA_ENUM_ID

// Values in declared order.
template <class E> const std::vector<E>& allValues() {
    // Built on the first call for each enum and kept until the program ends, so callers may hold
    // the reference. C++ makes this first initialisation thread-safe.
    static const std::vector<E> values = [] {
        std::vector<E> v;
        // The cast relies on values being numbered from 0 without gaps.
        for (int i = 0; i < EnumInfo<E>::count; ++i) v.push_back(static_cast<E>(i));
        return v;
    }();
    return values;
}
// The value's name, e.g. "gdrive".
template <class E> QString enumName(E value) { return QString::fromLatin1(EnumInfo<E>::names[static_cast<int>(value)]); }
// Type name, a full stop and the value's name, e.g. "CloudProviderType.gdrive".
template <class E> QString enumText(E value) {
    // Uses the registered type name, so TrainPhase::setup reads "_TrainPhase.setup".
    return QString::fromLatin1(EnumInfo<E>::typeName) + QLatin1Char('.') + enumName(value);
}
// Exact, case-sensitive lookup by name.
template <class E> std::optional<E> enumFromName(const QString& name) {
    // Walks the values in order and compares whole names; an empty or unknown name gives none,
    // leaving the caller to choose between a default and an error.
    for (E v : allValues<E>())
        if (enumName(v) == name) return v;
    return std::nullopt;
}

// Only enums with an overload here have labels. A new one needs a text column in its list, a table
// in enums.cpp and a declaration here.
QString label(BatchPipelineMode mode);
QString label(ConversionOp op);
QString label(ProfileType type);
QString label(WatchFolderStatus status);
QString description(ProfileType type);
// Lower-case key used in preferences, credential-store keys and the MCP file (the value's name).
// A provider's label, credential fields and uploader are its row in cloud/accounts/cloud_providers.h.
QString storageKey(CloudProviderType provider);
// The inverse of storageKey(): case matters, and an unknown key gives none.
std::optional<CloudProviderType> cloudProviderFromKey(const QString& key);
// Code stored in profile files ("PARQ", ..., "BIN" for unknown).
QString formatCode(FileFormat format);

}  // namespace fenwa
