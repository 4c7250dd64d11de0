// Reads an opened input's packets on a thread of its own, a little ahead
// of the muxer: the reads from the file and FFmpeg's demuxing then run
// beside the multiplexing instead of between its steps. Packets come out
// in file order, in batches; a few batches wait at most, so memory stays
// the same however long the file. The thread owns the reader context while
// it runs: nothing else may read from it, or change its streams, until the
// reader is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "es/ffmpeg_handles.h"
#include "es/handoff_queue.h"
#include "es/spent_packets.h"

namespace es {

// What a stretch of reading gave: the packets of the selected streams, the
// latest end of any packet read (AV_TIME_BASE units, AV_NOPTS_VALUE for
// none), and whether the file ends after them, with the failing read's
// FFmpeg code (0 at the file's end).
struct ReadBatch {
    std::vector<OwnedPacket> packets;
    std::int64_t latestEnd = AV_NOPTS_VALUE;
    bool last = false;
    int error = 0;
};

// Reads up to `packets` packets (or about `bytes` of them) from `ctx`,
// keeping those of the streams `selected` marks (by stream index); frees
// one of what `spent` collected before each read.
ReadBatch readBatch(AVFormatContext* ctx, const std::vector<bool>& selected, std::size_t packets,
                    std::size_t bytes, SpentPackets* spent = nullptr);

class PacketReader {
public:
    // What is handed back to `spent` is freed on the thread between its
    // reads, and at once after the last.
    PacketReader(AVFormatContext* ctx, std::vector<bool> selected,
                 std::shared_ptr<SpentPackets> spent);
    // Stops the thread, dropping what it read ahead.
    ~PacketReader();
    PacketReader(const PacketReader&) = delete;
    PacketReader& operator=(const PacketReader&) = delete;

    // The next batch, waiting for it; after the one marked last, none.
    ReadBatch next();
    // How far into the file the thread has read, in bytes.
    std::int64_t position() const { return position_.load(std::memory_order_relaxed); }

private:
    void work();

    AVFormatContext* ctx_;
    std::vector<bool> selected_;
    std::shared_ptr<SpentPackets> spent_;
    HandoffQueue<ReadBatch> batches_;
    std::atomic<std::int64_t> position_{0};
    bool ended_ = false;
    std::thread thread_; // last: it starts once the rest is ready
};

} // namespace es
