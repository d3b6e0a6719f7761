#pragma once

// Avro object-container input: header "Obj\x01", the metadata map, blocks
// with the "null" or "deflate" codec. The top-level schema's record fields
// are the columns; for any other top-level schema there are no columns and
// one empty row per object.
//
// Values: null -> none; boolean; int/long -> integer; float/double -> float;
// string/bytes -> strict UTF-8 text; enum -> its symbol; fixed -> lower-case
// hex; a union -> its branch's value; records, arrays and maps -> compact
// JSON text. Named types may be referred to by name (full or short), also
// recursively. Logical types are ignored (the stored value is read).
//
// Snappy and every other codec are refused (UnsupportedOperationException);
// malformed input is FormatException. Every length and count is checked;
// inflated blocks and decoded values are bounded.
//
// AvroContainerReader hands out rows a slice at a time, block after block.

#include <QString>

#include <memory>
#include <string_view>
#include <vector>

#include "formats/cell_value.h"
#include "formats/row_source.h"

namespace fenwa {

class AvroContainerReader {
public:
    // Reads the header, metadata and schema; bytes must outlive the reader.
    explicit AvroContainerReader(std::string_view bytes);
    ~AvroContainerReader();

    const std::vector<std::string>& columnNames() const;
    // Appends the next slice of rows (blocks in order); false once every row was read.
    bool readRows(std::vector<ValueRow>& rows);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

ValueTable readAvroBytes(std::string_view bytes);
ValueTable readAvroFile(const QString& path);
// The file mapped and read a slice at a time: memory holds the slice and the block, not the file.
std::unique_ptr<RowSource> openAvroRows(const QString& path);

}  // namespace fenwa
