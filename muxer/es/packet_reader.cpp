#include "es/packet_reader.h"

#include <new>

namespace es {
namespace {

// A batch is a few dozen packets or about 256 KiB; eight wait at most.
// The two threads take about as long for a stretch of the file, each with
// pauses of its own: with three the muxer thread waited on an empty queue
// a few thousand times on the five-track file (0.2 to 0.3 s in all), with
// eight less often, for no more memory measured; four of a megabyte took
// 2 to 3 MiB more.
constexpr std::size_t kBatchPackets = 64;
constexpr std::size_t kBatchBytes = 256 << 10;
constexpr std::size_t kBatchesAhead = 8;

// The end of `packet`'s time in AV_TIME_BASE units, or AV_NOPTS_VALUE. A
// damaged stamp near the ends of the 64-bit range has no end.
std::int64_t packetEnd(const AVFormatContext* ctx, const AVPacket& packet) {
    std::int64_t t = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (t == AV_NOPTS_VALUE || __builtin_add_overflow(t, packet.duration, &t))
        return AV_NOPTS_VALUE;
    return av_rescale_q(t, ctx->streams[packet.stream_index]->time_base,
                        AVRational{1, AV_TIME_BASE});
}

} // namespace

ReadBatch readBatch(AVFormatContext* ctx, const std::vector<bool>& selected, std::size_t packets,
                    std::size_t bytes, SpentPackets* spent) {
    ReadBatch batch;
    std::size_t held = 0;
    while (batch.packets.size() < packets && held < bytes) {
        if (spent)
            spent->freeOne();
        OwnedPacket packet = allocatePacket();
        const int rc = av_read_frame(ctx, packet.get());
        if (rc < 0) {
            batch.last = true;
            batch.error = rc == AVERROR_EOF ? 0 : rc;
            break;
        }
        const std::int64_t end = packetEnd(ctx, *packet);
        if (end != AV_NOPTS_VALUE && (batch.latestEnd == AV_NOPTS_VALUE || end > batch.latestEnd))
            batch.latestEnd = end;
        const auto index = static_cast<std::size_t>(packet->stream_index);
        if (index >= selected.size() || !selected[index])
            continue;
        held += static_cast<std::size_t>(packet->size);
        batch.packets.push_back(std::move(packet));
    }
    return batch;
}

PacketReader::PacketReader(AVFormatContext* ctx, std::vector<bool> selected,
                           std::shared_ptr<SpentPackets> spent)
    : ctx_(ctx), selected_(std::move(selected)), spent_(std::move(spent)), batches_(kBatchesAhead),
      thread_([this] { work(); }) {}

PacketReader::~PacketReader() {
    batches_.stop();
    thread_.join();
}

ReadBatch PacketReader::next() {
    if (ended_)
        return {};
    std::optional<ReadBatch> batch = batches_.take();
    if (!batch) { // only a stopped queue ends without its last batch
        ended_ = true;
        ReadBatch stopped;
        stopped.last = true;
        stopped.error = AVERROR_EXIT;
        return stopped;
    }
    ended_ = batch->last;
    return std::move(*batch);
}

void PacketReader::work() {
    while (true) {
        spent_->collect();
        ReadBatch batch;
        try {
            batch = readBatch(ctx_, selected_, kBatchPackets, kBatchBytes, spent_.get());
        } catch (const std::bad_alloc&) {
            batch.last = true;
            batch.error = AVERROR(ENOMEM);
        }
        if (ctx_->pb)
            position_.store(avio_tell(ctx_->pb), std::memory_order_relaxed);
        const bool last = batch.last;
        if (!batches_.give(std::move(batch)) || last) {
            spent_->freeFromNowOn();
            return;
        }
    }
}

} // namespace es
