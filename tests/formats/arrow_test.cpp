/*
 * Checks the Arrow reader against files that Python writes into a temporary directory and against
 * bytes built or damaged here. Whole files are compared with the columns and rows in
 * expected.json. Bad input goes through the errorOf helpers, which turn a thrown error into text,
 * so the tests pin the exact wording of most refusals and not just the fact of one.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

#include "formats/arrow/arrow_reader.h"
#include "core/errors.h"
#include "conversion_test_util.h"

using namespace fenwa;

namespace {

QString errorOf(const QString& path) {
    return test::errorOf([&] { readArrowFile(path); });
}

QString errorOfBytes(std::string_view bytes) {
    return test::errorOf([&] { readArrowBytes(bytes); });
}

class ArrowPeers : public ::testing::Test {
protected:
    // The skip returns from SetUp at once, so the script is not started without the interpreter.
    // Each test has its own fixture object, so the script runs anew for each.
    void SetUp() override {
        if (!QFileInfo::exists(test::peerPython())) GTEST_SKIP() << "peer environment missing (run scripts/setup)";
        test::runPeerScript("arrow_peer.py", {dir.path()});
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ArrowPeers, ReadsEveryTypePyArrowWritesAcrossBatches) {
    const Json expected = Json::parse(test::readAll(dir.filePath("expected.json")).toStdString());
    const ValueTable t = readArrowFile(dir.filePath("types.arrow"));
    EXPECT_EQ(Json(t.columns), expected["columns"]);
    test::expectSameRows(expected["rows"], t.rows, "types.arrow");
}

TEST_F(ArrowPeers, EmptyFilesAndRefusals) {
    const ValueTable empty = readArrowFile(dir.filePath("empty.arrow"));
    EXPECT_EQ(empty.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(errorOf(dir.filePath("zstd.arrow")),
              "FormatException: This Arrow file uses compressed record batches (LZ4 or ZSTD), which Fenwa cannot read "
              "yet. Re-save it without compression.");
    EXPECT_EQ(errorOf(dir.filePath("dictionary.arrow")),
              "FormatException: This Arrow file uses dictionary-encoded columns (\"kind\"), which Fenwa cannot read "
              "yet. Re-save it without dictionary encoding.");
}

TEST_F(ArrowPeers, TruncatedAndDamagedFilesFailCleanly) {
    const QByteArray bytes = test::readAll(dir.filePath("types.arrow"));
    const std::string whole(bytes.constData(), std::size_t(bytes.size()));
    // Every truncation keeps the end magic but loses data: an error, never a crash.
    for (std::size_t cut = 8; cut + 16 < whole.size(); cut += 97) {
        // The last 10 bytes are the 4-byte footer length and the 6-byte magic. As cut stays more
        // than 16 below the size, at least 7 bytes in front of them are always lost.
        const std::string damaged = whole.substr(0, cut) + whole.substr(whole.size() - 10);
        EXPECT_TRUE(errorOfBytes(damaged).startsWith("FormatException: ")) << cut;
    }
    for (std::size_t at = 8; at + 10 < whole.size(); at += 13) {
        // Starts from a fresh copy so that damage does not add up. The first 8 and last 10 bytes
        // stay whole, so the damage lies behind the magic.
        std::string flipped = whole;
        flipped[at] = char(flipped[at] ^ 0x5A);
        errorOfBytes(flipped);  // any outcome but a crash
    }
}

TEST(ArrowReader, MagicIsChecked) {
    EXPECT_EQ(errorOfBytes("ARROW1\0\0 not really"),
              "FormatException: Not a valid Arrow IPC file — magic bytes do not match.");
    EXPECT_EQ(errorOfBytes(""), "FormatException: Not a valid Arrow IPC file — magic bytes do not match.");
}

namespace {

void put32(std::string& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(std::string& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// An Arrow file whose only schema field has fanOut children, each the same
// table, whose children are again one table listed fanOut times, depth deep.
// (FlatBuffers offsets point forward, so each level lies after the one above.)
std::string sharedChildrenFile(int depth, int fanOut) {
    std::string fb(4, '\0');  // root offset
    // Returns a position, not a pointer, because a later resize may move the buffer. New bytes are
    // zero, so a vtable slot left unwritten means an absent field.
    auto grow = [&](std::size_t n) {
        const std::size_t at = fb.size();
        fb.resize(at + n, '\0');
        return at;
    };
    // vtables: footer and schema (slot 1), node (slot 5), leaf (none)
    const std::size_t vFooter = grow(8), vNode = grow(16), vLeaf = grow(4);
    // A vtable holds its own size, its table's size, then one 16-bit position per slot. Slot 1 is
    // therefore at 4 + 2 * 1 = 6 and slot 5 at 4 + 2 * 5 = 14; both place the value 4 bytes into
    // the table.
    put16(fb, vFooter, 8), put16(fb, vFooter + 2, 8), put16(fb, vFooter + 6, 4);
    put16(fb, vNode, 16), put16(fb, vNode + 2, 8), put16(fb, vNode + 14, 4);
    put16(fb, vLeaf, 4), put16(fb, vLeaf + 2, 4);
    const std::size_t footer = grow(8), schema = grow(8), fields = grow(8);
    put32(fb, 0, std::uint32_t(footer));
    // A table begins with the distance back to its vtable, here 32 - 4 = 28, while the other
    // offsets count forward from where they are stored.
    put32(fb, footer, std::uint32_t(footer - vFooter));
    put32(fb, footer + 4, std::uint32_t(schema - (footer + 4)));
    put32(fb, schema, std::uint32_t(schema - vFooter));
    put32(fb, schema + 4, std::uint32_t(fields - (schema + 4)));
    put32(fb, fields, 1);
    std::size_t from = fields + 4;  // the offset that points at the next level
    for (int d = 0; d < depth; ++d) {
        const std::size_t node = grow(8), vec = grow(4 + 4 * std::size_t(fanOut));
        put32(fb, from, std::uint32_t(node - from));
        put32(fb, node, std::uint32_t(node - vNode));
        put32(fb, node + 4, std::uint32_t(vec - (node + 4)));
        put32(fb, vec, std::uint32_t(fanOut));
        from = vec + 4;
        // Nothing grows before the next round, so the next node, or the leaf after the last round,
        // begins here. Each entry needs its own distance to reach that one place.
        const std::size_t next = fb.size();  // the next level's node starts here
        for (int k = 0; k < fanOut; ++k) put32(fb, vec + 4 + 4 * std::size_t(k), std::uint32_t(next - (vec + 4 + 4 * std::size_t(k))));
    }
    const std::size_t leaf = grow(4);
    put32(fb, from, std::uint32_t(leaf - from));
    put32(fb, leaf, std::uint32_t(leaf - vLeaf));
    std::string file("ARROW1\0\0", 8);
    file += fb;
    std::string length(4, '\0');
    put32(length, 0, std::uint32_t(fb.size()));
    return file + length + "ARROW1";
}

}  // namespace

TEST(ArrowReader, CountsFromTheFileAreBoundedByItsSize) {
    // A child listed again and again: 4^30 fields from a few hundred bytes.
    EXPECT_EQ(errorOfBytes(sharedChildrenFile(30, 4)),
              "FormatException: Arrow file is corrupt: the schema lists more fields than the file holds.");
    // The same shape with only 1 + 2 + 4 = 7 fields is accepted, so a shared child alone is no
    // reason to refuse.
    EXPECT_EQ(errorOfBytes(sharedChildrenFile(2, 2)), "(no error)");
}

TEST_F(ArrowPeers, BatchLengthTimesColumnsDoesNotWrapAround) {
    // Four columns of three rows, the batch length then set to 2^62: times four it wraps to 0.
    const QString path = dir.filePath("four.arrow");
    const auto py = test::runProcess(
        test::peerPython(),
        {"-c",
         "import sys,pyarrow as pa,pyarrow.ipc as ipc\n"
         "t=pa.table({k:pa.array([10,20,30],pa.int64()) for k in 'abcd'})\n"
         "w=ipc.new_file(sys.argv[1],t.schema)\nw.write_table(t)\nw.close()\n",
         path});
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QByteArray bytes = test::readAll(path);
    EXPECT_EQ(readArrowBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))).rows.size(), 3u);
    std::string patched(bytes.constData(), std::size_t(bytes.size()));
    // The number 3 as a little-endian 64-bit integer. Every match is replaced, since the file is
    // not parsed to find the batch length; the values 10, 20 and 30 do not match.
    const std::string three("\x03\0\0\0\0\0\0\0", 8);
    const std::string huge("\0\0\0\0\0\0\0\x40", 8);
    int replaced = 0;
    for (std::size_t at = patched.find(three); at != std::string::npos; at = patched.find(three, at + 8), ++replaced)
        patched.replace(at, 8, huge);
    ASSERT_GT(replaced, 0);
    EXPECT_EQ(errorOfBytes(patched),
              "FormatException: Arrow file is corrupt: a record batch declares more rows than the file holds.");
}
