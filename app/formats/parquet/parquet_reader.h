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
// INT96 -> UTC timestamp text; nulls -> none. Logical types: unsigned
// integers (text above the signed range), FLOAT16, and DECIMAL over INT32,
// INT64, FIXED_LEN_BYTE_ARRAY or BYTE_ARRAY as its exact decimal text (an
// integer for scale 0); a DECIMAL whose precision or scale its physical type
// cannot hold (9, 18 and 76 digits) is refused. The schema reports the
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
#include "formats/row_source.h"

namespace fenwa {

class ParquetFileReader {
public:
    // Checks the magic and parses the footer; bytes must outlive the reader.
    explicit ParquetFileReader(std::string_view bytes);
    ~ParquetFileReader();

    const ParquetSchema& schema() const;
    std::vector<std::string> columnNames() const;
    // Appends the next slice of rows (row groups in order, each read a page at a time);
    // false once every row was read.
    bool readRows(std::vector<ValueRow>& rows);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

ValueTable readParquetBytes(std::string_view bytes);
ValueTable readParquetFile(const QString& path);
// The file mapped and read a slice at a time: memory holds the slice, not the file.
std::unique_ptr<RowSource> openParquetRows(const QString& path);

// count PLAIN values of one type from offset (the application layout:
// booleans one byte each); reads past the end fail.
std::vector<Value> decodePlainValues(ParquetType type, std::string_view bytes, std::size_t offset, std::size_t count);

}  // namespace fenwa
