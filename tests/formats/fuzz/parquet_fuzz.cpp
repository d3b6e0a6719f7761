// Any bytes given to the Parquet reader end in rows or in one of our errors.
#include <cstddef>
#include <cstdint>

#include "core/errors.h"

#include "formats/parquet/parquet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        fenwa::readParquetBytes({reinterpret_cast<const char*>(data), size});
    } catch (const fenwa::Error&) {
    }
    return 0;
}
