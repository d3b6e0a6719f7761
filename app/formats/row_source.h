#pragma once

// Rows of a typed source (Parquet, Arrow IPC, Avro) handed out a slice at a time, so a
// converter holds one slice and the writer's buffer, never the whole table.

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel_token.h"
#include "formats/cell_value.h"
#include "formats/mapped_file.h"

namespace fenwa {

// A slice ends after kSliceRows rows or at the row that brings its texts to kSliceBytes.
inline constexpr std::size_t kSliceRows = 4096;
inline constexpr std::size_t kSliceBytes = std::size_t(8) << 20;

// The bytes of a row's texts, which the slice bound counts.
inline std::size_t textBytes(const ValueRow& row) {
    std::size_t n = 0;
    for (const Value& v : row)
        if (const auto* s = std::get_if<std::string>(&v)) n += s->size();
    return n;
}

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const std::vector<std::string>& columnNames() const = 0;
    // Replaces rows with the next slice; false, rows empty, once every row was handed out.
    virtual bool next(std::vector<ValueRow>& rows) = 0;
};

// Opens a source file of one of the typed formats; the readers' errors as they read.
using RowSourceOpener = std::unique_ptr<RowSource> (*)(const QString& path);

// A reader (constructed over bytes, with columnNames() and readRows(rows) that
// appends a slice) over its mapped file: the pages read go back between slices,
// a file cut short while it is read fails instead of converting zeros, and a
// cancelled conversion stops before the next slice.
template <class Reader>
class MappedRows final : public RowSource {
public:
    explicit MappedRows(const QString& path) : file_(path), reader_(file_.bytes()), names_(reader_.columnNames()) {}
    const std::vector<std::string>& columnNames() const override { return names_; }
    bool next(std::vector<ValueRow>& rows) override {
        rows.clear();
        CancelScope::check();
        file_.release();
        const bool more = reader_.readRows(rows);
        file_.requireWhole();
        return more;
    }

private:
    MappedFile file_;
    Reader reader_;
    std::vector<std::string> names_;
};

// Every row of a reader over bytes in memory.
template <class Reader>
ValueTable readAllRows(std::string_view bytes) {
    Reader reader(bytes);
    ValueTable table;
    table.columns = reader.columnNames();
    while (reader.readRows(table.rows)) {
    }
    return table;
}

}  // namespace fenwa
