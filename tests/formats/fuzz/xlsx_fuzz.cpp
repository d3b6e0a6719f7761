// Any bytes given to the workbook reader end in sheets or in one of our errors;
// every row of a sheet is as wide as the sheet says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/errors.h"

#include "formats/xlsx/xlsx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        for (fenwa::XlsxSheet& sheet : fenwa::readXlsxBytes({reinterpret_cast<const char*>(data), size})) {
            fenwa::ValueRow row;
            for (std::size_t i = 0; i < sheet.rowCount() && i < 64; ++i) {
                sheet.row(i, row);
                if (row.size() != sheet.columnCount()) std::abort();
            }
            const std::size_t width = sheet.columnCount();
            sheet.trimTrailingEmptyRows();
            if (sheet.columnCount() != width) std::abort();
        }
    } catch (const fenwa::Error&) {
    }
    return 0;
}
