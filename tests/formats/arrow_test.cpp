#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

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
        const std::string damaged = whole.substr(0, cut) + whole.substr(whole.size() - 10);
        EXPECT_TRUE(errorOfBytes(damaged).startsWith("FormatException: ")) << cut;
    }
    for (std::size_t at = 8; at + 10 < whole.size(); at += 13) {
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
