// Packets handed back by the muxer are freed on the thread that read them
// (es/spent_packets.h): each packet's bytes are FFmpeg buffers whose free
// callback notes the thread it runs on, so the tests see where every
// buffer really went back, and that none is lost or freed twice.
#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "es/spent_packets.h"

namespace {

// Where each buffer was freed.
struct Frees {
    std::mutex mutex;
    std::vector<std::thread::id> threads;

    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
    std::size_t on(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t n = 0;
        for (const std::thread::id& t : threads)
            n += t == thread;
        return n;
    }
};

void noteFree(void* opaque, std::uint8_t* data) {
    auto* frees = static_cast<Frees*>(opaque);
    {
        std::lock_guard<std::mutex> lock(frees->mutex);
        frees->threads.push_back(std::this_thread::get_id());
    }
    av_free(data);
}

AVBufferRef* noted(Frees& frees, std::size_t size) {
    auto* data = static_cast<std::uint8_t*>(av_malloc(size));
    AVBufferRef* buffer = av_buffer_create(data, size, noteFree, &frees, 0);
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

es::OwnedPacket packetOf(Frees& frees, std::size_t size) {
    es::OwnedPacket packet = es::allocatePacket();
    packet->buf = noted(frees, size);
    packet->data = packet->buf->data;
    packet->size = static_cast<int>(size);
    return packet;
}

// Runs on a thread of its own what the reading thread does between its
// reads: takes over what was handed back, then frees it one at a time.
std::thread::id freeOnReadingThread(es::SpentPackets& spent, std::size_t reads) {
    std::thread::id id;
    std::thread reader([&] {
        id = std::this_thread::get_id();
        spent.collect();
        for (std::size_t i = 0; i < reads; ++i)
            spent.freeOne();
    });
    reader.join();
    return id;
}

TEST(SpentPackets, HandedBackPacketsAreFreedOnTheReadingThread) {
    Frees frees;
    es::SpentPackets spent;
    // Bytes kept past their packet, as an H.264 unit keeps them: handed
    // back when the last copy of the unit goes, not before.
    es::OwnedPacket kept = packetOf(frees, 50000);
    std::shared_ptr<const void> keep = es::keepBuffer(
        av_buffer_ref(kept->buf), std::shared_ptr<es::SpentPackets>(&spent, [](auto*) {}));
    std::shared_ptr<const void> copy = keep;
    spent.add(std::move(kept));
    keep.reset();
    for (int i = 0; i < 5; ++i)
        spent.add(packetOf(frees, 1000 + i));
    std::vector<es::OwnedPacket> batch;
    batch.push_back(packetOf(frees, 200000));
    batch.push_back(nullptr); // a batch whose packet was taken out
    spent.add(std::move(batch));
    EXPECT_EQ(frees.count(), 0u);
    // One free a read: fewer reads than handed-back items leave the rest
    // for the next round, which frees them before taking over more.
    const std::thread::id reader = freeOnReadingThread(spent, 3);
    EXPECT_NE(reader, std::this_thread::get_id());
    EXPECT_EQ(frees.on(reader), 3u);
    copy.reset(); // the last copy: the buffer goes back, still unfreed
    EXPECT_EQ(frees.count(), 3u);
    freeOnReadingThread(spent, 0);
    EXPECT_EQ(frees.count(), 6u); // what the first round left
    freeOnReadingThread(spent, 10);
    EXPECT_EQ(frees.count(), 7u); // the kept bytes
    EXPECT_EQ(frees.on(std::this_thread::get_id()), 0u);
}

TEST(SpentPackets, AfterTheReadingEndsWhatIsHandedBackIsFreedAtOnce) {
    Frees frees;
    es::SpentPackets spent;
    spent.add(packetOf(frees, 4000));
    spent.add(noted(frees, 100));
    spent.freeFromNowOn(); // what was held goes too
    EXPECT_EQ(frees.count(), 2u);
    spent.add(packetOf(frees, 4000));
    std::vector<es::OwnedPacket> batch;
    batch.push_back(packetOf(frees, 300000));
    spent.add(std::move(batch));
    spent.add(noted(frees, 100));
    EXPECT_EQ(frees.count(), 5u);
    EXPECT_EQ(frees.on(std::this_thread::get_id()), 5u);
}

TEST(SpentPackets, WhatIsStillHeldIsFreedWithIt) {
    Frees frees;
    {
        auto spent = std::make_shared<es::SpentPackets>();
        spent->add(packetOf(frees, 4000));
        spent->collect();
        spent->add(packetOf(frees, 4000)); // one taken over, one held
        std::shared_ptr<const void> keep = es::keepBuffer(noted(frees, 100), spent);
        spent.reset(); // the kept bytes still refer to it
        EXPECT_EQ(frees.count(), 0u);
    }
    EXPECT_EQ(frees.count(), 3u);
    // Without a place to go back to, the last copy frees the bytes.
    std::shared_ptr<const void> keep = es::keepBuffer(noted(frees, 100), nullptr);
    keep.reset();
    EXPECT_EQ(frees.count(), 4u);
}

} // namespace
