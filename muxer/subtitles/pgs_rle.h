// The run-length code of a PGS object's 8-bit palette indices, written run
// by run: each line's runs in order, then the line's end. Neighbouring runs
// of one index are joined, so the code is the same whether the runs come
// from the indices themselves or from colours that share an index.
// Inline: a cue's picture has tens of thousands of runs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace subtitles {

// The code of a coloured run of n < 64 pixels, first byte lowest: its
// bytes without the colour, the colour's place (as a factor) and its size.
struct RleShortCode {
    std::uint32_t bytes, colourAt, size;
};

constexpr std::array<RleShortCode, 64> rleShortCodes() {
    std::array<RleShortCode, 64> codes{};
    codes[1] = {0, 0x1, 1};    // c
    codes[2] = {0, 0x0101, 2}; // c c
    for (std::uint32_t n = 3; n < 64; ++n)
        codes[n] = {(0x80 | n) << 8, 0x10000, 3}; // 0, 0x80 | n, c
    return codes;
}

inline constexpr std::array<RleShortCode, 64> kRleShortCodes = rleShortCodes();

class RleWriter {
public:
    RleWriter(int width, int height)
        : out_(static_cast<std::size_t>(width) * height / 4 + 64),
          lineMost_(2 * static_cast<std::size_t>(width) + 2 + 3) {
        makeRoomForLine();
    }

    void run(std::uint8_t index, int length) {
        if (index == index_) {
            length_ += length;
            return;
        }
        flush();
        index_ = index;
        length_ = length;
    }

    void endLine() {
        flush();
        length_ = 0;
        out_[used_++] = 0;
        out_[used_++] = 0;
        makeRoomForLine();
    }

    // The code of the lines ended so far.
    std::vector<std::uint8_t> take() {
        out_.resize(used_);
        return std::move(out_);
    }

private:
    // A line's code takes at most two bytes a pixel and two for its end;
    // a short run's four-byte store may reach three bytes further.
    void makeRoomForLine() {
        if (out_.size() - used_ < lineMost_)
            out_.resize(std::max(out_.size() * 2, used_ + lineMost_));
    }

    // Writes the pending run (none when its length is 0). A run shorter
    // than 64 pixels (most of them) is one code of 1 to 3 bytes, taken from
    // tables by its length and stored as four bytes, the unused ones for
    // the next code to overwrite: no branch on the colour or the length,
    // which change from run to run along an edge.
    void flush() {
        std::uint8_t* p = out_.data() + used_;
        const std::uint32_t colour = index_;
        if (length_ > 0 && length_ < 64) {
            const auto n = static_cast<std::uint32_t>(length_);
            const RleShortCode& code = kRleShortCodes[n];
            const std::uint32_t coloured = code.bytes | colour * code.colourAt;
            const std::uint32_t bytes = colour ? coloured : n << 8; // transparent: 0, n
            const std::uint32_t size = colour ? code.size : 2;
            p[0] = static_cast<std::uint8_t>(bytes);
            p[1] = static_cast<std::uint8_t>(bytes >> 8);
            p[2] = static_cast<std::uint8_t>(bytes >> 16);
            p[3] = static_cast<std::uint8_t>(bytes >> 24);
            used_ += size;
            return;
        }
        int length = length_;
        while (length > 0) {
            const int n = std::min(length, 16383);
            length -= n;
            if (colour == 0) {
                *p++ = 0;
                if (n < 64) {
                    *p++ = static_cast<std::uint8_t>(n);
                } else {
                    *p++ = static_cast<std::uint8_t>(0x40 | (n >> 8));
                    *p++ = static_cast<std::uint8_t>(n & 0xFF);
                }
            } else if (n < 3) {
                for (int i = 0; i < n; ++i)
                    *p++ = static_cast<std::uint8_t>(colour);
            } else {
                *p++ = 0;
                if (n < 64) {
                    *p++ = static_cast<std::uint8_t>(0x80 | n);
                } else {
                    *p++ = static_cast<std::uint8_t>(0xC0 | (n >> 8));
                    *p++ = static_cast<std::uint8_t>(n & 0xFF);
                }
                *p++ = static_cast<std::uint8_t>(colour);
            }
        }
        used_ = static_cast<std::size_t>(p - out_.data());
    }

    std::vector<std::uint8_t> out_;
    std::size_t used_ = 0;
    const std::size_t lineMost_;
    std::uint8_t index_ = 0; // the pending run
    int length_ = 0;
};

} // namespace subtitles
