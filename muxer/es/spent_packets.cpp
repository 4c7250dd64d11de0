#include "es/spent_packets.h"

namespace es {

void SpentPackets::Held::free() {
    packets.clear();
    batches.clear();
    for (AVBufferRef*& buffer : buffers)
        av_buffer_unref(&buffer);
    buffers.clear();
}

SpentPackets::~SpentPackets() {
    freeing_.free();
    held_.free();
}

void SpentPackets::add(OwnedPacket packet) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!direct_) {
        held_.packets.push_back(std::move(packet));
        return;
    }
    lock.unlock();
    packet.reset();
}

void SpentPackets::add(std::vector<OwnedPacket> batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!direct_) {
        held_.batches.push_back(std::move(batch));
        return;
    }
    lock.unlock();
    batch.clear();
}

void SpentPackets::add(AVBufferRef* buffer) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!direct_) {
        held_.buffers.push_back(buffer);
        return;
    }
    lock.unlock();
    av_buffer_unref(&buffer);
}

void SpentPackets::collect() {
    freeing_.free();
    // The vectors swap places: both keep their room, so handing back
    // allocates nothing once they have grown.
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(held_, freeing_);
}

void SpentPackets::freeOne() {
    if (!freeing_.packets.empty()) {
        freeing_.packets.pop_back();
    } else if (!freeing_.buffers.empty()) {
        av_buffer_unref(&freeing_.buffers.back());
        freeing_.buffers.pop_back();
    } else if (!freeing_.batches.empty()) {
        freeing_.batches.pop_back();
    }
}

void SpentPackets::freeFromNowOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    direct_ = true;
    held_.free();
}

std::shared_ptr<const void> keepBuffer(AVBufferRef* buffer, std::shared_ptr<SpentPackets> spent) {
    if (!spent)
        return std::shared_ptr<const void>(buffer,
                                           [](AVBufferRef* kept) { av_buffer_unref(&kept); });
    return std::shared_ptr<const void>(
        buffer, [spent = std::move(spent)](AVBufferRef* kept) { spent->add(kept); });
}

} // namespace es
