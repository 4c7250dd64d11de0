// The BDAV multiplexer: interleaves the access units of a title's streams
// into one Blu-ray transport stream of 192-byte source packets.
//
// One clock drives everything: the arrival time (27 MHz) of the next packet
// slot. Packets leave at the declared recording rate; the time stamp of each
// source packet is its arrival time, and PCR values (on their own PID) equal
// the arrival time of the packet that carries them, so the system time clock
// and the arrival clock run together. Each elementary stream's data may
// arrive no earlier than its lead before decoding, no faster than its
// transport buffer drains, and not while its elementary buffer is full.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "es/unit_source.h"
#include "format/clip_model.h"
#include "ts/source_packet_writer.h"
#include "ts/transport_packets.h"

namespace ts {

struct MuxSettings {
    std::uint32_t recordingRate = 48000000; // bits per second of the transport stream
    std::int64_t videoLead90k = 45000;      // how long before decoding video may arrive (--vbv-len)
    // --cbr: every packet slot is used, with null packets where no stream
    // has data ready, so the stream holds `recordingRate` exactly.
    bool constantRate = false;
    // --minbitrate: null packets keep the rate from falling below this
    // (bits per second, 0 for no floor).
    std::uint32_t minimumRate = 0;
    // How fast a unit that would arrive late may be sent (bits per second;
    // 0: four times `recordingRate`). --maxbitrate holds it to its rate.
    std::uint32_t fastestRate = 0;
};

struct MuxResult {
    std::vector<bd::StreamAttributes> streams; // PMT order, with PIDs
    std::vector<bd::EpPoint> epMap;            // the video's key frames as written
    std::uint16_t epPid = 0;                   // 0 when there is no video
    std::uint32_t sourcePackets = 0;           // a whole number of aligned units
    std::int64_t presentationStart90k = 0;
    std::int64_t presentationEnd90k = 0;
    std::int64_t lateUnits = 0; // units whose data could not arrive before decoding
};

class BdavMuxer {
public:
    BdavMuxer(SourcePacketWriter& out, MuxSettings settings);
    ~BdavMuxer();

    // Adds a stream; PIDs follow the order of addition within each kind.
    // `shift90k` is added to the stream's times and puts it on the title's
    // time line (disc/track_placement). The whole title is then moved so
    // that its earliest decoding time lands one video lead after the
    // clock's start. The title ends where its video (without video, its
    // first track) ends: what another stream holds from a second after
    // that on is left out with a warning naming the track and the time.
    // Times that do not fit the clip's 33-bit clock are left out the same
    // way, and in the video they make the title refused.
    void addStream(es::UnitSource& source, std::int64_t shift90k = 0);

    // Writes the whole stream; `progress` is called now and then with the
    // time written so far (90 kHz, from the start of the title).
    MuxResult run(const std::function<void(std::int64_t written90k)>& progress);

private:
    struct Stream;
    struct Unit;

    void start();
    bool pull(Stream& s);
    void checkKeyFrameOrder(Stream& s, std::int64_t pts90k);
    bool afterTitleEnd(std::int64_t pts90k) const;
    void leaveOut(Stream& s, std::int64_t from90k);
    void endTitle();
    void warnAboutLeftOut() const;
    void updateFillTime(Stream& s);
    void fill(Stream& s);
    void writeTables();
    void writePcr();
    // Sends the packet in the writer's slot and moves the clock on by
    // `step` (0: one packet at the recording rate).
    void commit(std::int64_t step = 0);
    void emit(const TsPacket& packet);
    void emitNull();
    void refresh(Stream& s);
    // Sends the next packet of the stream's first unit, and more of it
    // while the main loop's next rounds would choose the stream again: the
    // clock before `until` (a table, a PCR, a waiting stream or a drain
    // due) and not past `nextFill` (a queue to read), the stream still
    // free to send. Each packet is one round of the loop.
    void sendRun(Stream& s, std::int64_t until, std::int64_t nextFill);
    // One round of the main loop is done: now and then the progress is told.
    void roundDone();
    // How many packets of whole payload the stream can send in a row from
    // here, each one round of sendRun that ends choosing it again, with
    // nothing to decide in between: no drain, table, PCR, read or progress
    // due, its buffers with room, its unit neither late nor sent faster.
    std::size_t packetsInRow(const Stream& s, const Unit& u, std::int64_t until,
                             std::int64_t nextFill) const;
    // Sends them, with exactly the state the rounds one by one leave.
    void sendInRow(Stream& s, Unit& u, std::size_t count);

    SourcePacketWriter& out_;
    MuxSettings settings_;
    std::vector<std::unique_ptr<Stream>> streams_; // PMT order
    Stream* timing_ = nullptr;                     // the stream whose pictures time the title
    std::int64_t titleEnd90k_ = std::numeric_limits<std::int64_t>::min(); // known once it ends
    std::int64_t now27M_ = 0;
    std::int64_t lastEmit27M_ = 0;
    std::int64_t ticksPerPacket_ = 0;
    std::int64_t fastestStep_ = 0; // the shortest packet spacing of a late unit
    std::int64_t nextPcr_ = 0, nextTables_ = 0, nextSit_ = 0;
    std::uint8_t patCc_ = 0, pmtCc_ = 0, sitCc_ = 0;
    const std::function<void(std::int64_t)>* progress_ = nullptr;
    std::uint32_t sinceProgress_ = 0; // rounds since the progress was last told
    std::vector<std::uint8_t> pat_, pmt_, sit_;
    MuxResult result_;
};

} // namespace ts
