// The one writer under all of the disc's file formats: big-endian numbers,
// bit fields most significant bit first, fixed-size text fields, and places
// reserved for lengths and addresses that are only known once the part they
// describe has been written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bd {

class ByteWriter {
public:
    std::size_t position() const { return buf_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return buf_; }
    std::vector<std::uint8_t> take() { return std::move(buf_); }

    void put8(std::uint32_t v) {
        requireAligned();
        buf_.push_back(static_cast<std::uint8_t>(v));
    }
    void put16(std::uint32_t v) { putBig(v, 2); }
    void put32(std::uint32_t v) { putBig(v, 4); }
    void put64(std::uint64_t v) { putBig(v, 8); }
    void putZeros(std::size_t count) {
        requireAligned();
        buf_.insert(buf_.end(), count, 0);
    }
    void putBytes(const std::vector<std::uint8_t>& data) {
        requireAligned();
        buf_.insert(buf_.end(), data.begin(), data.end());
    }

    // A text field of exactly `size` bytes: the text, then zero bytes.
    void putText(const std::string& text, std::size_t size) {
        if (text.size() > size)
            throw std::invalid_argument("text \"" + text + "\" does not fit a field of " +
                                        std::to_string(size) + " bytes");
        requireAligned();
        buf_.insert(buf_.end(), text.begin(), text.end());
        buf_.insert(buf_.end(), size - text.size(), 0);
    }

    // Bit fields, most significant bit first; a run of them must end on a
    // byte boundary before the next byte-wise put.
    void putBits(std::uint64_t value, unsigned count) {
        while (count > 0) {
            --count;
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> count) & 1));
            if (++accBits_ == 8) {
                buf_.push_back(acc_);
                acc_ = 0;
                accBits_ = 0;
            }
        }
    }
    void putFlag(bool flag) { putBits(flag ? 1 : 0, 1); }

    // Reserves a 32-bit field for a value known later; returns its place.
    std::size_t reserve32() {
        std::size_t at = position();
        put32(0);
        return at;
    }
    std::size_t reserve16() {
        std::size_t at = position();
        put16(0);
        return at;
    }
    std::size_t reserve8() {
        std::size_t at = position();
        put8(0);
        return at;
    }
    void patch32(std::size_t at, std::uint32_t v) { patchBig(at, v, 4); }
    void patch16(std::size_t at, std::uint32_t v) { patchBig(at, v, 2); }
    void patch8(std::size_t at, std::uint32_t v) { patchBig(at, v, 1); }

    // Fills a reserved length field with the number of bytes written after it.
    void closeLength32(std::size_t at) { closeLength(at, 4); }
    void closeLength16(std::size_t at) { closeLength(at, 2); }
    void closeLength8(std::size_t at) { closeLength(at, 1); }

private:
    void closeLength(std::size_t at, unsigned size) {
        const std::uint64_t length = position() - at - size;
        if (size < 8 && length >> (8 * size) != 0)
            throw std::invalid_argument("a length of " + std::to_string(length) +
                                        " bytes does not fit " + std::to_string(8 * size) +
                                        " bits");
        patchBig(at, length, size);
    }
    void requireAligned() const {
        if (accBits_ != 0)
            throw std::logic_error("bit fields do not end on a byte boundary");
    }
    void putBig(std::uint64_t v, unsigned size) {
        requireAligned();
        for (unsigned i = size; i-- > 0;)
            buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void patchBig(std::size_t at, std::uint64_t v, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            buf_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (size - 1 - i)));
    }

    std::vector<std::uint8_t> buf_;
    std::uint8_t acc_ = 0;
    unsigned accBits_ = 0;
};

} // namespace bd
