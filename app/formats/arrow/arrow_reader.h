#pragma once

// Arrow IPC file input (the random-access format: "ARROW1", messages, a
// FlatBuffers footer, "ARROW1"), FlatBuffers read by hand with every offset
// checked against the file and every buffer against its message body.
//
// Columns of flat types become values: Int (8/16/32/64 bits; an unsigned
// 64-bit value above 2^63-1 keeps its value as text), FloatingPoint (half,
// single, double), Utf8/Binary/LargeUtf8 (strict UTF-8 text), Bool, Date
// (as "<year>-MM-dd") and Timestamp (as "yyyy-MM-ddTHH:mm:ss.SSSZ", UTC).
// List and FixedSizeList columns read "[…]" in every row, other types "{…}";
// their child arrays are skipped buffer by buffer, so the columns after them
// still read correctly. A null is none (converters write it as JSON null).
// Compressed record batches and dictionary-encoded columns are refused.
//
// ArrowIpcReader hands out rows a slice at a time, batch after batch.

#include <QString>

#include <memory>
#include <string_view>
#include <vector>

#include "formats/cell_value.h"
#include "formats/row_source.h"

namespace fenwa {

class ArrowIpcReader {
public:
    // Checks the magic and reads the footer and schema; bytes must outlive the reader.
    explicit ArrowIpcReader(std::string_view bytes);
    ~ArrowIpcReader();

    const std::vector<std::string>& columnNames() const;
    // Appends the next slice of rows (record batches in order); false once every row was read.
    bool readRows(std::vector<ValueRow>& rows);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

ValueTable readArrowBytes(std::string_view bytes);
ValueTable readArrowFile(const QString& path);
// The file mapped and read a slice at a time: memory holds the slice, not the file.
std::unique_ptr<RowSource> openArrowRows(const QString& path);

}  // namespace fenwa
