#pragma once

// Parquet output: "PAR1", one row group (several when streamed to a path)
// with one column chunk per column,
// each chunk made of uncompressed DATA_PAGE pages (a Thrift PageHeader, RLE
// definition levels, PLAIN values), the Thrift compact FileMetaData footer,
// its length and "PAR1". Every column is OPTIONAL: none values are nulls.
// Booleans are bit-packed; texts are a u32 length and their UTF-8 bytes.
//
// Value conversion per column type: boolean takes true or the number 1 as
// true and other values as false; int32/int64 take integers (int32 keeps the
// low 32 bits) and floats truncated toward zero (NaN or Infinity fails with
// ConversionException); double_ takes floats and integers; byteArray takes
// the text form of any value. Values of another kind in a numeric column are
// written as nulls, like none.
//
// ParquetWriter encodes rows as they are appended (memory holds the encoded
// columns, not the rows), for converters that produce rows one at a time.
// A column's finished pages move to a temporary file ("fenwa_parquet_*" in
// the temporary folder) once they pass kSpillBytes, so memory stays bounded
// by the column count, not the row count; the files go when the writer does.

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/cell_value.h"
#include "core/atomic_file.h"
#include "formats/parquet/parquet_schema.h"
#include "formats/type_inference.h"

namespace fenwa {

class ParquetWriter {
public:
    // Encoded bytes of a streamed row group.
    static constexpr std::size_t kRowGroupBytes = std::size_t(32) << 20;

    explicit ParquetWriter(ParquetSchema schema);
    // Streams into path: a row group is written out as soon as a row brings
    // the encoded rows to rowGroupBytes, however long the rows, so nothing is
    // spilled or copied twice;
    // finishFile() writes the rest and the footer and commits the file.
    ParquetWriter(ParquetSchema schema, const QString& path, std::size_t rowGroupBytes = kRowGroupBytes);
    ~ParquetWriter();
    ParquetWriter(const ParquetWriter&) = delete;
    ParquetWriter& operator=(const ParquetWriter&) = delete;

    // Value i belongs to column i; a shorter row has none in the missing places.
    void appendRow(std::span<const Value> row);
    // Cell texts coerced to their column types as coerceCellValue does (a
    // missing cell is the empty text), without building values.
    void appendTextRow(std::span<const std::string_view> cells, std::span<const ColumnType> types);
    std::int64_t rowCount() const { return rows_; }

    // The complete file.
    std::string finish();
    // Writes the complete file to path (replacing it only on success).
    void finish(const QString& path);
    // The end of a streamed file.
    void finishFile();
    // Both fail with CancelledException, writing nothing more, when the
    // conversion on this thread was cancelled (CancelScope).

    // Values of a page are flushed once they reach this many bytes.
    static constexpr std::size_t kPageBytes = 1 << 20;
    // Finished pages of a column kept in memory before they are spilled.
    static constexpr std::size_t kSpillBytes = 1 << 20;

    struct RowGroupMeta {
        std::int64_t rows = 0;
        std::vector<std::int64_t> offsets, sizes;
    };

private:
    struct Column;
    void rowAppended();
    void writeRowGroup();

    ParquetSchema schema_;
    std::vector<std::unique_ptr<Column>> columns_;
    std::int64_t rows_ = 0;
    std::unique_ptr<AtomicFile> out_;  // when streaming
    std::vector<RowGroupMeta> groups_;
    std::int64_t groupRows_ = 0;
    std::size_t rowGroupBytes_ = 0;
};

void writeParquetFile(const QString& path, const ParquetSchema& schema, const std::vector<ValueRow>& rows);

// Renames repeated column names, which other readers refuse: the second "a"
// becomes "a_2" (the next free number). Returns the (old, new) names; the
// writer leaves a conversion note for each.
std::vector<std::pair<std::string, std::string>> makeColumnNamesUnique(ParquetSchema& schema);

// PLAIN bytes of the non-null values of one column.
std::string encodePlainColumn(ParquetType type, const std::vector<ValueRow>& rows, std::size_t column);

// The FileMetaData footer for chunks at the given offsets and sizes.
std::string writeFileMetaData(const std::vector<std::int64_t>& chunkOffsets, const std::vector<std::int64_t>& chunkSizes,
                              std::int64_t rowCount, const ParquetSchema& schema);
// The same for several row groups.
std::string writeFileMetaData(const std::vector<ParquetWriter::RowGroupMeta>& groups, const ParquetSchema& schema);

}  // namespace fenwa
