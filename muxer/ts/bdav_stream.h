// The multiplexer's state of each stream, and the two steps its main loop
// takes for every stream or packet, shared by ts/bdav_muxer.cpp (streams,
// units, the loop) and ts/bdav_sending.cpp (the packets). Private to ts/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "ts/bdav_muxer.h"
#include "ts/pes_packets.h"
#include "ts/ring_queue.h"

namespace ts {

constexpr std::int64_t k27MHz = 27000000;
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// An access unit as PES packets, waiting to be sent.
struct BdavMuxer::Unit {
    PesUnit pes;
    std::int64_t dts27M = 0;
    std::int64_t pts90k = 0;
    bool keyFrame = false;
    bool late = false;
};

struct BdavMuxer::Stream {
    // What the main loop asks of every stream for every packet, kept by
    // refresh(): when it may send next (kNever with nothing queued), the
    // decoding time of its next unit, and when its elementary buffer next
    // drains. They hold until the stream sends, its queue changes (`stale`)
    // or the clock reaches drainAt27M.
    std::int64_t ready27M = kNever;
    std::int64_t frontDts27M = 0;
    std::int64_t drainAt27M = kNever;
    bool stale = true;
    // The queue covers the stream's lead until the clock passes this
    // (kNoTime: read now; kNever: the stream has ended). Kept by updateFillTime().
    std::int64_t fillAfter27M = kNoTime;

    es::UnitSource* source = nullptr;
    es::StreamDescription d;
    std::uint16_t pid = 0;
    std::uint8_t continuity = 0;
    std::int64_t shift90k = 0; // added to the source's times
    RingQueue<Unit> queue;
    std::optional<es::AccessUnit> first; // read ahead to start the clock
    bool ended = false;
    bool seenKeyFrame = false;
    std::int64_t lead27M = 0;
    std::int64_t leakTicks = 0; // transport buffer: time to drain one packet
    std::int64_t nextAllowed27M = 0;
    RingQueue<std::pair<std::int64_t, std::int64_t>> buffered; // decoding time, bytes
    std::int64_t fullness = 0;
    std::int64_t unitBytesSent = 0;
    std::int64_t firstPts90k = kNoTime, endPts90k = kNoTime;
    std::int64_t leftOutFrom90k = kNoTime; // the first time left out after the title's end
    std::int64_t lastKeyPts90k = kNoTime;
};

// Drains the elementary buffer up to now and works out when the stream may
// send next: not before its transport buffer allows, its unit's lead, and
// room in its elementary buffer (the next drain, where it is full).
inline void BdavMuxer::refresh(Stream& s) {
    while (!s.buffered.empty() && s.buffered.front().first <= now27M_) {
        s.fullness -= s.buffered.front().second;
        s.buffered.pop_front();
    }
    s.drainAt27M = s.buffered.empty() ? kNever : s.buffered.front().first;
    s.stale = false;
    if (s.queue.empty()) {
        s.ready27M = kNever;
        return;
    }
    std::int64_t ready = std::max(s.nextAllowed27M, s.queue.front().dts27M - s.lead27M);
    bool full = s.fullness + static_cast<std::int64_t>(kTsPacketSize) > s.d.bufferBytes &&
                !s.buffered.empty();
    if (full)
        ready = std::max(ready, s.buffered.front().first);
    s.ready27M = ready;
    s.frontDts27M = s.queue.front().dts27M;
}

// One round of the main loop is done: every 256th tells the progress.
inline void BdavMuxer::roundDone() {
    if (++sinceProgress_ == 256) {
        sinceProgress_ = 0;
        (*progress_)(std::max<std::int64_t>(0, now27M_ / 300 - settings_.videoLead90k));
    }
}

} // namespace ts
