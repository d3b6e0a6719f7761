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
// ArrowIpcReader hands out one record batch at a time.

#include <QString>

#include <memory>
#include <string_view>
#include <vector>

#include "formats/cell_value.h"

namespace fenwa {

class ArrowIpcReader {
public:
    // Checks the magic and reads the footer and schema; bytes must outlive the reader.
    explicit ArrowIpcReader(std::string_view bytes);
    ~ArrowIpcReader();

    const std::vector<std::string>& columnNames() const;
    std::size_t batchCount() const;
    // Appends the rows of one record batch.
    void readBatch(std::size_t index, std::vector<ValueRow>& rows);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

ValueTable readArrowBytes(std::string_view bytes);
ValueTable readArrowFile(const QString& path);

}  // namespace fenwa
