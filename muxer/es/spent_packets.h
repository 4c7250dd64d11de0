// Packets and buffers the muxer is done with, handed back to be freed on
// the thread that read them. malloc keeps a thread's blocks in an arena of
// that thread: freeing a large block from another thread takes the arena's
// lock while its own thread allocates from it, and each of the two then
// waits on the other in the kernel, several thousand times a minute of
// video. Handed back here, the reading thread frees them between its
// reads, and the multiplexing thread does not free them at all.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "es/ffmpeg_handles.h"

namespace es {

class SpentPackets {
public:
    SpentPackets() = default;
    ~SpentPackets(); // frees what is still held, on the calling thread
    SpentPackets(const SpentPackets&) = delete;
    SpentPackets& operator=(const SpentPackets&) = delete;

    // Any thread: keeps the packet (or the emptied batch, or the buffer
    // reference) until the reading thread frees it; frees it at once when
    // nothing reads any more.
    void add(OwnedPacket packet);
    void add(std::vector<OwnedPacket> batch);
    void add(AVBufferRef* buffer);
    // The reading thread: takes over what was handed back so far (freeing
    // first what it took over before), to be freed by freeOne.
    void collect();
    // The reading thread: frees one of what collect took over, if any is
    // left. Freed one at a time between the reads, each block goes back
    // just before the demuxer asks for one of about its size: malloc hands
    // the same block out again, still in the cache, and its per-thread
    // cache of small blocks neither overflows nor runs dry.
    void freeOne();
    // From now on what is handed back is freed at once (the reading is over).
    void freeFromNowOn();

private:
    struct Held {
        std::vector<OwnedPacket> packets;
        std::vector<std::vector<OwnedPacket>> batches;
        std::vector<AVBufferRef*> buffers;
        void free();
    };

    std::mutex mutex_;
    Held held_;
    Held freeing_; // the reading thread's: swapped with held_, freed outside the lock
    bool direct_ = false;
};

// A shared reference to `buffer`'s bytes that hands the buffer to `spent`
// when the last copy goes (frees it there and then without `spent`); takes
// the reference `buffer` holds.
std::shared_ptr<const void> keepBuffer(AVBufferRef* buffer, std::shared_ptr<SpentPackets> spent);

} // namespace es
