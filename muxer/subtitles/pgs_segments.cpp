#include "subtitles/pgs_segments.h"
#include "subtitles/pgs_rle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace subtitles {
namespace {

// A segment's whole size is bounded so that its PES packet (header with PTS
// and DTS: 19 bytes, 6 of them before the length field) fits 16 bits of length.
constexpr std::size_t kMaxSegmentBytes = 0xFFFF - 13;

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

void put8(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
}
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put24(Bytes& b, unsigned v) {
    put8(b, v >> 16);
    put16(b, v & 0xFFFF);
}

Bytes segment(SegmentType type, const Bytes& body) {
    Bytes s;
    s.reserve(body.size() + 3);
    put8(s, type);
    put16(s, static_cast<unsigned>(body.size()));
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The length of the run of row[x]'s value from x on, eight bytes at a time.
int runLength(const std::uint8_t* row, int x, int width) {
    const std::uint64_t same = 0x0101010101010101ull * row[x];
    int end = x + 1;
    while (end + 8 <= width) {
        std::uint64_t eight;
        std::memcpy(&eight, row + end, 8);
        const std::uint64_t differ = eight ^ same;
        if (differ) {
            // The first differing byte in memory order.
            if constexpr (kLittleEndian)
                return end + __builtin_ctzll(differ) / 8 - x;
            else
                return end + __builtin_clzll(differ) / 8 - x;
        }
        end += 8;
    }
    while (end < width && row[end] == row[x])
        ++end;
    return end - x;
}

} // namespace

Bytes pcsSegment(const Composition& c) {
    Bytes b;
    put16(b, static_cast<unsigned>(c.videoWidth));
    put16(b, static_cast<unsigned>(c.videoHeight));
    put8(b, static_cast<unsigned>(c.frameRateCode) << 4);
    put16(b, c.number);
    put8(b, c.state);
    put8(b, 0); // palette_update_flag 0
    put8(b, c.paletteId);
    put8(b, c.showsObject ? 1 : 0);
    if (c.showsObject) {
        put16(b, c.objectId);
        put8(b, c.windowId);
        put8(b, 0); // not cropped, not forced
        put16(b, static_cast<unsigned>(c.objectX));
        put16(b, static_cast<unsigned>(c.objectY));
    }
    return segment(kPcs, b);
}

Bytes wdsSegment(std::uint8_t windowId, const Rect& w) {
    Bytes b;
    put8(b, 1);
    put8(b, windowId);
    put16(b, static_cast<unsigned>(w.x));
    put16(b, static_cast<unsigned>(w.y));
    put16(b, static_cast<unsigned>(w.width));
    put16(b, static_cast<unsigned>(w.height));
    return segment(kWds, b);
}

void rgbToYCrCb(std::uint32_t rgb, bool bt709, std::uint8_t& y, std::uint8_t& cr,
                std::uint8_t& cb) {
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0,
                 b = (rgb & 0xFF) / 255.0;
    const double luma = kr * r + (1 - kr - kb) * g + kb * b;
    auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    y = byte(16 + 219 * luma);
    cb = byte(128 + 224 * (b - luma) / (2 * (1 - kb)));
    cr = byte(128 + 224 * (r - luma) / (2 * (1 - kr)));
}

Bytes pdsSegment(std::uint8_t paletteId, std::uint8_t version,
                 const std::vector<std::uint32_t>& argb, int videoHeight) {
    Bytes b;
    put8(b, paletteId);
    put8(b, version);
    for (std::size_t i = 1; i < argb.size() && i < 256; ++i) {
        std::uint8_t y, cr, cb;
        rgbToYCrCb(argb[i], videoHeight > 576, y, cr, cb);
        put8(b, static_cast<unsigned>(i));
        put8(b, y);
        put8(b, cr);
        put8(b, cb);
        put8(b, argb[i] >> 24);
    }
    return segment(kPds, b);
}

std::vector<Bytes> odsSegments(std::uint16_t objectId, std::uint8_t version, int width, int height,
                               const Bytes& rle) {
    std::vector<Bytes> out;
    std::size_t offset = 0;
    bool first = true;
    do {
        Bytes b;
        put16(b, objectId);
        put8(b, version);
        std::size_t header = first ? 14 : 7; // with the segment header
        std::size_t n = std::min(rle.size() - offset, kMaxSegmentBytes - header);
        bool last = offset + n == rle.size();
        put8(b, (first ? 0x80 : 0) | (last ? 0x40 : 0));
        if (first) {
            put24(b, static_cast<unsigned>(rle.size() + 4));
            put16(b, static_cast<unsigned>(width));
            put16(b, static_cast<unsigned>(height));
        }
        b.insert(b.end(), rle.begin() + static_cast<std::ptrdiff_t>(offset),
                 rle.begin() + static_cast<std::ptrdiff_t>(offset + n));
        out.push_back(segment(kOds, b));
        offset += n;
        first = false;
    } while (offset < rle.size());
    return out;
}

Bytes endSegment() {
    return segment(kEnd, {});
}

Bytes encodeRle(const std::uint8_t* indices, int width, int height) {
    RleWriter out(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = indices + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width;) {
            const int run = runLength(row, x, width);
            out.run(row[x], run);
            x += run;
        }
        out.endLine();
    }
    return out.take();
}

} // namespace subtitles
