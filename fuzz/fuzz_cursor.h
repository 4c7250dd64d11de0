// Reads a fuzzer's input front to back as the choices and bytes of a run;
// past its end every read gives zeros, so any input makes a whole run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
    std::uint8_t byte() {
        if (left_ == 0)
            return 0;
        --left_;
        return *data_++;
    }
    std::size_t u16() { return (std::size_t(byte()) << 8) | byte(); }
    // Up to `size` bytes from here on; `size` becomes what was left.
    const std::uint8_t* take(std::size_t& size) {
        if (size > left_)
            size = left_;
        const std::uint8_t* at = data_;
        data_ += size;
        left_ -= size;
        return at;
    }
    bool empty() const { return left_ == 0; }

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

} // namespace fuzz
