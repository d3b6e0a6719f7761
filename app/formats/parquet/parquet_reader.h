#pragma once

// Parquet input. Reads flat files whose column chunks are uncompressed and
// PLAIN-encoded: the standard layout (Thrift PageHeaders, DATA_PAGE or
// DATA_PAGE_V2, RLE definition levels for OPTIONAL columns, bit-packed
// booleans; one or more pages per chunk and any number of row groups) and
// the older application layout (a u32 header length before each column's
// single page, one byte per boolean, no definition levels). Compressed,
// dictionary-encoded and nested files are refused with a message telling
// the user to convert them to CSV with another tool first.
//
// Values: BOOLEAN -> bool, INT32/INT64 -> integer, FLOAT/DOUBLE -> float,
// BYTE_ARRAY -> strict UTF-8 text, FIXED_LEN_BYTE_ARRAY -> lower-case hex,
// INT96 -> UTC timestamp text; nulls -> none. The schema reports the
// ParquetType of each physical type (0 boolean, 1 int32, 2 int64, 5 double_,
// anything else byteArray).
//
// Every offset, length and count is checked before use; failures are
// FormatException with the texts users see.

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "formats/cell_value.h"
#include "formats/parquet/parquet_schema.h"

namespace fenwa {

class ParquetFileReader {
public:
    // Checks the magic and parses the footer; bytes must outlive the reader.
    explicit ParquetFileReader(std::string_view bytes);
    ~ParquetFileReader();

    const ParquetSchema& schema() const;
    std::vector<std::string> columnNames() const;
    std::size_t rowGroupCount() const;
    // Appends the rows of one row group.
    void readRowGroup(std::size_t index, std::vector<ValueRow>& rows);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

ValueTable readParquetBytes(std::string_view bytes);
ValueTable readParquetFile(const QString& path);

// count PLAIN values of one type from offset (the application layout:
// booleans one byte each); reads past the end fail.
std::vector<Value> decodePlainValues(ParquetType type, std::string_view bytes, std::size_t offset, std::size_t count);

}  // namespace fenwa
