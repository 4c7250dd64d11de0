// Bit-level reading and writing of codec headers (MSB first), and the start
// code search that MPEG-2 and VC-1 elementary streams share. Reads past the
// end give zero bits and set `overrun`, so a parser checks once at the end
// instead of at every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace es {

class HeaderBitReader {
public:
    HeaderBitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 1) | bit();
        return value;
    }
    std::uint32_t bit() {
        if (position_ >= size_ * 8) {
            overrun = true;
            return 0;
        }
        std::uint32_t value = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
        ++position_;
        return value;
    }
    void skip(std::size_t count) {
        position_ += count;
        if (position_ > size_ * 8)
            overrun = true;
    }
    std::size_t position() const { return position_; }

    bool overrun = false;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class HeaderBitWriter {
public:
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1u)
                bytes.back() |= std::uint8_t(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    std::size_t bitCount() const { return used_; }

    std::vector<std::uint8_t> bytes;

private:
    std::size_t used_ = 0;
};

// Offset of the next 00 00 01 xx start code at or after `from`, or `size`
// when there is none.
inline std::size_t findStartCode(const std::uint8_t* data, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i + 3 < size; ++i) {
        if (data[i + 2] > 1)
            continue; // fast skip: a start code has 0 or 1 here
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return size;
}

} // namespace es
