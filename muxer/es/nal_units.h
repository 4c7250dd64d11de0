// Walking the NAL units of an Annex B byte stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace es {

// Calls f(nal, size) for every NAL unit in data (start codes removed).
template <typename F>
void forEachNal(const std::uint8_t* data, std::size_t size, F f) {
    std::size_t i = 0, start = SIZE_MAX;
    while (i + 2 < size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                std::size_t end = i;
                while (end > start && data[end - 1] == 0)
                    --end;
                if (end > start)
                    f(data + start, end - start);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < size)
        f(data + start, size - start);
}

inline void appendNal(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& nal) {
    static const std::uint8_t startCode[] = {0, 0, 0, 1};
    out.insert(out.end(), startCode, startCode + 4);
    out.insert(out.end(), nal.begin(), nal.end());
}

} // namespace es
