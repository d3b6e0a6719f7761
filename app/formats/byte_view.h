#pragma once

// Little-endian reads from a byte range with every access checked; a read
// outside the range calls the owner's failure function (which throws).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/units.h"

namespace fenwa {

class ByteView {
public:
    using Fail = void (*)(std::size_t offset, std::size_t length, std::size_t size);

    ByteView(std::string_view bytes, Fail fail) : bytes_(bytes), fail_(fail) {}

    std::size_t size() const { return bytes_.size(); }
    std::string_view bytes() const { return bytes_; }
    bool contains(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    void require(std::uint64_t offset, std::uint64_t length) const {
        if (!contains(offset, length)) fail_(std::size_t(offset), std::size_t(length), bytes_.size());
    }
    std::string_view slice(std::uint64_t offset, std::uint64_t length) const {
        require(offset, length);
        return bytes_.substr(std::size_t(offset), std::size_t(length));
    }
    template <class T>
    T get(std::uint64_t offset) const {
        require(offset, sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    std::uint8_t u8(std::uint64_t o) const { return get<std::uint8_t>(o); }
    std::uint16_t u16(std::uint64_t o) const { return get<std::uint16_t>(o); }
    std::uint32_t u32(std::uint64_t o) const { return get<std::uint32_t>(o); }
    std::int32_t i32(std::uint64_t o) const { return get<std::int32_t>(o); }
    std::int64_t i64(std::uint64_t o) const { return get<std::int64_t>(o); }

private:
    std::string_view bytes_;
    Fail fail_;
};

// The longest line, field or value a reader holds: longer ones are refused
// with a sentence instead of growing memory without bound.
inline constexpr std::size_t kMaxValueBytes = std::size_t(64 * kMiB);

// Caps the number of cells a reader materialises: a hostile file cannot make
// a reader allocate far more than its own size would justify.
class CellBudget {
public:
    explicit CellBudget(std::size_t inputBytes) : left_(std::uint64_t(inputBytes) * 8 + (1u << 22)) {}
    // False when n more cells would exceed the budget.
    bool take(std::uint64_t n) {
        if (n > left_) return false;
        left_ -= n;
        return true;
    }
    // The same for count rows of width cells each, without overflowing.
    bool take(std::uint64_t count, std::uint64_t width) {
        if (width != 0 && count > left_ / width) return false;
        return take(count * width);
    }

private:
    std::uint64_t left_;
};

}  // namespace fenwa
