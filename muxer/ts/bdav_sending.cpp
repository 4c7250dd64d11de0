// Sending packets: the tables, the PCR, null packets, and a stream's
// packets one round at a time or, where nothing is to be decided between
// them, a run at once.
#include "ts/bdav_stream.h"
#include "ts/psi_tables.h"

#include <algorithm>
#include <cstring>

namespace ts {
namespace {

constexpr std::int64_t kPcrInterval = k27MHz * 30 / 1000; // 30 ms
constexpr std::int64_t kTableInterval = k27MHz / 10;      // PAT and PMT every 100 ms
constexpr std::int64_t kSitInterval = k27MHz;             // SIT every second

} // namespace

inline void BdavMuxer::commit(std::int64_t step) {
    out_.commit(static_cast<std::uint64_t>(now27M_));
    lastEmit27M_ = now27M_;
    now27M_ += step > 0 ? step : ticksPerPacket_;
}

void BdavMuxer::emit(const TsPacket& packet) {
    std::memcpy(out_.slot(), packet.data(), packet.size());
    commit();
}

void BdavMuxer::emitNull() {
    nullPacket(out_.slot());
    commit();
}

void BdavMuxer::writeTables() {
    for (const TsPacket& p : sectionPackets(kPatPid, patCc_, pat_))
        emit(p);
    for (const TsPacket& p : sectionPackets(kPmtPid, pmtCc_, pmt_))
        emit(p);
    if (now27M_ >= nextSit_) {
        for (const TsPacket& p : sectionPackets(kSitPid, sitCc_, sit_))
            emit(p);
        nextSit_ = now27M_ + kSitInterval;
    }
    nextTables_ = now27M_ + kTableInterval;
}

void BdavMuxer::writePcr() {
    pcrPacket(out_.slot(), kPcrPid, static_cast<std::uint64_t>(now27M_));
    nextPcr_ = now27M_ + kPcrInterval;
    commit();
}

std::size_t BdavMuxer::packetsInRow(const Stream& s, const Unit& u, std::int64_t until,
                                    std::int64_t nextFill) const {
    const std::int64_t packet = ticksPerPacket_;
    // A transport buffer that drains slower than the packets come lets a
    // stream send one packet at a time only.
    if (s.leakTicks > packet)
        return 0;
    std::int64_t count = static_cast<std::int64_t>(u.pes.wholePacketsAhead());
    if (count < 2)
        return 0;
    // At the recording rate the unit arrives in time, and then stays so
    // (each packet takes as long as the clock moves): sent at that rate,
    // and never late.
    const std::int64_t packetsLeft = static_cast<std::int64_t>((u.pes.left() + 183) / 184);
    if ((packetsLeft - 1) * packet > u.dts27M - now27M_)
        return 0;
    count = std::min<std::int64_t>(count, 255 - static_cast<std::int64_t>(sinceProgress_));
    count = std::min<std::int64_t>(count, static_cast<std::int64_t>(out_.slotsInBlock()));
    if (!s.buffered.empty()) {
        // Room in the elementary buffer after each packet: one more packet's.
        const std::int64_t room = static_cast<std::int64_t>(s.d.bufferBytes) - s.fullness -
                                  static_cast<std::int64_t>(kTsPacketSize);
        count = std::min<std::int64_t>(count, room < 0 ? 0 : room / 184);
    }
    // Each packet's round ends with the clock before `until` and not past `nextFill`.
    if (until != kNever)
        count = std::min(count, (until - now27M_ - 1) / packet);
    if (nextFill != kNever)
        count = std::min(count, (nextFill - now27M_) / packet);
    return count < 2 ? 0 : static_cast<std::size_t>(count);
}

void BdavMuxer::sendInRow(Stream& s, Unit& u, std::size_t count) {
    const std::uint8_t* payload = u.pes.takeWhole(count);
    for (std::size_t i = 0; i < count; ++i, payload += 184) {
        std::uint8_t* p = out_.slot(i);
        packetHeader(p, s.pid, false, 1, s.continuity);
        s.continuity = (s.continuity + 1) & 0x0F;
        std::memcpy(p + 4, payload, 184);
    }
    const std::int64_t packet = ticksPerPacket_;
    const std::int64_t n = static_cast<std::int64_t>(count);
    out_.commitRun(count, static_cast<std::uint64_t>(now27M_), static_cast<std::uint64_t>(packet));
    s.fullness += 184 * n;
    s.unitBytesSent += 184 * n;
    lastEmit27M_ = now27M_ + (n - 1) * packet;
    s.nextAllowed27M = lastEmit27M_ + std::min(s.leakTicks, packet);
    now27M_ += n * packet;
    sinceProgress_ += static_cast<std::uint32_t>(count);
    refresh(s);
}

void BdavMuxer::sendRun(Stream& s, std::int64_t until, std::int64_t nextFill) {
    Unit& u = s.queue.front();
    bool unitStart = u.pes.left() == u.pes.size();
    if (unitStart && u.keyFrame && s.d.kind == es::StreamKind::Video)
        result_.epMap.push_back({static_cast<std::uint64_t>(u.pts90k), out_.count()});
    while (true) {
        if (!unitStart) {
            const std::size_t inRow = packetsInRow(s, u, until, nextFill);
            if (inRow > 0) {
                sendInRow(s, u, inRow);
                continue;
            }
        }
        if (!u.late && now27M_ > u.dts27M) {
            u.late = true;
            ++result_.lateUnits;
        }
        // The packet is written in its place in the writer's block.
        const std::size_t used = std::min<std::size_t>(u.pes.left(), kTsPacketSize - 4);
        u.pes.read(payloadHeader(out_.slot(), s.pid, s.continuity, used, unitStart), used);
        unitStart = false;
        s.fullness += static_cast<std::int64_t>(used);
        s.unitBytesSent += static_cast<std::int64_t>(used);
        // In variable rate a unit that would arrive after its decoding time at
        // the recording rate is sent faster, up to a limit: the stream then
        // needs more than the recording rate there, which the rate check after
        // the mux reports, instead of arriving late.
        std::int64_t step = ticksPerPacket_;
        if (!settings_.constantRate && u.pes.left() > 0) {
            std::int64_t left = static_cast<std::int64_t>((u.pes.left() + 183) / 184);
            std::int64_t time = u.dts27M - now27M_;
            if (left * ticksPerPacket_ > time)
                step = std::max(fastestStep_, time / std::max<std::int64_t>(left, 1));
        }
        s.nextAllowed27M = now27M_ + std::min(s.leakTicks, step);
        commit(step);
        s.stale = true;
        if (u.pes.left() == 0) {
            s.buffered.push_back({u.dts27M, s.unitBytesSent});
            s.unitBytesSent = 0;
            s.queue.pop_front();
            updateFillTime(s);
            return;
        }
        // The next round would choose this stream again if nothing else
        // can have changed and it may still send.
        if (now27M_ >= until || now27M_ > nextFill)
            return;
        refresh(s);
        if (s.ready27M > now27M_)
            return;
        roundDone();
    }
}

} // namespace ts
