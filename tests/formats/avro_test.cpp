/*
 * Checks the Avro reader against files written by a Python script and against containers assembled
 * here byte by byte. The helpers nest: zigzag encodes a number, avroString puts a length before
 * its bytes, block wraps encoded objects, and container puts the header in front. That lets a test
 * declare a count or size that its data does not back up, and then check which error the reader
 * gives.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <zlib.h>

#include "formats/avro/avro_reader.h"
#include "core/errors.h"
#include "conversion_test_util.h"

using namespace fenwa;

namespace {

QString errorOfBytes(std::string_view bytes) {
    return test::errorOf([&] { readAvroBytes(bytes); });
}

std::string zigzag(std::int64_t n) {
    // Maps small numbers of either sign to small unsigned ones: 5 becomes 10 and -6 becomes 11.
    // The loop then writes 7 bits per byte, lowest first, with the high bit set while more follow,
    // so 1000 becomes 2000 and is written as D0 0F.
    std::uint64_t v = (std::uint64_t(n) << 1) ^ std::uint64_t(n >> 63);
    std::string out;
    while (v >= 0x80) {
        out += char((v & 0x7F) | 0x80);
        v >>= 7;
    }
    return out + char(v);
}

std::string avroString(std::string_view s) { return zigzag(std::int64_t(s.size())) + std::string(s); }

// A container header with the given schema and codec, then the given blocks.
std::string container(const std::string& schema, const std::string& codec, const std::string& blocks = {}) {
    std::string meta = avroString("avro.schema") + avroString(schema);
    int entries = 1;
    if (!codec.empty()) {
        meta += avroString("avro.codec") + avroString(codec);
        ++entries;
    }
    // The metadata is a map: the entry count, the pairs, then a count of 0 that ends it. The 16
    // bytes of 'S' are the sync marker, which block must repeat after its data.
    return std::string("Obj\x01", 4) + zigzag(entries) + meta + zigzag(0) + std::string(16, 'S') + blocks;
}

// avroString serves here because a block, too, gives its size in bytes before its data. The count
// is free to disagree with that data.
std::string block(std::int64_t count, const std::string& data) { return zigzag(count) + avroString(data) + std::string(16, 'S'); }

std::string rawDeflate(const std::string& data) {
    z_stream z{};
    // Negative window bits give a raw deflate stream without the zlib header and checksum, which
    // is the form Avro uses. The output is sized by deflateBound, so one call with Z_FINISH has
    // room for it all, and the unused end is cut off afterwards.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

class AvroPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(test::peerPython())) GTEST_SKIP() << "peer environment missing (run scripts/setup)";
        test::runPeerScript("avro_peer.py", {dir.path()});
        expected = Json::parse(test::readAll(dir.filePath("expected.json")).toStdString());
    }
    QTemporaryDir dir;
    Json expected;
};

}  // namespace

TEST_F(AvroPeers, ReadsFastavroFilesWithEveryCodecWeSupport) {
    for (const char* name : {"null", "deflate", "blocks", "not_record"}) {
        const ValueTable t = readAvroFile(dir.filePath(QString::fromLatin1(name) + ".avro"));
        EXPECT_EQ(Json(t.columns), expected[name]["columns"]) << name;
        test::expectSameRows(expected[name]["rows"], t.rows, name);
    }
}

TEST_F(AvroPeers, RefusesOtherCodecs) {
    EXPECT_EQ(errorOfBytes(test::readAll(dir.filePath("bzip2.avro")).toStdString()),
              "Unsupported operation: Avro file uses the \"bzip2\" codec, which is not supported. Re-save using the "
              "null or deflate codec.");
}

TEST(AvroReader, HeaderChecksAndSnappy) {
    EXPECT_EQ(errorOfBytes("Obj"), "FormatException: Not a valid Avro file — magic bytes do not match Obj\\x01.");
    EXPECT_EQ(errorOfBytes("Obj\x02...."), "FormatException: Not a valid Avro file — magic bytes do not match Obj\\x01.");
    const std::string schema = R"({"type":"record","name":"R","fields":[{"name":"a","type":"int"}]})";
    // The container has no blocks, so the codec must be refused from the header alone.
    EXPECT_EQ(errorOfBytes(container(schema, "snappy")),
              "Unsupported operation: Avro file uses Snappy compression, which is not supported. Re-save using the "
              "null or deflate codec.");
    EXPECT_TRUE(errorOfBytes(container("[1,2]", "")).startsWith("FormatException: Avro schema is invalid"));
    EXPECT_TRUE(errorOfBytes(container(R"({"type":"record","name":"R","fields":[{"name":3,"type":"int"}]})", ""))
                    .startsWith("FormatException: Avro schema is invalid: a field name is not a text."));
    EXPECT_TRUE(errorOfBytes(container(R"({"type":"record","name":"R","fields":[{"name":"a","type":"Nope"}]})", ""))
                    .contains("unknown type \"Nope\""));
}

TEST(AvroReader, BlocksValuesAndBounds) {
    const std::string schema =
        R"({"type":"record","name":"R","fields":[{"name":"a","type":"long"},{"name":"e","type":{"type":"enum","name":"E","symbols":["X","Y"]}}]})";
    // No codec entry reads as null; a block count of 0 stops the reading.
    const std::string file = container(schema, "", block(2, zigzag(5) + zigzag(1) + zigzag(-6) + zigzag(0)) + zigzag(0) + "junk");
    const ValueTable t = readAvroBytes(file);
    EXPECT_EQ(t.columns, (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(t.rows, (std::vector<ValueRow>{{Value(std::int64_t(5)), Value(std::string("Y"))},
                                             {Value(std::int64_t(-6)), Value(std::string("X"))}}));
    // Two symbols allow only the indexes 0 and 1. The next two cases run out of bytes: one inside
    // an object, the other with a block that claims 1000 bytes and has 2.
    EXPECT_TRUE(errorOfBytes(container(schema, "", block(1, zigzag(1) + zigzag(2)))).contains("enum index 2"));
    EXPECT_TRUE(errorOfBytes(container(schema, "", block(1, zigzag(1)))).startsWith("FormatException: Avro file is truncated"));
    EXPECT_TRUE(errorOfBytes(container(schema, "", zigzag(1) + zigzag(1000) + "ab")).startsWith("FormatException: "));
    // A huge object count over an empty schema cannot make the reader allocate without bound.
    const std::string empty = R"({"type":"record","name":"R","fields":[{"name":"n","type":"null"}]})";
    EXPECT_TRUE(errorOfBytes(container(empty, "", block(std::int64_t(1) << 40, ""))).contains("more objects"));
    // Here the huge count is inside one object: null items take no bytes, so the size of the data
    // cannot limit the array.
    const std::string nulls = R"({"type":"record","name":"R","fields":[{"name":"l","type":{"type":"array","items":"null"}}]})";
    EXPECT_TRUE(errorOfBytes(container(nulls, "", block(1, zigzag(std::int64_t(1) << 40)))).contains("outnumber"));
    // Four columns times 2^62 objects wraps to 0: it must still be refused.
    const std::string fourNulls = R"({"type":"record","name":"R","fields":[{"name":"a","type":"null"},)"
                                  R"({"name":"b","type":"null"},{"name":"c","type":"null"},{"name":"d","type":"null"}]})";
    EXPECT_TRUE(errorOfBytes(container(fourNulls, "", block(std::int64_t(1) << 62, ""))).contains("more objects"));
    // A record of two fields of the same record of no bytes, 23 deep: 2^23 values from one object.
    std::string nested = R"({"type":"record","name":"L0","fields":[{"name":"x","type":"null"}]})";
    for (int d = 1; d <= 23; ++d) {
        const std::string inner = "L" + std::to_string(d - 1);
        // Avro defines a named type once and refers to it by name afterwards, so field a holds the
        // full definition and b only the name. The schema text grows by a fixed amount per level
        // while the number of values doubles.
        nested = R"({"type":"record","name":"L)" + std::to_string(d) + R"(","fields":[{"name":"a","type":)" + nested +
                 R"(},{"name":"b","type":")" + inner + R"("}]})";
    }
    const std::string top = R"({"type":"record","name":"T","fields":[{"name":"v","type":)" + nested + "}]}";
    EXPECT_TRUE(errorOfBytes(container(top, "", block(1, ""))).contains("outnumber"));
    EXPECT_TRUE(errorOfBytes(container(schema, "deflate", block(1, "not deflate"))).contains("cannot be inflated"));
    // A block that inflates a thousandfold reads whole.
    const std::string big(20 << 20, 'a');
    const std::string text = R"({"type":"record","name":"R","fields":[{"name":"s","type":"string"}]})";
    const ValueTable inflated = readAvroBytes(container(text, "deflate", block(1, rawDeflate(avroString(big)))));
    // Stops the test here if the row is missing, since the next line indexes into it.
    ASSERT_EQ(inflated.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(inflated.rows[0][0]).size(), big.size());
}
