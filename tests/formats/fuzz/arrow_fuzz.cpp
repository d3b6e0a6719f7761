// Any bytes given to the Arrow IPC reader end in rows or in one of our errors.
#include <cstddef>
#include <cstdint>

#include "core/errors.h"

#include "formats/arrow/arrow_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        fenwa::readArrowBytes({reinterpret_cast<const char*>(data), size});
    } catch (const fenwa::Error&) {
    }
    return 0;
}
