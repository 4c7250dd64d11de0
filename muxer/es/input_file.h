// One opened input container, shared by every track the job reads from it.
// Packets of the selected streams are handed out per stream; packets read
// while looking for another stream's next one wait in a short queue. For a
// mux the file is read on a thread of its own (es/packet_reader) from the
// first packet asked for on: the streams are selected, and the context
// left alone, before that. A transport stream read for muxing goes without
// FFmpeg's parsers where every track it carries reads right without them:
// its tracks' units are cut by our own framers (es/pes_framer.h), packet
// for packet as FFmpeg's parsers would cut them.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "es/ffmpeg_handles.h"
#include "es/packet_reader.h"
#include "es/pes_framer.h"

namespace es {

class InputFile {
public:
    enum class Purpose { Probe, Mux };
    // Opens and identifies the file; throws job::JobError naming it.
    InputFile(const std::string& path, Purpose purpose);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    AVFormatContext* context() const { return ctx_.get(); }
    const std::string& path() const { return path_; }

    // The number by which listings and job files name a track: the PID in
    // transport streams, the 1-based position otherwise.
    int trackIdOf(int streamIndex) const;
    // The stream a track number names; -1 when there is none.
    int streamIndexOf(int trackId) const;
    bool isTransportStream() const;
    // Whether the file is read without FFmpeg's parsers.
    bool framesOwnUnits() const { return ownFraming_; }

    void select(int streamIndex);
    // The next packet of a selected stream, in file order; empty at its end.
    OwnedPacket next(int streamIndex);
    // A packet `next` gave, done with: freed on the thread that read it.
    void recycle(OwnedPacket packet) { spent_->add(std::move(packet)); }
    // Where the bytes of the file's packets go back to once used, for those
    // kept past `recycle` (es/spent_packets.h).
    const std::shared_ptr<SpentPackets>& spent() const { return spent_; }
    // How much of the file has been read, 0 to 1.
    double progress() const;

private:
    void open(bool withoutParsers);
    bool readsWithoutParsers(bool identified) const;
    // Reads on: a batch from the reader thread, or one packet here.
    ReadBatch read();
    // Queues the batch's packets; keeps its end for when the queues are empty.
    void take(ReadBatch batch);
    void enqueue(std::deque<OwnedPacket>& queue, OwnedPacket packet);
    void end(int error);
    void checkComplete() const;

    std::string path_;
    OwnedIo io_; // the file as identified (es/input_format); outlives ctx_, which reads it
    OwnedInput ctx_;
    std::map<int, std::deque<OwnedPacket>> queues_; // selected streams
    bool ownFraming_ = false;
    std::map<int, std::unique_ptr<PesFramer>> framers_; // selected streams framed by us
    std::deque<OwnedPacket> framed_; // a framer's output, kept to spare allocations
    bool ended_ = false;
    std::int64_t size_ = 0;
    std::int64_t lastEnd_ = AV_NOPTS_VALUE; // latest packet end read, AV_TIME_BASE units
    std::int64_t queuedBytes_ = 0;          // held for streams not asked for yet
    Purpose purpose_;
    std::vector<bool> selected_; // by stream index, fixed at the first read
    bool endRead_ = false;       // the last batch has been taken; its end waits in endError_
    int endError_ = 0;
    std::shared_ptr<SpentPackets> spent_ = std::make_shared<SpentPackets>();
    std::unique_ptr<PacketReader> reader_; // after ctx_: stopped before the context closes
};

std::string ffmpegError(int code);

} // namespace es
