#pragma once

// The column model shared by the Parquet writer, the reader and every
// converter to Parquet.

#include <string>
#include <vector>

#include "model/enums.h"

namespace fenwa {

struct ParquetColumn {
    std::string name;
    ParquetType type = ParquetType::byteArray;
    bool operator==(const ParquetColumn&) const = default;
};
using ParquetSchema = std::vector<ParquetColumn>;

// boolean -> boolean, integer -> int64, float_ -> double_, every other -> byteArray.
ParquetType parquetTypeFor(ColumnType type);

// Physical type codes: BOOLEAN 0, INT32 1, INT64 2, DOUBLE 5, BYTE_ARRAY 6.
int parquetTypeCode(ParquetType type);

}  // namespace fenwa
