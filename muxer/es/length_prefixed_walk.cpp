#include "es/length_prefixed_walk.h"

namespace es {
namespace {

constexpr int kNalSlice = 1, kNalIdr = 5, kNalSps = 7, kNalPps = 8;

} // namespace

std::optional<LengthPrefixedWalk> LengthPrefixedWalk::fromAvcC(const std::uint8_t* data,
                                                               std::size_t size) {
    // version, profile, compatibility, level, 6 bits + length size - 1,
    // 3 bits + SPS count, SPSs (16-bit size, bytes), PPS count, PPSs.
    if (size < 7 || data[0] != 1)
        return std::nullopt;
    LengthPrefixedWalk walk;
    walk.lengthSize_ = (data[4] & 3) + 1;
    std::size_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= size)
            return std::nullopt;
        int count = kind == 0 ? data[at] & 0x1F : data[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > size)
                return std::nullopt;
            const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            if (length == 0 || at + length > size)
                return std::nullopt;
            (kind == 0 ? walk.sps_ : walk.pps_).emplace_back(data + at, data + at + length);
            at += length;
        }
    }
    if (walk.sps_.empty() || walk.pps_.empty())
        return std::nullopt;
    return walk;
}

bool LengthPrefixedWalk::split(const AVPacket& packet, std::vector<NalView>& out) {
    out.clear();
    const std::uint8_t* p = packet.data;
    const std::uint8_t* end = packet.data + packet.size;
    bool newIdr = newIdr_, spsSeen = spsSeen_, ppsSeen = ppsSeen_;
    auto add = [&](const std::vector<std::vector<std::uint8_t>>& sets) {
        for (const auto& nal : sets)
            out.emplace_back(nal.data(), nal.size());
    };
    while (p < end) {
        if (end - p < lengthSize_)
            return false;
        std::size_t size = 0;
        for (int i = 0; i < lengthSize_; ++i)
            size = size << 8 | *p++;
        if (size > static_cast<std::size_t>(end - p))
            return false;
        const std::uint8_t* nal = p;
        p += size;
        if (size == 0) {
            out.emplace_back(nal, 0);
            continue;
        }
        const int type = nal[0] & 0x1F;
        if (type == kNalSps) {
            spsSeen = newIdr = true;
        } else if (type == kNalPps) {
            ppsSeen = newIdr = true;
            if (!spsSeen) {
                add(sps_);
                spsSeen = true;
            }
        }
        if (!newIdr && type == kNalIdr && size > 1 && (nal[1] & 0x80))
            newIdr = true; // first_mb_in_slice 0: another IDR picture
        if (newIdr && type == kNalIdr && !spsSeen && !ppsSeen) {
            add(sps_);
            add(pps_);
            newIdr = false;
        } else if (newIdr && type == kNalIdr && spsSeen && !ppsSeen) {
            add(pps_);
        }
        out.emplace_back(nal, size);
        if (!newIdr && type == kNalSlice) {
            newIdr = true;
            spsSeen = ppsSeen = false;
        }
    }
    newIdr_ = newIdr;
    spsSeen_ = spsSeen;
    ppsSeen_ = ppsSeen;
    // As a start-code walk reads the units back: trailing zeros belong to
    // the next start code, except after the last unit; empty units vanish.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto [nal, size] = out[i];
        if (i + 1 < out.size())
            while (size > 0 && nal[size - 1] == 0)
                --size;
        if (size > 0)
            out[kept++] = {nal, size};
    }
    out.resize(kept);
    return true;
}

const std::uint8_t* LengthPrefixedWalk::lengthRun(const AVPacket& packet,
                                                  const std::vector<NalView>& units) const {
    if (lengthSize_ != 4 || units.empty() || !packet.data)
        return nullptr;
    const std::uint8_t* begin = packet.data;
    const std::uint8_t* end = packet.data + packet.size;
    const std::uint8_t* expected = units.front().first;
    if (expected < begin + 4 || expected > end)
        return nullptr;
    // Units the walk left out (empty ones), shortened (trailing zeros) or
    // took from elsewhere (the private data's sets) break the run.
    for (const auto& [nal, size] : units) {
        if (nal != expected || size > static_cast<std::size_t>(end - nal))
            return nullptr;
        expected = nal + size + 4;
    }
    const auto& [last, lastSize] = units.back();
    return last + lastSize == end ? units.front().first - 4 : nullptr;
}

void LengthPrefixedWalk::toStartCodes(const std::vector<NalView>& units) {
    for (const auto& unit : units) {
        auto* length = const_cast<std::uint8_t*>(unit.first) - 4;
        length[0] = length[1] = length[2] = 0;
        length[3] = 1;
    }
}

} // namespace es
