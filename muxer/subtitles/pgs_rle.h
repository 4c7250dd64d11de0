// The run-length code of a PGS object's 8-bit palette indices, written run
// by run: each line's runs in order, then the line's end. Neighbouring runs
// of one index are joined, so the code is the same whether the runs come
// from the indices themselves or from colours that share an index.
// Inline: a cue's picture has tens of thousands of runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace subtitles {

class RleWriter {
public:
    RleWriter(int width, int height)
        : out_(static_cast<std::size_t>(width) * height / 4 + 64),
          lineMost_(2 * static_cast<std::size_t>(width) + 2) {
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
    // A line's code takes at most two bytes a pixel and two for its end.
    void makeRoomForLine() {
        if (out_.size() - used_ < lineMost_)
            out_.resize(std::max(out_.size() * 2, used_ + lineMost_));
    }

    // Writes the pending run (none when its length is 0).
    void flush() {
        std::uint8_t* p = out_.data() + used_;
        int length = length_;
        const std::uint8_t colour = index_;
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
                    *p++ = colour;
            } else {
                *p++ = 0;
                if (n < 64) {
                    *p++ = static_cast<std::uint8_t>(0x80 | n);
                } else {
                    *p++ = static_cast<std::uint8_t>(0xC0 | (n >> 8));
                    *p++ = static_cast<std::uint8_t>(n & 0xFF);
                }
                *p++ = colour;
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
