/*
 * Opens an Excel workbook archive and turns its worksheets into sparse cell stores that hand out
 * full rows. Opening follows the package relationships to the workbook part, then loads the sheet
 * list, shared strings and styles; readSheet later streams one worksheet through readSheetCells
 * and storeCell into an XlsxSheetBuilder, whose finish makes the sheet. Each part is parsed
 * through parsePart, which pulls bytes from an EntryDevice and raises that device's failure ahead
 * of any XML error. A single Budget belongs to the workbook and is charged by its parts and by
 * every sheet read from it.
 */
#include "formats/xlsx/xlsx_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/cancel_token.h"
#include "core/errors.h"
#include "core/units.h"
#include "formats/byte_view.h"
#include "formats/time_text.h"
#include "formats/utf8_text.h"

namespace fenwa {
namespace {

const QString kCorrupted = QStringLiteral("Corrupted Excel file.");
constexpr int kMaxSheetRows = 1048576;  // the rows a worksheet holds, 2^20
// 2^14, the column XFD: 24 * 676 + 6 * 26 + 4 = 16384.
constexpr int kMaxColumns = 16384;

// --- the archive -----------------------------------------------------------

// One archive entry, unpacked as it is read. Reading stops with a failure
// (checked by check()) at a damaged entry, past kXlsxMaxPartBytes, at a
// run of more than kMaxValueBytes without markup (one text that long), or
// once the conversion is cancelled.
class EntryDevice : public QIODevice {
public:
    // Takes over file, which the destructor closes; the archive it came from has to stay open
    // until then.
    EntryDevice(zip_file_t* file, QString entry, std::int64_t maxBytes)
        : file_(file), entry_(std::move(entry)), maxBytes_(maxBytes) {
        // Unbuffered, so readData writes straight into the XML reader's buffer and QIODevice keeps
        // no second copy.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~EntryDevice() override {
        // The device is closed while file_ is still valid, so nothing can read through it after
        // zip_fclose.
        close();
        zip_fclose(file_);
    }
    // Unpacking runs forward, so the device offers neither a size nor seeking.
    bool isSequential() const override { return true; }

    // Raises the failure that readData recorded. readData runs beneath QXmlStreamReader and can
    // merely return -1 there, so the exception waits until the parser has returned and parsePart
    // calls this.
    void check() const {
        switch (failure_) {
        case Failure::none: return;
        case Failure::cancelled: throw CancelledException();
        case Failure::damaged:
            throw FormatException(QStringLiteral("Damaged workbook entry ") + entry_ + QStringLiteral(": ") + reason_);
        case Failure::tooLarge:
            throw FormatException(QStringLiteral("Workbook part %1 is larger than %2 MiB unpacked; parts that large "
                                                 "cannot be read.")
                                      .arg(entry_)
                                      .arg(maxBytes_ / kMiB));
        case Failure::longText:
            throw FormatException(QStringLiteral("Workbook part %1 holds a text longer than %2 MiB; texts that long "
                                                 "cannot be read.")
                                      .arg(entry_)
                                      .arg(qint64(kMaxValueBytes) / kMiB));
        }
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        // A failure is final: later reads return -1 at once, and the first cause is the one that
        // check() reports.
        if (failure_ != Failure::none || max <= 0) return -1;
        if (CancelScope::cancelled()) {
            failure_ = Failure::cancelled;
            return -1;
        }
        const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(max));
        if (n < 0) {
            failure_ = Failure::damaged;
            reason_ = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file_)));
            return -1;
        }
        // For a sequential device 0 would mean that no data is ready yet, so the end is -1 as
        // well. failure_ stays none, which is how check() tells an end from a fault.
        if (n == 0) return -1;  // the end of the entry
        total_ += n;
        // The limit counts the bytes really unpacked, not a size that the archive declares.
        if (total_ > maxBytes_) {
            failure_ = Failure::tooLarge;
            return -1;
        }
        // The bytes since the last '<' or '>': the length of the text being read.
        const std::string_view bytes(data, std::size_t(n));
        const std::size_t first = bytes.find_first_of("<>");
        const std::size_t last = bytes.find_last_of("<>");
        // A text may be split between reads, so run_ carries its length over. If one read ends in
        // "<v>abc", run_ is 3; when the next is "de</v>", first is 2, longest is 5 and run_
        // returns to 0. A read without markup adds its whole length.
        const std::size_t longest = first == std::string_view::npos ? run_ + bytes.size() : run_ + first;
        run_ = last == std::string_view::npos ? longest : bytes.size() - 1 - last;
        // A text of exactly kMaxValueBytes still passes.
        if (longest > kMaxValueBytes) {
            failure_ = Failure::longText;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum class Failure { none, damaged, tooLarge, longText, cancelled };
    zip_file_t* file_;
    QString entry_;
    std::int64_t maxBytes_;
    Failure failure_ = Failure::none;
    QString reason_;
    qint64 total_ = 0;
    // Bytes since the last '<' or '>' of the earlier reads.
    std::size_t run_ = 0;
};

// Owns a read-only libzip handle. Entries returned by open() read through it, so they must be
// destroyed before the archive; parsePart keeps its entry local for that reason.
class ZipArchive {
public:
    explicit ZipArchive(const QString& path, std::int64_t maxPartBytes) : maxPartBytes_(maxPartBytes) {
        // A missing path or a folder counts as a file-system failure; whatever zip_open refuses
        // after this is reported as a format failure.
        if (!QFileInfo(path).isFile()) {
            throw FileSystemException(QStringLiteral("Cannot open file"), path);
        }
        int code = 0;
        const QByteArray name = QFile::encodeName(path);
        zip_ = zip_open(name.constData(), ZIP_RDONLY, &code);
        if (!zip_) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            // The message belongs to the error object, so it is copied before zip_error_fini
            // releases it.
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw FormatException(QStringLiteral("Could not open the workbook archive: ") + text);
        }
    }
    // An archive in memory; bytes must outlive it.
    explicit ZipArchive(std::string_view bytes) : maxPartBytes_(kXlsxMaxPartBytes) {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to free the buffer, which stays the caller's.
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source) {
            zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
            // A successful open hands the source to the archive; after a failed one it still
            // belongs to this code.
            if (!zip_) zip_source_free(source);
        }
        // Covers both a source that could not be created and an archive that could not be opened,
        // since both calls report into the same error object.
        if (!zip_) {
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw FormatException(QStringLiteral("Could not open the workbook archive: ") + text);
        }
        zip_error_fini(&error);
    }
    ~ZipArchive() {
        // Discarding releases the handle without writing anything back.
        if (zip_) zip_discard(zip_);
    }
    // A copy would release the same handle twice.
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The entry as a stream, or nothing when the archive has no such entry.
    std::unique_ptr<EntryDevice> open(const QString& entry) const {
        const QByteArray name = entry.toUtf8();
        zip_int64_t index = zip_name_locate(zip_, name.constData(), 0);
        // An absent entry is a normal answer, because several parts are optional; an entry that
        // exists but cannot be opened throws below.
        if (index < 0) return nullptr;
        zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (!file) throw FormatException(QStringLiteral("Damaged workbook entry ") + entry + QStringLiteral(": ") +
                                         QString::fromUtf8(zip_strerror(zip_)));
        return std::make_unique<EntryDevice>(file, entry, maxPartBytes_);
    }

private:
    zip_t* zip_ = nullptr;
    // Applies to each entry separately, not to their sum.
    std::int64_t maxPartBytes_;
};

// --- XML helpers -----------------------------------------------------------

// The next token; a document type declaration (whose entities could expand
// a small part into a huge text) is refused, as SpreadsheetML has none.
QXmlStreamReader::TokenType nextToken(QXmlStreamReader& xml, const QString& part) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::DTD)
        throw FormatException(QStringLiteral("Malformed workbook part ") + part +
                              QStringLiteral(": a document type declaration is not allowed"));
    return token;
}

// Parses a part with parse(xml, part); false when the archive has no such part.
// A failure of the stream under it (damaged, too large) is reported before
// what the truncated XML made of it.
template <class Parse>
bool parsePart(const ZipArchive& zip, const QString& part, Parse parse) {
    // Declared before the XML reader, which reads from it and so has to be destroyed first.
    const std::unique_ptr<EntryDevice> device = zip.open(part);
    // Each caller decides what absence means: relationships, styles and shared strings simply stay
    // empty, while the workbook part and a worksheet are required.
    if (!device) return false;
    QXmlStreamReader xml(device.get());
    try {
        parse(xml, part);
    } catch (const FormatException&) {
        // A parser may have rejected text that was merely cut short; check() then throws the real
        // cause, and the original exception continues if the device is sound.
        device->check();
        throw;
    }
    device->check();
    // The parsers loop until atEnd(), which is also true after an XML error, so a malformed part
    // ends their loops silently and is noticed here.
    if (xml.hasError()) {
        throw FormatException(QStringLiteral("Malformed workbook part ") + part + QStringLiteral(": ") +
                              xml.errorString());
    }
    return true;
}

bool isTrue(QStringView v) { return v == u"1" || v == u"true"; }

// Text of the current element's <t> children, runs joined; phonetic runs
// (<rPh>) are left out. The reader stands on the opening tag of si or is.
std::string readStringItem(QXmlStreamReader& xml, const QString& part) {
    QString text;
    // Counts the open elements, starting with the si or is the reader stands on, so the loop ends
    // at its closing tag. Two runs holding "ab" and "cd" give "abcd".
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = nextToken(xml, part);
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == u"rPh") {
                ++phonetic;
            } else if (xml.name() == u"t" && phonetic == 0) {
                text += xml.readElementText();
                // readElementText has already consumed the closing </t>, so the loop will not see
                // that tag and the level is taken back here.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"rPh") --phonetic;
        }
    }
    return text.toStdString();
}

// Target of a relationship, resolved against the folder of the part that owns it.
QString resolveTarget(const QString& baseDir, const QString& target) {
    // A leading slash means a path from the root of the archive, whose entry names carry no such
    // slash.
    if (target.startsWith(u'/')) return target.mid(1);
    // With the base "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
    // "../custom/a.xml" gives "custom/a.xml".
    QStringList parts = (baseDir + target).split(u'/', Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& p : parts) {
        if (p == u"..") {
            // A ".." above the root is dropped, so the result stays a plain entry name.
            if (!out.isEmpty()) out.removeLast();
        } else if (p != u".") {
            out.append(p);
        }
    }
    return out.join(u'/');
}

struct Relationship {
    QString type;
    QString target;
};

// Counts what the parts make the reader hold against what the file's size can justify.
class Budget {
public:
    // A negative size would turn into a huge unsigned allowance, so it is raised to 0 first.
    explicit Budget(qint64 fileBytes) : cells_(std::size_t(std::max<qint64>(fileBytes, 0))), fileBytes_(fileBytes) {}
    // Called before an entry is stored, so the failure comes before the memory grows. The part is
    // passed for the message alone.
    void take(const QString& part, std::uint64_t n = 1) {
        if (!cells_.take(n))
            throw FormatException(QStringLiteral("Workbook part %1 holds more entries than a workbook of %2 bytes "
                                                 "can hold; the file is damaged.")
                                      .arg(part)
                                      .arg(fileBytes_));
    }

private:
    CellBudget cells_;
    qint64 fileBytes_;
};

std::map<QString, Relationship> readRelationships(const ZipArchive& zip, const QString& relsPart,
                                                  const QString& baseDir, Budget& budget) {
    std::map<QString, Relationship> rels;
    parsePart(zip, relsPart, [&](QXmlStreamReader& xml, const QString& part) {
        while (!xml.atEnd()) {
            if (nextToken(xml, part) != QXmlStreamReader::StartElement || xml.name() != u"Relationship") continue;
            const auto a = xml.attributes();
            // An external target lies outside the archive, so it must not be resolved as an entry
            // name.
            if (a.value(QLatin1String("TargetMode")) == u"External") continue;
            budget.take(part);
            // When an Id occurs twice, the later relationship replaces the earlier one.
            rels[a.value(QLatin1String("Id")).toString()] = {
                a.value(QLatin1String("Type")).toString(),
                resolveTarget(baseDir, a.value(QLatin1String("Target")).toString())};
        }
    });
    return rels;
}

// --- number formats --------------------------------------------------------

XlsxDateKind builtinFormatKind(int id) {
    // Built-in ids come without a format code in the file, so their kind has to come from a table.
    // Id 20 gives a time and id 22 a date with time; an id not listed here formats a plain number.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58)) {
        return XlsxDateKind::date;
    }
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || id == 45 || id == 47) return XlsxDateKind::time;
    if (id == 46) return XlsxDateKind::elapsedHours;  // [h]:mm:ss
    if (id == 22) return XlsxDateKind::dateTime;
    return XlsxDateKind::none;
}

struct Styles {
    // A cell's s attribute is an index into this list, so every xf of cellXfs adds one entry, even
    // when its kind is none.
    std::vector<XlsxDateKind> xfKinds;  // per cellXfs entry
};

Styles readStyles(const ZipArchive& zip, const QString& stylesPart, Budget& budget) {
    Styles styles;
    // Filled from numFmt elements while the same pass reads cellXfs, so it relies on the number
    // formats standing first in the part, as the schema orders them.
    std::unordered_map<int, XlsxDateKind> custom;
    parsePart(zip, stylesPart, [&](QXmlStreamReader& xml, const QString& part) {
        bool inCellXfs = false;
        while (!xml.atEnd()) {
            const auto token = nextToken(xml, part);
            if (token == QXmlStreamReader::StartElement) {
                const auto name = xml.name();
                if (name == u"numFmt") {
                    const auto a = xml.attributes();
                    budget.take(part);
                    custom[a.value(QLatin1String("numFmtId")).toInt()] =
                        xlsxFormatKind(a.value(QLatin1String("formatCode")).toString().toStdString());
                } else if (name == u"cellXfs") {
                    // Other lists, such as cellStyleXfs, hold xf elements too. Counting those
                    // would shift the index of every cell style.
                    inCellXfs = true;
                } else if (name == u"xf" && inCellXfs) {
                    const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                    const auto it = custom.find(id);
                    // A format defined in the file wins over the built-in meaning of its id.
                    styles.xfKinds.push_back(it != custom.end() ? it->second : builtinFormatKind(id));
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
    });
    return styles;
}

}  // namespace

// --- sheet storage ---------------------------------------------------------

// Texts held end to end, each found by where it ends.
struct TextPool {
    std::string bytes;
    // Adding "ab" and "cde" leaves the ends 2 and 5; text 1 then runs from ends[0] = 2 up to 5. An
    // empty text repeats the previous end.
    std::vector<std::uint32_t> ends;
    std::size_t size() const { return ends.size(); }
    void add(std::string_view text) {
        bytes.append(text);
        ends.push_back(std::uint32_t(bytes.size()));
    }
    // i must be below size(). The view points into bytes, so a later add() can invalidate it.
    std::string_view at(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(begin, ends[i] - begin);
    }
};

struct XlsxSheet::Data {
    enum class Kind : std::uint8_t { boolean, integer, number, shared, text };
    struct Cell {
        // Rows and columns are counted from 0 here, while the worksheet's references count from 1.
        std::uint32_t row;
        std::uint16_t column;
        // Tells which union member is set; reading another one would be undefined.
        Kind kind;
        union {
            bool boolean;
            std::int64_t integer;
            double number;
            std::uint32_t index;  // shared: into the shared strings; text: into texts
        };
    };
    std::vector<Cell> cells;  // by row, then column
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // row index and its first cell, ascending
    // Texts belonging to this sheet alone: inline strings, formula results, error codes, dates and
    // uncalculated formulas.
    TextPool texts;
    // Shared ownership lets a sheet outlive its workbook, as it does in readXlsxWorkbook, where
    // the workbook is a temporary.
    std::shared_ptr<const TextPool> sharedStrings;

    Value value(const Cell& c) const {
        switch (c.kind) {
        case Kind::boolean: return c.boolean;
        case Kind::integer: return c.integer;
        case Kind::number: return c.number;
        case Kind::shared: return std::string(sharedStrings->at(c.index));
        case Kind::text: return std::string(texts.at(c.index));
        }
        return {};
    }
    // Numbers and booleans do not count as empty, not even 0 or false.
    bool emptyText(const Cell& c) const {
        if (c.kind == Kind::shared) return sharedStrings->at(c.index).empty();
        return c.kind == Kind::text && texts.at(c.index).empty();
    }
};

// Starts from a row of empty values and overlays the stored cells, so gaps and rows without cells
// come out blank. An out vector reused over many rows keeps its storage.
void XlsxSheet::row(std::size_t index, ValueRow& out) const {
    out.assign(columnCount_, Value());
    if (!data_) return;
    const auto begin = data_->rows.begin();
    // The search stops at rows_ rather than at the end of the list, so rows that were trimmed away
    // read as blank.
    const auto end = begin + std::ptrdiff_t(rows_);
    const auto it = std::lower_bound(begin, end, index, [](const auto& r, std::size_t i) { return r.first < i; });
    if (it == end || it->first != index) return;
    // A row's cells run up to the first cell of the next stored row. With rows (0, 0) and (4, 3)
    // over five cells, row 0 owns cells 0 to 2 and row 4 owns cells 3 and 4. The full list is
    // consulted, since a trimmed row still marks where the last kept one ends.
    const std::size_t last = std::next(it) == data_->rows.end() ? data_->cells.size() : std::next(it)->second;
    for (std::size_t k = it->second; k < last; ++k) out[data_->cells[k].column] = data_->value(data_->cells[k]);
}

ValueRow XlsxSheet::row(std::size_t index) const {
    ValueRow out;
    row(index, out);
    return out;
}

// Lowers the counts while the stored cells stay in place; columnCount_ is left as it was. A row
// goes when all its cells are empty texts.
void XlsxSheet::trimTrailingEmptyRows() {
    if (!data_) return;
    while (rows_ > 0) {
        const auto& r = data_->rows[rows_ - 1];
        const std::size_t last = rows_ == data_->rows.size() ? data_->cells.size() : data_->rows[rows_].second;
        bool empty = true;
        for (std::size_t k = r.second; k < last && empty; ++k) empty = data_->emptyText(data_->cells[k]);
        if (!empty) break;
        --rows_;
    }
    // Blank rows between the last kept row and the trimmed ones go as well: with cells in rows 0,
    // 4 and 9, where row 9 holds just an empty text, rowCount_ falls from 10 to 5.
    rowCount_ = rows_ == 0 ? 0 : std::size_t(data_->rows[rows_ - 1].first) + 1;
}

// Builds a sheet from the cells of its part, in any order.
class XlsxSheetBuilder {
public:
    using Data = XlsxSheet::Data;

    XlsxSheetBuilder(std::shared_ptr<const TextPool> sharedStrings, Budget& budget, const QString& part)
        : budget_(budget), part_(part) {
        data_->sharedStrings = std::move(sharedStrings);
    }

    // Appends a cell at a 0-based position for the caller to fill with a kind and value. The
    // reference holds until the next add(), which may move the vector.
    Data::Cell& add(int row, int column) {
        budget_.take(part_);
        Data::Cell c{};
        c.row = std::uint32_t(row);
        c.column = std::uint16_t(column);
        if (!data_->cells.empty()) {
            const Data::Cell& p = data_->cells.back();
            // An equal position also clears sorted_, because finish() removes duplicates only on
            // its sorting path.
            if (p.row > c.row || (p.row == c.row && p.column >= c.column)) sorted_ = false;
        }
        // Tracked for each cell, as the widest row can be any of them.
        width_ = std::max(width_, std::size_t(column) + 1);
        data_->cells.push_back(c);
        return data_->cells.back();
    }
    std::uint32_t addText(std::string_view text) {
        data_->texts.add(text);
        return std::uint32_t(data_->texts.size() - 1);
    }
    std::size_t sharedCount() const { return data_->sharedStrings->size(); }

    // Moves the data into the sheet, so a builder can finish once.
    XlsxSheet finish(std::string name) {
        auto& cells = data_->cells;
        if (!sorted_) {
            // The file's order decides between two values of one cell: the later one stays.
            std::stable_sort(cells.begin(), cells.end(), [](const Data::Cell& a, const Data::Cell& b) {
                return a.row != b.row ? a.row < b.row : a.column < b.column;
            });
            std::size_t kept = 0;
            for (std::size_t k = 0; k < cells.size(); ++k) {
                // After the sort, equal positions are adjacent in file order, so a cell followed
                // by its own position is dropped. A1=1, B1=2, A1=3 sorts to A1=1, A1=3, B1=2 and
                // leaves 3 and 2.
                if (k + 1 < cells.size() && cells[k + 1].row == cells[k].row && cells[k + 1].column == cells[k].column)
                    continue;
                cells[kept++] = cells[k];
            }
            cells.resize(kept);
        }
        // The cells live as long as the sheet, so spare capacity from growing is given back.
        cells.shrink_to_fit();
        // Records each row at its first cell; rows without cells get no entry, and row() relies on
        // the ascending order.
        for (std::size_t k = 0; k < cells.size(); ++k)
            if (k == 0 || cells[k].row != cells[k - 1].row) data_->rows.emplace_back(cells[k].row, std::uint32_t(k));
        XlsxSheet sheet;
        sheet.name = std::move(name);
        sheet.rows_ = data_->rows.size();
        // Counts from the top of the sheet, so blank rows above and between the data are included.
        sheet.rowCount_ = data_->rows.empty() ? 0 : std::size_t(data_->rows.back().first) + 1;
        sheet.columnCount_ = data_->rows.empty() ? 0 : width_;
        // The limit applies to the spanned grid, not the stored cells, because row() expands every
        // row to full width. A lone value in XFD1048576 spans 2^20 * 2^14 = 2^34 cells.
        if (std::int64_t(sheet.rowCount_) * std::int64_t(sheet.columnCount_) > kXlsxMaxSheetCells) {
            throw FormatException(QStringLiteral("Worksheet \"%1\" spans %2 rows and %3 columns, more than the %4 "
                                                 "cells Fenwa converts.")
                                      .arg(toQString(sheet.name))
                                      .arg(sheet.rowCount_)
                                      .arg(sheet.columnCount_)
                                      .arg(kXlsxMaxSheetCells));
        }
        sheet.data_ = std::move(data_);
        return sheet;
    }

private:
    std::shared_ptr<Data> data_ = std::make_shared<Data>();
    // Borrowed, like part_, so the workbook that owns both has to outlive the builder.
    Budget& budget_;
    const QString& part_;
    bool sorted_ = true;
    std::size_t width_ = 0;
};

namespace {

std::shared_ptr<const TextPool> readSharedStrings(const ZipArchive& zip, const QString& sharedPart, Budget& budget) {
    auto strings = std::make_shared<TextPool>();
    parsePart(zip, sharedPart, [&](QXmlStreamReader& xml, const QString& part) {
        while (!xml.atEnd()) {
            if (nextToken(xml, part) == QXmlStreamReader::StartElement && xml.name() == u"si") {
                budget.take(part);
                // Cells refer to a string by its position in the part, so an item without text
                // still takes a slot as an empty entry.
                strings->add(readStringItem(xml, part));
            }
        }
    });
    return strings;
}

// --- cells -----------------------------------------------------------------

// "BC12" -> column 54 (0-based 54), row 12; returns false when malformed or beyond XFD1048576.
bool parseCellRef(QStringView ref, int& column, int& row) {
    qsizetype i = 0;
    int col = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        // Letters are digits from 1 to 26 with no zero: "AA" is 1 * 26 + 1 = 27, returned as
        // column 26.
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Testing inside the loop also keeps a long run of letters from overflowing col.
        if (col > kMaxColumns) return false;
        ++i;
    }
    // A reference needs both parts, so "12" and "BC" are refused.
    if (col == 0 || i == ref.size()) return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1 || r > kMaxSheetRows) return false;
    // The column is returned from 0 but the row from 1, matching the counters in readSheetCells.
    // Neither is touched when the reference is refused.
    column = col - 1;
    row = r;
    return true;
}

// Tries an integer first, since a double would round large ones: 9007199254740993 would become
// 9007199254740992. Text that is no number comes back unchanged, untrimmed.
Value numberValue(const QString& text) {
    const QByteArray utf8 = text.trimmed().toUtf8();
    const char* b = utf8.constData();
    const char* e = b + utf8.size();
    std::int64_t i = 0;
    auto ri = std::from_chars(b, e, i);
    // The whole text has to be used up. For "12.5" the integer parse stops at the point, and an
    // integer too long for 64 bits sets ec; both go on to the double.
    if (ri.ec == std::errc() && ri.ptr == e && utf8.size() > 0) return i;
    double d = 0;
    auto rd = std::from_chars(b, e, d);
    if (rd.ec == std::errc() && rd.ptr == e && utf8.size() > 0) return d;
    return text.toStdString();
}

struct SheetContext {
    // Borrowed from the workbook, so a context lasts no longer than the readSheet call that makes
    // it.
    const Styles& styles;
    bool date1904;
};

// Stores the value of one cell; nothing is stored for a cell without one.
void storeCell(XlsxSheetBuilder& sheet, const SheetContext& ctx, int row, int column, const QString& type, int style,
               const std::optional<QString>& v, const std::optional<QString>& formula,
               const std::optional<std::string>& inlineText) {
    using Data = XlsxSheet::Data;
    auto text = [&](std::string_view t) {
        // c stays valid across addText, which grows the text pool and not the cells.
        Data::Cell& c = sheet.add(row, column);
        c.kind = Data::Kind::text;
        c.index = sheet.addText(t);
    };
    if (type == u"inlineStr") {
        // An <is> element takes precedence; a plain <v> is accepted as the text when there is
        // none.
        if (inlineText) return text(*inlineText);
        if (v) return text(v->toStdString());
        return;
    }
    // A formula whose result was never calculated has no <v>, or an empty one.
    const bool stored = v && (!v->isEmpty() || type == u"str");
    if (!stored && formula) {
        // The formula's own text stands in for the absent result. An empty <f>, such as a cell
        // that follows a shared formula can have, leaves the cell blank.
        if (!formula->isEmpty()) text(formula->toStdString());
        return;
    }
    if (!v) return;
    if (type == u"s") {
        bool ok = false;
        const long long index = v->trimmed().toLongLong(&ok);
        // Checked while reading, so value() can later look the string up without a test of its
        // own.
        if (!ok || index < 0 || std::uint64_t(index) >= sheet.sharedCount()) {
            throw FormatException(QStringLiteral("Invalid shared string index ") + *v);
        }
        Data::Cell& c = sheet.add(row, column);
        c.kind = Data::Kind::shared;
        c.index = std::uint32_t(index);
        return;
    }
    if (type == u"b") {
        Data::Cell& c = sheet.add(row, column);
        c.kind = Data::Kind::boolean;
        c.boolean = isTrue(v->trimmed());
        return;
    }
    // Formula strings, error codes such as #DIV/0! and ISO dates are kept as written.
    if (type == u"str" || type == u"e" || type == u"d") return text(v->toStdString());
    if (v->trimmed().isEmpty()) return;
    const Value number = numberValue(*v);
    // A style index outside the list is ignored, and the number is stored without a date meaning.
    if (style >= 0 && std::size_t(style) < ctx.styles.xfKinds.size()) {
        const XlsxDateKind kind = ctx.styles.xfKinds[std::size_t(style)];
        // A date format on something that is not a number changes nothing; the text is stored as
        // it is below.
        if (kind != XlsxDateKind::none && !std::holds_alternative<std::string>(number)) {
            const double serial = std::holds_alternative<double>(number) ? std::get<double>(number)
                                                                         : double(std::get<std::int64_t>(number));
            // Beyond this a serial's milliseconds leave the 64-bit range; such a number stays a number.
            if (std::fabs(serial) < 1e14) return text(xlsxSerialText(serial, kind, ctx.date1904));
        }
    }
    if (const auto* s = std::get_if<std::string>(&number)) return text(*s);
    Data::Cell& c = sheet.add(row, column);
    if (const auto* i = std::get_if<std::int64_t>(&number)) {
        c.kind = Data::Kind::integer;
        c.integer = *i;
    } else {
        c.kind = Data::Kind::number;
        c.number = std::get<double>(number);
    }
}

void readSheetCells(QXmlStreamReader& xml, const QString& part, XlsxSheetBuilder& sheet, const SheetContext& ctx) {
    // The current row counted from 1, 0 before the first; column is the last one filled, counted
    // from 0 and -1 at the start of a row. Together they place cells and rows that carry no
    // reference.
    int rowNumber = 0;
    int column = -1;
    bool inSheetData = false;
    auto invalid = [](const QString& what) { throw FormatException(QStringLiteral("Invalid cell reference ") + what); };
    while (!xml.atEnd()) {
        const auto token = nextToken(xml, part);
        if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData") inSheetData = false;
        if (token != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        if (name == u"sheetData") {
            inSheetData = true;
        } else if (inSheetData && name == u"row") {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A row number is taken when it moves forward; otherwise the row follows the previous
            // one. After row 5, a missing r or r="3" both give row 6.
            rowNumber = ok && r > rowNumber ? r : rowNumber + 1;
            if (rowNumber > kMaxSheetRows) invalid(QStringLiteral("(row %1)").arg(rowNumber));
            column = -1;
        } else if (inSheetData && name == u"c") {
            const auto a = xml.attributes();
            if (rowNumber == 0) rowNumber = 1;  // a cell before any row belongs to the first
            int c = column + 1;
            int r = rowNumber;
            if (a.hasAttribute(QLatin1String("r"))) {
                if (!parseCellRef(a.value(QLatin1String("r")), c, r)) invalid(a.value(QLatin1String("r")).toString());
                // A reference to a later row moves the current row on, so cells without a
                // reference continue there.
                if (r != rowNumber) rowNumber = std::max(r, rowNumber);
            }
            // parseCellRef has bounded explicit references, so this catches a cell without one
            // that follows column XFD: c is then 16384, shown as 16385.
            if (c >= kMaxColumns) invalid(QStringLiteral("(column %1 of row %2)").arg(c + 1).arg(r));
            column = c;
            const QString type = a.value(QLatin1String("t")).toString();
            bool styleOk = false;
            int style = a.value(QLatin1String("s")).toInt(&styleOk);
            // A cell without a style uses the first entry of cellXfs.
            if (!styleOk) style = 0;
            std::optional<QString> v;
            std::optional<QString> formula;
            std::optional<std::string> inlineText;
            // Collects the children up to </c> before deciding, because the meaning of <v> depends
            // on the type and on whether <f> or <is> is present.
            while (!xml.atEnd()) {
                const auto t = nextToken(xml, part);
                if (t == QXmlStreamReader::EndElement && xml.name() == u"c") break;
                if (t != QXmlStreamReader::StartElement) continue;
                if (xml.name() == u"v") {
                    v = xml.readElementText();
                } else if (xml.name() == u"f") {
                    formula = xml.readElementText();
                } else if (xml.name() == u"is") {
                    inlineText = readStringItem(xml, part);
                }
            }
            // Storage counts rows from 0.
            storeCell(sheet, ctx, rowNumber - 1, c, type, style, v, formula, inlineText);
        }
    }
}

// Writes at least two digits, so 7 gives "07"; elapsed hours can pass 99, and 123 is written in
// full.
void appendTwo(std::string& out, std::uint64_t v) {
    if (v >= 100) {
        // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
        return;
    }
    out.push_back(char('0' + v / 10));
    out.push_back(char('0' + v % 10));
}

}  // namespace

// --- public ----------------------------------------------------------------

XlsxDateKind xlsxFormatKind(const std::string& code) {
    // The scan collects which letters occur outside literals and brackets, and the kind is worked
    // out at the end. m is kept apart because it can mean month or minute.
    bool date = false;
    bool time = false;
    bool month = false;
    // Only the first section (positive numbers) decides.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (ch == ';') break;
        if (ch == '"') {
            const auto end = code.find('"', i + 1);
            // An unclosed quote ends the scan; what was seen before it still counts.
            if (end == std::string::npos) break;
            i = end;
            continue;
        }
        // These characters take the next one as a literal, a width or a fill, so in "0\d" the d is
        // no day.
        if (ch == '\\' || ch == '_' || ch == '*') {
            ++i;
            continue;
        }
        if (ch == '[') {
            const auto end = code.find(']', i + 1);
            if (end == std::string::npos) break;
            // Elapsed time is [h], [mm], [ss] (one letter, repeated); colours,
            // conditions and locales ([Magenta], [>100], [$-409]) are not.
            const std::string inner = code.substr(i + 1, end - i - 1);
            // Setting bit 0x20 turns an ASCII capital into its small letter, so [H] and [h] are
            // alike.
            const char unit = inner.empty() ? '\0' : char(inner[0] | 0x20);
            const bool elapsed = (unit == 'h' || unit == 'm' || unit == 's') &&
                                 std::all_of(inner.begin(), inner.end(), [&](char c) { return char(c | 0x20) == unit; });
            if (elapsed) {
                // Returns at once, so an elapsed unit outweighs other letters in the section, as
                // in "[h]:mm:ss".
                return unit == 'h' ? XlsxDateKind::elapsedHours
                       : unit == 'm' ? XlsxDateKind::elapsedMinutes
                                     : XlsxDateKind::elapsedSeconds;
            }
            i = end;
            continue;
        }
        // Tested before the single letters, or the M in AM/PM would be taken for a month or
        // minute. The loop's own step completes the jump over the five characters.
        if (code.compare(i, 5, "AM/PM") == 0 || code.compare(i, 5, "am/pm") == 0) {
            time = true;
            i += 4;
            continue;
        }
        if (code.compare(i, 3, "A/P") == 0 || code.compare(i, 3, "a/p") == 0) {
            time = true;
            i += 2;
            continue;
        }
        switch (ch) {
        case 'y': case 'Y': case 'd': case 'D':
            date = true;
            break;
        case 'h': case 'H': case 's': case 'S':
            time = true;
            break;
        case 'm': case 'M':
            month = true;
            break;
        default:
            break;
        }
    }
    // Beside an hour or second, m is taken as minutes: "h:mm" is a time, while "mmm" alone is a
    // date. In "yyyy-mm-dd hh:mm" the y and d have already set date.
    if (month && !time) date = true;
    if (date && time) return XlsxDateKind::dateTime;
    if (date) return XlsxDateKind::date;
    if (time) return XlsxDateKind::time;
    return XlsxDateKind::none;
}

std::string xlsxSerialText(double serial, XlsxDateKind kind, bool date1904) {
    // Rounding to milliseconds absorbs the error of a binary fraction: 1/3 of a day becomes
    // 28800000 ms, or 08:00:00, where cutting off could give 07:59:59.
    const auto totalMs = std::int64_t(std::llround(serial * 86400000.0));
    std::string out;
    if (kind == XlsxDateKind::elapsedHours || kind == XlsxDateKind::elapsedMinutes ||
        kind == XlsxDateKind::elapsedSeconds) {
        if (totalMs < 0) out += '-';
        // The magnitude is formed in unsigned arithmetic, since the smallest 64-bit integer has no
        // positive counterpart. Serial 1.5 is 129600 seconds: 36:00:00 in hours, 2160:00 in
        // minutes and 129600 in seconds.
        const std::uint64_t seconds = (totalMs < 0 ? 0 - std::uint64_t(totalMs) : std::uint64_t(totalMs)) / 1000;
        if (kind == XlsxDateKind::elapsedSeconds) {
            appendTwo(out, seconds);
            return out;
        }
        if (kind == XlsxDateKind::elapsedHours) {
            appendTwo(out, seconds / 3600);
            out += ':';
            appendTwo(out, seconds / 60 % 60);
        } else {
            appendTwo(out, seconds / 60);
        }
        out += ':';
        appendTwo(out, seconds % 60);
        return out;
    }
    std::int64_t day = totalMs / 86400000;
    std::int64_t ms = totalMs % 86400000;
    // Division rounds towards zero, but the time of day has to count forward from midnight. Serial
    // -0.25 gives day 0 and -21600000 ms, corrected to day -1 and 64800000 ms, which is 18:00:00.
    if (ms < 0) {
        ms += 86400000;
        --day;
    }
    // Day 0 of each date system, as days since 1970-01-01. The 1900 system
    // counts a 29 February 1900 that never was: serials before it are one
    // day later than the plain count, and serial 60 itself shows as 28 February.
    std::int64_t epochDays;
    if (date1904) {
        epochDays = -24107;  // 1904-01-01
    } else if (day < 60) {
        epochDays = -25568;  // 1899-12-31
    } else if (day == 60) {
        epochDays = -25568;  // the phantom day shows as 1900-02-28
        day = 59;
    } else {
        epochDays = -25569;  // 1899-12-30
    }
    // A pure time ignores the day, so 45292.75 gives 18:00:00. With a date, 45292 - 25569 = 19723
    // days after 1970-01-01, which is 2024-01-01.
    if (kind != XlsxDateKind::time) {
        out = civilDateText(epochDays + day);
    }
    if (kind == XlsxDateKind::date) return out;
    if (kind == XlsxDateKind::dateTime) out += 'T';
    // What is left below a second is dropped, not rounded, so the time cannot reach 24:00:00.
    const auto seconds = std::uint64_t(ms / 1000);
    appendTwo(out, seconds / 3600);
    out += ':';
    appendTwo(out, seconds / 60 % 60);
    out += ':';
    appendTwo(out, seconds % 60);
    return out;
}

struct XlsxWorkbook::Impl {
    struct SheetRef {
        std::string name;
        QString part;
    };

    // zip and budget are set up before the constructor body calls read(), which uses both.
    ZipArchive zip;
    Budget budget;
    // Worksheets in the order of the workbook part; sheetName and readSheet take positions in this
    // list.
    std::vector<SheetRef> refs;
    std::shared_ptr<const TextPool> sharedStrings;
    Styles styles;
    bool date1904 = false;

    Impl(const QString& path, std::int64_t maxPartBytes) : zip(path, maxPartBytes), budget(QFileInfo(path).size()) {
        read();
    }
    explicit Impl(std::string_view bytes) : zip(bytes), budget(qint64(bytes.size())) { read(); }

    void read() {
        // The workbook part is named by the package relationships.
        QString workbookPart = QStringLiteral("xl/workbook.xml");
        for (const auto& [id, rel] : readRelationships(zip, QStringLiteral("_rels/.rels"), QString(), budget)) {
            // The type is matched by its ending, because the transitional and strict variants of
            // the format use different address prefixes.
            if (rel.type.endsWith(u"/officeDocument")) workbookPart = rel.target;
        }
        // "xl/workbook.xml" splits into the folder "xl/" and the name, giving the relationships
        // part "xl/_rels/workbook.xml.rels".
        const qsizetype slash = workbookPart.lastIndexOf(u'/');
        const QString baseDir = slash >= 0 ? workbookPart.left(slash + 1) : QString();
        const QString relsPart =
            baseDir + QStringLiteral("_rels/") + workbookPart.mid(slash + 1) + QStringLiteral(".rels");
        // Read before the workbook part, whose sheet elements name their parts by relationship id
        // alone.
        const auto rels = readRelationships(zip, relsPart, baseDir, budget);

        // The usual names serve when no relationship names the part.
        QString sharedPart = baseDir + QStringLiteral("sharedStrings.xml");
        QString stylesPart = baseDir + QStringLiteral("styles.xml");
        for (const auto& [id, rel] : rels) {
            if (rel.type.endsWith(u"/sharedStrings")) sharedPart = rel.target;
            if (rel.type.endsWith(u"/styles")) stylesPart = rel.target;
        }

        const bool found = parsePart(zip, workbookPart, [&](QXmlStreamReader& xml, const QString& part) {
            while (!xml.atEnd()) {
                if (nextToken(xml, part) != QXmlStreamReader::StartElement) continue;
                const auto a = xml.attributes();
                if (xml.name() == u"workbookPr") {
                    // Without this setting the workbook keeps the 1900 date system.
                    date1904 = isTrue(a.value(QLatin1String("date1904")));
                } else if (xml.name() == u"sheet") {
                    QString rid;
                    for (const auto& attr : a) {
                        // name() leaves out the prefix, so this matches whatever prefix the file
                        // uses, and sheetId is a different name.
                        if (attr.name() == u"id") rid = attr.value().toString();  // r:id in the relationships namespace
                    }
                    const auto it = rels.find(rid);
                    // Chart sheets and other kinds without cells are passed over, so they are
                    // missing from the sheet count too.
                    if (it == rels.end() || !it->second.type.endsWith(u"/worksheet")) continue;
                    budget.take(part);
                    refs.push_back({a.value(QLatin1String("name")).toString().toStdString(), it->second.target});
                }
            }
        });
        if (!found || refs.empty()) throw FormatException(kCorrupted);
        // Worksheets refer to shared strings and styles by index, so both are loaded once here,
        // before any sheet is read.
        sharedStrings = readSharedStrings(zip, sharedPart, budget);
        styles = readStyles(zip, stylesPart, budget);
    }
};

XlsxWorkbook::XlsxWorkbook(const QString& path, std::int64_t maxPartBytes)
    : impl_(std::make_unique<Impl>(path, maxPartBytes)) {}
// The archive reads bytes in place, so they have to outlive the workbook. The int is not used.
XlsxWorkbook::XlsxWorkbook(std::string_view bytes, int) : impl_(std::make_unique<Impl>(bytes)) {}
// Defined here, where Impl is complete, because destroying it needs the full type.
XlsxWorkbook::~XlsxWorkbook() = default;

std::size_t XlsxWorkbook::sheetCount() const { return impl_->refs.size(); }
// at() throws std::out_of_range for a position past the last sheet, here and in readSheet.
const std::string& XlsxWorkbook::sheetName(std::size_t index) const { return impl_->refs.at(index).name; }

// Parses the part anew on each call and caches nothing. Although const, it reads through the
// shared archive handle and charges the shared budget, so calls on one workbook must not overlap.
XlsxSheet XlsxWorkbook::readSheet(std::size_t index) const {
    const Impl::SheetRef& ref = impl_->refs.at(index);
    XlsxSheetBuilder builder(impl_->sharedStrings, impl_->budget, ref.part);
    const SheetContext ctx{impl_->styles, impl_->date1904};
    const bool found = parsePart(impl_->zip, ref.part, [&](QXmlStreamReader& xml, const QString& part) {
        readSheetCells(xml, part, builder, ctx);
    });
    // The workbook lists this sheet, so a missing part means a broken file rather than an empty
    // sheet.
    if (!found) throw FormatException(kCorrupted);
    return builder.finish(ref.name);
}

namespace {
std::vector<XlsxSheet> readAllSheets(const XlsxWorkbook& workbook) {
    std::vector<XlsxSheet> sheets;
    sheets.reserve(workbook.sheetCount());
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) sheets.push_back(workbook.readSheet(i));
    return sheets;
}
}  // namespace

// The temporary workbook lives until readAllSheets has returned; the sheets then hold all they
// need.
std::vector<XlsxSheet> readXlsxWorkbook(const QString& path) { return readAllSheets(XlsxWorkbook(path)); }

std::vector<XlsxSheet> readXlsxBytes(std::string_view bytes) { return readAllSheets(XlsxWorkbook(bytes, 0)); }

}  // namespace fenwa
