#include "ts/bdav_muxer.h"

#include "es/audio_shaping.h"
#include "es/time_bounds.h"
#include "job/job.h"
#include "job/job_error.h"
#include "ts/bdav_stream.h"
#include "ts/psi_tables.h"

#include <algorithm>
#include <limits>
#include <string>

namespace ts {
namespace {

constexpr std::int64_t kMinTransportLeak = 2000000; // bits per second
constexpr std::int64_t kCatchUpFactor = 4;          // the fastest catch-up: 4 x the rate

std::int64_t audioLead90k(es::StreamKind kind) {
    return kind == es::StreamKind::Graphics ? 90000 : 13500;
}

// What a track holds up to a second past the title's end is written (an
// audio frame or a subtitle's clear that runs on); what begins later is
// left out, however far away it lies.
constexpr std::int64_t kAfterEndSlack90k = 90000;

// `t` moved by `shift`; false when the sum leaves 64 bits.
bool shiftTime(std::int64_t& t, std::int64_t shift) {
    return !__builtin_add_overflow(t, shift, &t);
}

} // namespace

BdavMuxer::BdavMuxer(SourcePacketWriter& out, MuxSettings settings)
    : out_(out), settings_(settings) {
    ticksPerPacket_ =
        static_cast<std::int64_t>(kTsPacketSize) * 8 * k27MHz / settings_.recordingRate;
    fastestStep_ = settings_.fastestRate > 0 ? static_cast<std::int64_t>(kTsPacketSize) * 8 *
                                                   k27MHz / settings_.fastestRate
                                             : ticksPerPacket_ / kCatchUpFactor;
}

BdavMuxer::~BdavMuxer() = default;

void BdavMuxer::addStream(es::UnitSource& source, std::int64_t shift90k) {
    auto s = std::make_unique<Stream>();
    s->source = &source;
    s->d = source.description();
    s->shift90k = shift90k;
    // Interactive graphics (menus) are graphics with PIDs of their own.
    auto interactive = [](const es::StreamDescription& d) {
        return d.attributes.codingType == bd::kInteractiveGraphics;
    };
    int sameKind = 0;
    for (const auto& other : streams_)
        sameKind += other->d.kind == s->d.kind && interactive(other->d) == interactive(s->d);
    switch (s->d.kind) {
    case es::StreamKind::Video:
        if (sameKind >= job::kMaxVideoTracks)
            throw job::JobError(source.description().name +
                                ": a title carries one video track only");
        s->pid = 0x1011;
        break;
    case es::StreamKind::Audio:
        s->pid = static_cast<std::uint16_t>(0x1100 + sameKind);
        break;
    case es::StreamKind::Graphics:
        s->pid = static_cast<std::uint16_t>((interactive(s->d) ? 0x1400 : 0x1200) + sameKind);
        break;
    }
    const int limit =
        s->d.kind == es::StreamKind::Audio ? job::kMaxAudioTracks : job::kMaxGraphicsTracks;
    if (sameKind >= limit)
        throw job::JobError(source.description().name + ": more than " + std::to_string(limit) +
                            " tracks of one kind");
    s->d.attributes.pid = s->pid;
    s->lead27M = 300 * (s->d.kind == es::StreamKind::Video ? settings_.videoLead90k
                                                           : audioLead90k(s->d.kind));
    std::int64_t leak = std::max<std::int64_t>(kMinTransportLeak, s->d.maxBitrate * 12 / 10);
    if (s->d.kind == es::StreamKind::Video)
        leak = std::max<std::int64_t>(leak, settings_.recordingRate);
    s->leakTicks = static_cast<std::int64_t>(kTsPacketSize) * 8 * k27MHz / leak;
    // PMT order: video, then audio, then graphics, each in order of addition.
    auto place = std::find_if(streams_.begin(), streams_.end(), [&](const auto& o) {
        return static_cast<int>(o->d.kind) > static_cast<int>(s->d.kind);
    });
    streams_.insert(place, std::move(s));
}

bool BdavMuxer::pull(Stream& s) {
    es::AccessUnit unit;
    while (true) {
        if (s.first) {
            unit = std::move(*s.first);
            s.first.reset();
        } else if (!s.source->next(unit)) {
            s.ended = true;
            if (&s == timing_)
                endTitle();
            return false;
        }
        // A video stream starts at a key frame; what precedes it cannot be decoded.
        if (s.d.kind == es::StreamKind::Video && !s.seenKeyFrame && !unit.keyFrame)
            continue;
        s.seenKeyFrame = true;
        break;
    }
    if (!shiftTime(unit.pts90k, s.shift90k) || !shiftTime(unit.dts90k, s.shift90k))
        unit.pts90k = unit.dts90k = std::numeric_limits<std::int64_t>::max();
    const bool inRange = unit.pts90k < es::kPtsRange90k && unit.dts90k < es::kPtsRange90k;
    if (&s != timing_ && (!inRange || afterTitleEnd(unit.pts90k))) {
        leaveOut(s, unit.pts90k);
        return false;
    }
    if (!inRange)
        throw job::JobError(s.d.name + ": its times run past " + es::clockText(es::kPtsRange90k) +
                            ", the longest a Blu-ray clip can time (33-bit time stamps at 90 kHz)");
    if (s.d.kind == es::StreamKind::Video && unit.keyFrame)
        checkKeyFrameOrder(s, unit.pts90k);
    if (unit.dts90k < 0 || unit.pts90k < unit.dts90k) {
        if (unit.pts90k < 0)
            return true; // before the start of the title: dropped
        unit.dts90k = std::max<std::int64_t>(0, std::min(unit.dts90k, unit.pts90k));
    }
    Unit u;
    u.dts27M = unit.dts90k * 300;
    u.pts90k = unit.pts90k;
    u.keyFrame = unit.keyFrame;
    std::int64_t end = unit.pts90k + s.d.frameDuration90k;
    if (s.firstPts90k == kNoTime || unit.pts90k < s.firstPts90k)
        s.firstPts90k = unit.pts90k;
    if (s.endPts90k == kNoTime || end > s.endPts90k)
        s.endPts90k = end;
    u.pes = PesUnit(s.d, std::move(unit));
    s.queue.push_back(std::move(u));
    s.stale = true;
    return true;
}

// Key frames are the places a player starts from: each must be presented
// after the one before. Where one is not, the video's clock jumped back
// (pieces joined with cat, a damaged file), and the disc's map of them
// could not be written.
void BdavMuxer::checkKeyFrameOrder(Stream& s, std::int64_t pts90k) {
    if (s.lastKeyPts90k != kNoTime && pts90k <= s.lastKeyPts90k) {
        const std::int64_t start = s.firstPts90k != kNoTime ? s.firstPts90k : pts90k;
        throw job::JobError(
            s.d.name + ": its picture times run backwards at " +
            es::clockText(s.lastKeyPts90k - start) + " (a key frame at " +
            es::clockText(pts90k - start) +
            " follows there): the file is damaged, or joins pieces that each count from their "
            "own start, as files put together with cat do; join such pieces into one file with "
            "FFmpeg's concat demuxer (ffmpeg -f concat)");
    }
    s.lastKeyPts90k = pts90k;
}

bool BdavMuxer::afterTitleEnd(std::int64_t pts90k) const {
    return titleEnd90k_ != kNoTime && pts90k >= titleEnd90k_ + kAfterEndSlack90k;
}

void BdavMuxer::leaveOut(Stream& s, std::int64_t from90k) {
    if (s.leftOutFrom90k == kNoTime || from90k < s.leftOutFrom90k)
        s.leftOutFrom90k = from90k;
    s.ended = true; // nothing later belongs to the title either
    updateFillTime(s);
}

// The title's end is known once the stream that times it has ended: what
// the other streams hold after it (still waiting to be sent, or not read
// yet) is left out, so that no gap up to a far-away unit is ever written.
void BdavMuxer::endTitle() {
    titleEnd90k_ = timing_->endPts90k;
    if (titleEnd90k_ == kNoTime)
        return;
    for (const auto& s : streams_) {
        if (s.get() == timing_)
            continue;
        std::size_t after = 0;
        while (after < s->queue.size() &&
               !(s->queue[after].pes.left() == s->queue[after].pes.size() &&
                 afterTitleEnd(s->queue[after].pts90k)))
            ++after;
        if (after == s->queue.size())
            continue;
        leaveOut(*s, s->queue[after].pts90k);
        s->queue.truncate(after);
        s->stale = true;
        updateFillTime(*s);
    }
}

void BdavMuxer::warnAboutLeftOut() const {
    const std::int64_t start = timing_ ? timing_->firstPts90k : kNoTime;
    for (const auto& s : streams_) {
        if (s->leftOutFrom90k == kNoTime || start == kNoTime)
            continue;
        std::string where = titleEnd90k_ != kNoTime
                                ? "after the title's end at " + es::clockText(titleEnd90k_ - start)
                                : "beyond the longest a Blu-ray clip can time";
        es::warnTrack(s->d.name, "from " + es::clockText(s->leftOutFrom90k - start) +
                                     " on, it lies " + where + " and is left out");
    }
}

// The queue needs reading ahead once its last unit is due within the
// stream's lead and one packet: from back.dts - lead - one packet on.
void BdavMuxer::updateFillTime(Stream& s) {
    s.fillAfter27M = s.ended           ? kNever
                     : s.queue.empty() ? kNoTime
                                       : s.queue.back().dts27M - s.lead27M - ticksPerPacket_;
}

// Reads ahead until the stream's queue covers its lead.
void BdavMuxer::fill(Stream& s) {
    while (now27M_ > s.fillAfter27M) {
        pull(s);
        updateFillTime(s);
    }
}

// Reads each stream's first unit and starts the clock: the title's
// earliest decoding time lands one video lead after the clock's start.
void BdavMuxer::start() {
    std::int64_t origin = kNoTime;
    for (const auto& s : streams_) {
        es::AccessUnit unit;
        while (s->source->next(unit)) {
            if (s->d.kind != es::StreamKind::Video || unit.keyFrame) {
                s->first = std::move(unit);
                break;
            }
        }
        if (!s->first) {
            s->ended = true;
            continue;
        }
        std::int64_t dts = s->first->dts90k + s->shift90k;
        if (origin == kNoTime || dts < origin)
            origin = dts;
    }
    if (origin == kNoTime)
        throw job::JobError("the title's tracks hold no data");
    for (const auto& s : streams_) {
        s->shift90k += settings_.videoLead90k - origin;
        updateFillTime(*s);
    }
    // The title is timed by its video, or by its first track with data
    // without one (PMT order puts the video first).
    for (const auto& s : streams_)
        if (!timing_ && s->first)
            timing_ = s.get();
}

MuxResult BdavMuxer::run(const std::function<void(std::int64_t)>& progress) {
    if (streams_.empty())
        throw job::JobError("the title has no tracks");
    start();
    for (const auto& s : streams_)
        result_.streams.push_back(s->d.attributes);
    pat_ = patSection();
    pmt_ = pmtSection(result_.streams);
    if (pmt_.size() > kMaxSectionSize)
        throw job::JobError("the title's " + std::to_string(result_.streams.size()) +
                            " streams need a program map table of " + std::to_string(pmt_.size()) +
                            " bytes, more than the " + std::to_string(kMaxSectionSize) +
                            " one table section holds");
    sit_ = sitSection(settings_.recordingRate);

    writeTables();
    writePcr();
    const std::int64_t minGap27M =
        settings_.minimumRate > 0
            ? static_cast<std::int64_t>(kTsPacketSize) * 8 * k27MHz / settings_.minimumRate
            : 0;
    progress_ = &progress;
    sinceProgress_ = 0;
    while (true) {
        bool pending = false;
        for (const auto& s : streams_) {
            if (now27M_ > s->fillAfter27M)
                fill(*s);
            pending |= !s->queue.empty();
        }
        if (!pending)
            break;
        if (now27M_ >= nextTables_)
            writeTables();
        if (now27M_ >= nextPcr_)
            writePcr();

        // The eligible stream whose unit decodes first; else when one may send.
        std::int64_t readyAt = std::min(nextPcr_, nextTables_);
        std::int64_t nextDrain = kNever, nextFill = kNever;
        Stream* chosen = nullptr;
        for (const auto& sp : streams_) {
            Stream& s = *sp;
            if (s.stale || now27M_ >= s.drainAt27M)
                refresh(s);
            nextDrain = std::min(nextDrain, s.drainAt27M);
            nextFill = std::min(nextFill, s.fillAfter27M);
            if (s.ready27M > now27M_)
                readyAt = std::min(readyAt, s.ready27M);
            else if (!chosen || s.frontDts27M < chosen->frontDts27M)
                chosen = &s;
        }
        if (chosen) {
            // The chosen stream goes on with the same unit while the loop's
            // next rounds would choose it again: until a table or a PCR is
            // due, a stream that waits may send, a buffer drains or a queue
            // needs reading, the others stand as they are, so only the
            // chosen stream needs asking again.
            sendRun(*chosen, std::min(readyAt, nextDrain), nextFill);
        } else if (settings_.constantRate) {
            emitNull(); // nothing to send: the slot carries a null packet
        } else {
            // Nothing to send: the stream idles (variable rate), down to the floor.
            std::int64_t next = std::max(readyAt, now27M_ + 1);
            if (minGap27M > 0 && next > lastEmit27M_ + minGap27M) {
                now27M_ = std::max(now27M_, lastEmit27M_ + minGap27M);
                emitNull();
            } else {
                now27M_ = next;
            }
        }
        roundDone();
    }
    writePcr();
    while (out_.count() % kPacketsPerAlignedUnit != 0)
        emitNull();
    warnAboutLeftOut();

    result_.sourcePackets = out_.count();
    Stream* timing = nullptr;
    for (const auto& s : streams_)
        if (s->firstPts90k != kNoTime && (!timing || s->d.kind == es::StreamKind::Video))
            if (!timing || timing->d.kind != es::StreamKind::Video)
                timing = s.get();
    if (timing) {
        if (timing->endPts90k <= timing->firstPts90k)
            throw job::JobError(timing->d.name +
                                ": everything it holds is presented at one moment, so the title "
                                "would last no time; the file is damaged");
        result_.presentationStart90k = timing->firstPts90k;
        result_.presentationEnd90k = timing->endPts90k;
        if (timing->d.kind == es::StreamKind::Video)
            result_.epPid = timing->pid;
    }
    return result_;
}

} // namespace ts
