// Writes a file in large blocks, each with one write call, on a thread of
// its own: the caller fills one block while the thread writes those before
// it. A few blocks exist in all, so memory stays the same however long the
// file; filling the next waits while all the others are still to be written.
// With threads off (job/threads.h) each block is written when handed over.
// Room on the disk is claimed ahead of the writes (fallocate, the file's
// size unchanged); what was claimed past the end goes back when it is
// finished. An inspector, if set, sees each block just before it is
// written, on the same thread, so what it does costs the caller nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace ts {

class BlockWriter {
public:
    // Creates (truncates) the file; throws job::JobError naming it.
    BlockWriter(const std::string& path, std::size_t blockBytes);
    // Stops the thread; what was not yet written is dropped (the caller
    // removes a file it did not finish).
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    using Inspector = std::function<void(const std::uint8_t* block, std::size_t bytes)>;
    // Called with every block handed over from now on, in order, before it
    // is written. Set before the first block is handed over; whatever it
    // refers to must outlive the writer.
    void setInspector(Inspector inspector);

    std::size_t blockBytes() const { return blockBytes_; }
    // The block to fill next, blockBytes() long.
    std::uint8_t* block() const { return current_; }
    // Hands the first `bytes` of the block over to be written and makes the
    // next block ready. Throws job::JobError when an earlier write failed.
    void submit(std::size_t bytes);
    // Writes everything handed over and closes the file; throws job::JobError
    // when anything could not be written.
    void finish();

private:
    struct Filled {
        std::uint8_t* data;
        std::size_t bytes;
    };
    struct FreeBlock {
        void operator()(std::uint8_t* p) const;
    };

    void work();
    // One write call for the block (more only where the kernel writes less);
    // empty, or why it failed.
    std::string writeOut(const Filled& block);
    void claimAhead(std::size_t bytes);
    void fail(const std::string& why);

    std::string path_;
    int fd_ = -1;
    std::size_t blockBytes_;
    std::vector<std::unique_ptr<std::uint8_t, FreeBlock>> storage_;
    std::uint8_t* current_ = nullptr;
    bool threaded_;
    // Written by the writing thread only (or the caller, without threads).
    off_t end_ = 0;        // bytes handed to write so far
    off_t claimed_ = 0;    // space claimed up to here
    bool claiming_ = true; // false once the file system refused
    Inspector inspector_;

    std::mutex mutex_;
    std::condition_variable wake_, written_;
    std::deque<Filled> filled_;       // waiting to be written, in order
    std::vector<std::uint8_t*> free_; // ready to be filled
    bool writing_ = false;            // the thread holds a block
    bool stopping_ = false;
    std::string failure_;
    std::thread thread_; // last: it starts once the rest is ready
};

} // namespace ts
