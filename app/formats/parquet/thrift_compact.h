#pragma once

// Thrift compact protocol, the subset Parquet metadata uses.
// Field header: (id delta << 4) | type when the delta is 1..15, else the type
// byte and the id as a zigzag varint; the previous id restarts at 0 in every
// struct. Integers are zigzag varints, binary is a varint length and bytes,
// a list header is (size << 4) | type, or 0xF0 | type and a varint size from
// 15 elements on; a struct ends with a 0 byte.
//
// ThriftCompactReader reads from a bounded view and checks every length and
// count against the bytes that remain; it never allocates from a count.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa {

namespace thrift {
enum Type : std::uint8_t {
    kStop = 0,
    kBoolTrue = 1,
    kBoolFalse = 2,
    kByte = 3,
    kI16 = 4,
    kI32 = 5,
    kI64 = 6,
    kDouble = 7,
    kBinary = 8,
    kList = 9,
    kSet = 10,
    kMap = 11,
    kStruct = 12,
};
}  // namespace thrift

class ThriftCompactWriter {
public:
    void fieldHeader(int id, std::uint8_t type);
    void i32Field(int id, std::int32_t value);
    void i64Field(int id, std::int64_t value);
    void binaryField(int id, std::string_view bytes);
    // Opens a struct-typed field; close it with structEnd().
    void structField(int id);
    void listField(int id, std::uint8_t elementType, std::size_t size);
    void listHeader(std::uint8_t elementType, std::size_t size);
    // Starts a struct element of a list (no field header).
    void structBegin();
    void structEnd();

    void varint(std::uint64_t value);
    void i32(std::int32_t value);
    void i64(std::int64_t value);
    void binary(std::string_view bytes);

    const std::string& bytes() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    int lastId_ = 0;
    std::vector<int> idStack_;
};

class ThriftCompactReader {
public:
    struct Field {
        int id = 0;
        std::uint8_t type = thrift::kStop;
        bool stop() const { return type == thrift::kStop; }
        // Value of a boolean field (carried in its type).
        bool boolValue() const { return type == thrift::kBoolTrue; }
    };
    struct List {
        std::uint8_t elementType = 0;
        std::uint32_t size = 0;
    };

    explicit ThriftCompactReader(std::string_view bytes, std::size_t depthLimit = 64);

    // Call structBegin() on entering every struct and structEnd() after its
    // stop field; readField() keeps the previous id per struct.
    void structBegin();
    void structEnd();
    Field readField();
    List readListHeader();
    // Reads a whole struct: handle(field) reads the fields it knows and
    // returns false for the others, which are skipped.
    template <class Handle>
    void readStruct(Handle&& handle) {
        structBegin();
        for (;;) {
            const Field f = readField();
            if (f.stop()) break;
            if (!handle(f)) skip(f.type);
        }
        structEnd();
    }

    std::uint64_t readVarint();
    std::int32_t readI32();
    std::int64_t readI64();
    std::uint8_t readByte();
    std::string_view readBinary();
    std::string readString();  // binary as strict UTF-8
    void skip(std::uint8_t type);

    std::size_t position() const { return pos_; }

private:
    [[noreturn]] void truncated() const;

    std::string_view bytes_;
    std::size_t pos_ = 0;
    int lastId_ = 0;
    std::vector<int> idStack_;
    std::size_t depthLimit_;
};

}  // namespace fenwa
