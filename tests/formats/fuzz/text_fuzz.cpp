// Any bytes given to the text readers end in a result or in one of our errors;
// what the CSV writer writes reads back as the same rows; the streaming JSON
// reader gives what the whole-file reader gives, records or sentence.
#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include <cstdlib>
#include <string_view>

#include "formats/text/delimited_text.h"
#include "formats/json/json_records.h"
#include "formats/json/json_stream.h"
#include "formats/utf8_text.h"
#include "formats/xml/xml_records.h"

using namespace fenwa;

namespace {

// The records of a JSON document, or the text of the error that refused it.
template <class Read>
std::pair<std::vector<Json>, QString> outcome(Read read) {
    try {
        return {read(), QString()};
    } catch (const Error& e) {
        return {{}, e.toString()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const std::string text = textFromBytes(bytes);
        const auto rows = readCsvRows(text);
        // What the reader gives survives a write and a read (a leading
        // byte-order mark is the one thing a reader drops).
        const std::string csv = encodeCsv(rows);
        if (!csv.starts_with("\xEF\xBB\xBF") && readDelimitedRows(csv, ',') != rows) std::abort();
        ndjsonText(readJsonRecords(text));
    } catch (const Error&) {
    }
    const auto whole = outcome([&] { return readJsonRecords(textFromBytes(bytes)); });
    const auto streamed = outcome([&] {
        JsonArrayObjects objects(QByteArray(bytes.data(), qsizetype(bytes.size())));
        std::vector<Json> records;
        Json object;
        while (objects.next(object)) records.push_back(std::move(object));
        return records;
    });
    if (whole != streamed) std::abort();
    try {
        for (const Json& record : ndjsonRecordsFromBytes(bytes))
            for (const auto& column : collectJsonColumns({record})) recordCellText(record, column);
    } catch (const Error&) {
    }
    try {
        xmlRecordsFromBytes(bytes);
    } catch (const Error&) {
    }
    return 0;
}
