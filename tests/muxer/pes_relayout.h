// Test inputs: a transport stream with one PID's PES packets laid out
// otherwise than ffmpeg writes them (one unit a packet): several units in a
// packet, a unit over several, cuts at any byte, packets without times. The
// payload bytes stay the same; a packet carries the times of the first unit
// that begins in it, as the systems layer says. The PID's transport packets
// keep the places of the old ones (with their PCRs); more go after its last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace muxtest {

enum class PesLayout {
    Merged,       // `n` units a packet
    Split,        // each unit over `n` packets
    Cut,          // packets of 1 to `n` bytes, cut anywhere
    TimesDropped, // one unit a packet, every `n`th without times
};

namespace relayout_detail {

using Bytes = std::vector<std::uint8_t>;

struct Unit {
    std::size_t offset;
    std::optional<std::int64_t> pts, dts;
};

inline std::int64_t readTime(const std::uint8_t* p) {
    return std::int64_t((p[0] >> 1) & 7) << 30 | std::int64_t(p[1]) << 22 |
           std::int64_t(p[2] >> 1) << 15 | std::int64_t(p[3]) << 7 | std::int64_t(p[4] >> 1);
}

inline void writeTime(Bytes& out, int prefix, std::int64_t t) {
    out.push_back(std::uint8_t(prefix << 4 | ((t >> 30) & 7) << 1 | 1));
    out.push_back(std::uint8_t(t >> 22));
    out.push_back(std::uint8_t(((t >> 15) & 0x7F) << 1 | 1));
    out.push_back(std::uint8_t(t >> 7));
    out.push_back(std::uint8_t((t & 0x7F) << 1 | 1));
}

} // namespace relayout_detail

// Rewrites `in` (188-byte packets, or 192 for .m2ts) into `out`. The PID's
// PES headers must carry no more than PTS and DTS.
inline void relayoutPes(const std::filesystem::path& in, const std::filesystem::path& out, int pid,
                        PesLayout layout, int n) {
    using namespace relayout_detail;
    std::ifstream file(in, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t size = in.extension() == ".m2ts" ? 192 : 188, skip = size - 188;
    std::vector<std::size_t> slots;         // the PID's packets
    std::vector<std::optional<Bytes>> pcrs; // their PCR fields
    std::vector<Bytes> pes;
    for (std::size_t at = 0; at + size <= data.size(); at += size) {
        const std::uint8_t* ts = data.data() + at + skip;
        if (ts[0] != 0x47)
            throw std::runtime_error("not a transport stream");
        if (((ts[1] & 0x1F) << 8 | ts[2]) != pid)
            continue;
        const int control = (ts[3] >> 4) & 3;
        std::size_t payload = 4;
        std::optional<Bytes> pcr;
        if (control & 2) {
            if (ts[4] > 0 && (ts[5] & 0x10))
                pcr = Bytes(ts + 6, ts + 12);
            payload = 5 + ts[4];
        }
        slots.push_back(at);
        pcrs.push_back(pcr);
        if (!(control & 1) || payload >= 188)
            continue;
        if (ts[1] & 0x40)
            pes.emplace_back();
        if (!pes.empty())
            pes.back().insert(pes.back().end(), ts + payload, ts + 188);
    }
    // The elementary stream and where each unit (a PES packet) begins.
    Bytes es;
    std::vector<Unit> units;
    std::uint8_t streamId = 0;
    for (const Bytes& p : pes) {
        if (p.size() < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[7] & 0x3F))
            throw std::runtime_error("a PES header this rewriter does not take");
        streamId = p[3];
        Unit u{es.size(), std::nullopt, std::nullopt};
        if (p[7] & 0x80)
            u.pts = readTime(&p[9]);
        if (p[7] & 0x40)
            u.dts = readTime(&p[14]);
        std::size_t length = std::size_t(p[4]) << 8 | p[5], begin = 9 + p[8];
        std::size_t end = length ? std::min(p.size(), 6 + length) : p.size();
        es.insert(es.end(), p.begin() + std::ptrdiff_t(begin), p.begin() + std::ptrdiff_t(end));
        units.push_back(u);
    }
    std::vector<std::size_t> cuts;
    std::uint32_t seed = 12345;
    for (std::size_t u = 0; u < units.size(); ++u) {
        const std::size_t from = units[u].offset;
        const std::size_t to = u + 1 < units.size() ? units[u + 1].offset : es.size();
        if (layout == PesLayout::Merged && u % std::size_t(n) == 0)
            cuts.push_back(from);
        if (layout == PesLayout::Split)
            for (int k = 0; k < n; ++k)
                cuts.push_back(from + (to - from) * std::size_t(k) / std::size_t(n));
        if (layout == PesLayout::TimesDropped)
            cuts.push_back(from);
    }
    if (layout == PesLayout::Cut)
        for (std::size_t at = 0; at < es.size();) {
            cuts.push_back(at);
            seed = seed * 1103515245u + 12345u;
            at += 1 + (seed >> 8) % std::uint32_t(n);
        }
    cuts.push_back(es.size());
    std::vector<Bytes> rewritten;
    std::size_t next = 0;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const std::size_t from = cuts[c], to = cuts[c + 1];
        if (from >= to)
            continue;
        while (next < units.size() && units[next].offset < from)
            ++next;
        const Unit* timed = next < units.size() && units[next].offset < to ? &units[next] : nullptr;
        if (layout == PesLayout::TimesDropped && c % std::size_t(n) == std::size_t(n) - 1)
            timed = nullptr;
        Bytes fields;
        std::uint8_t flags = 0;
        if (timed && timed->pts) {
            const bool both = timed->dts && *timed->dts != *timed->pts;
            flags = both ? 0xC0 : 0x80;
            writeTime(fields, both ? 3 : 2, *timed->pts);
            if (both)
                writeTime(fields, 1, *timed->dts);
        }
        std::size_t length = 3 + fields.size() + (to - from);
        if (length > 0xFFFF) {
            if (streamId < 0xE0 || streamId > 0xEF)
                throw std::runtime_error("a PES packet too long for its stream");
            length = 0;
        }
        Bytes p = {0, 0, 1, streamId};
        p.insert(p.end(), {std::uint8_t(length >> 8), std::uint8_t(length), 0x80, flags,
                           std::uint8_t(fields.size())});
        p.insert(p.end(), fields.begin(), fields.end());
        p.insert(p.end(), es.begin() + std::ptrdiff_t(from), es.begin() + std::ptrdiff_t(to));
        rewritten.push_back(std::move(p));
    }
    // Into transport packets, in the PID's places.
    std::vector<Bytes> packets;
    int counter = 0;
    for (const Bytes& p : rewritten)
        for (std::size_t at = 0; at < p.size();) {
            const std::size_t slot = packets.size();
            const bool pcr = slot < pcrs.size() && pcrs[slot];
            const std::size_t room = pcr ? 176 : 184;
            const std::size_t take = std::min(room, p.size() - at);
            const std::size_t fill = 184 - take; // adaptation field bytes
            Bytes ts = {0x47, std::uint8_t((at == 0 ? 0x40 : 0) | pid >> 8), std::uint8_t(pid),
                        std::uint8_t((fill ? 0x30 : 0x10) | counter)};
            counter = (counter + 1) & 15;
            if (fill) {
                ts.push_back(std::uint8_t(fill - 1));
                if (fill > 1) {
                    ts.push_back(pcr ? 0x10 : 0x00);
                    if (pcr)
                        ts.insert(ts.end(), pcrs[slot]->begin(), pcrs[slot]->end());
                    ts.resize(188 - take, 0xFF);
                }
            }
            ts.insert(ts.end(), p.begin() + std::ptrdiff_t(at),
                      p.begin() + std::ptrdiff_t(at + take));
            packets.push_back(std::move(ts));
            at += take;
        }
    std::ofstream result(out, std::ios::binary);
    std::size_t slot = 0;
    for (std::size_t at = 0; at + size <= data.size(); at += size) {
        const bool mine = slot < slots.size() && slots[slot] == at;
        if (!mine) {
            result.write(reinterpret_cast<const char*>(&data[at]), std::streamsize(size));
            continue;
        }
        if (slot < packets.size()) {
            result.write(reinterpret_cast<const char*>(&data[at]), std::streamsize(skip));
            result.write(reinterpret_cast<const char*>(packets[slot].data()), 188);
        }
        if (++slot == slots.size())
            for (std::size_t extra = slots.size(); extra < packets.size(); ++extra) {
                result.write(reinterpret_cast<const char*>(&data[at]), std::streamsize(skip));
                result.write(reinterpret_cast<const char*>(packets[extra].data()), 188);
            }
    }
}

} // namespace muxtest
