/*
 * Turns enum values into their labels, descriptions and codes by indexing text tables. The tables
 * and the enums expand from the same row lists, so a value's number is also its position in the
 * table. cloudProviderFromKey goes the other way, by searching for the key.
 */
#include "model/enums.h"

#include <cstddef>

namespace fenwa {

namespace {

// Each of these picks one column by position; the trailing dots swallow the columns after it.
#define FENWA_ENUM_COLUMN_1(value, first, ...) first,
#define FENWA_ENUM_COLUMN_2(value, first, second, ...) second,

// A column of an enum's rows, read by value.
template <class E, std::size_t n> QString columnText(const char* const (&texts)[n], E value) {
    // A table built from a list of another length stops the build here instead of being read past
    // its end.
    static_assert(n == std::size_t(EnumInfo<E>::count), "one text per value");
    // The texts hold characters outside Latin-1, such as the arrow in "JSON → CSV", so they must
    // be read as UTF-8.
    return QString::fromUtf8(texts[static_cast<int>(value)]);
}

constexpr const char* kBatchPipelineModeLabels[] = {FENWA_BATCH_PIPELINE_MODE(FENWA_ENUM_COLUMN_1, FENWA_ENUM_COLUMN_1)};
constexpr const char* kConversionOpLabels[] = {FENWA_CONVERSION_OP(FENWA_ENUM_COLUMN_1, FENWA_ENUM_COLUMN_1)};
constexpr const char* kProfileTypeLabels[] = {FENWA_PROFILE_TYPE(FENWA_ENUM_COLUMN_1, FENWA_ENUM_COLUMN_1)};
// The second column; the other tables take the first.
constexpr const char* kProfileTypeDescriptions[] = {FENWA_PROFILE_TYPE(FENWA_ENUM_COLUMN_2, FENWA_ENUM_COLUMN_2)};
constexpr const char* kWatchFolderStatusLabels[] = {FENWA_WATCH_FOLDER_STATUS(FENWA_ENUM_COLUMN_1, FENWA_ENUM_COLUMN_1)};
constexpr const char* kFileFormatCodes[] = {FENWA_FILE_FORMAT(FENWA_ENUM_COLUMN_1, FENWA_ENUM_COLUMN_1)};

#undef FENWA_ENUM_COLUMN_2
#undef FENWA_ENUM_COLUMN_1

}  // namespace

QString label(BatchPipelineMode mode) { return columnText(kBatchPipelineModeLabels, mode); }
QString label(ConversionOp op) { return columnText(kConversionOpLabels, op); }
QString label(ProfileType type) { return columnText(kProfileTypeLabels, type); }
QString label(WatchFolderStatus status) { return columnText(kWatchFolderStatusLabels, status); }
QString description(ProfileType type) { return columnText(kProfileTypeDescriptions, type); }
QString formatCode(FileFormat format) { return columnText(kFileFormatCodes, format); }

QString storageKey(CloudProviderType provider) { return enumName(provider); }

std::optional<CloudProviderType> cloudProviderFromKey(const QString& key) {
    // Comparing against storageKey() itself keeps the two functions inverse: "gdrive" finds
    // gdrive, while "GDrive" finds nothing.
    for (CloudProviderType p : allValues<CloudProviderType>())
        if (storageKey(p) == key) return p;
    return std::nullopt;
}

}  // namespace fenwa
