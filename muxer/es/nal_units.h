// Walking the NAL units of an Annex B byte stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace es {

// A NAL unit inside a buffer, without start code or length prefix.
using NalView = std::pair<const std::uint8_t*, std::size_t>;

// The first byte at or after `p` (and before `end`) that is the 0x01 of a
// 00 00 01 start code; `end` when there is none. The two bytes before `p`
// must be readable (es/start_code_search.cpp).
const std::uint8_t* findStartCodeOne(const std::uint8_t* p, const std::uint8_t* end);

// Calls f(nal, size) for every NAL unit in data (start codes and the zero
// bytes before them removed).
template <typename F> void forEachNal(const std::uint8_t* data, std::size_t size, F f) {
    const std::uint8_t* end = data + size;
    const std::uint8_t* nal = nullptr;
    const std::uint8_t* p = data + (size > 2 ? 2 : size);
    while (p < end) {
        const std::uint8_t* one = findStartCodeOne(p, end);
        if (one == end)
            break;
        if (nal) {
            const std::uint8_t* last = one - 2;
            while (last > nal && last[-1] == 0)
                --last;
            if (last > nal)
                f(nal, static_cast<std::size_t>(last - nal));
        }
        nal = one + 1;
        p = one + 1;
    }
    if (nal && nal < end)
        f(nal, static_cast<std::size_t>(end - nal));
}

inline void appendNal(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& nal) {
    static const std::uint8_t startCode[] = {0, 0, 0, 1};
    out.insert(out.end(), startCode, startCode + 4);
    out.insert(out.end(), nal.begin(), nal.end());
}

} // namespace es
