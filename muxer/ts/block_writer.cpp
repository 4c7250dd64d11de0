#include "ts/block_writer.h"

#include "job/job_error.h"
#include "job/threads.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ts {
namespace {

// One block being filled, up to three waiting for or in the write.
constexpr std::size_t kBlocks = 4;
// Blocks start on a page, which the kernel copies from fastest.
constexpr std::size_t kAlignment = 4096;
// Room for the file is claimed this far ahead of the writes: a file system
// that keeps track of space still to be allocated (ext4) then spends about
// a third less time in each write.
constexpr off_t kClaimAhead = off_t(64) << 20;

} // namespace

void BlockWriter::FreeBlock::operator()(std::uint8_t* p) const {
    std::free(p);
}

BlockWriter::BlockWriter(const std::string& path, std::size_t blockBytes)
    : path_(path), blockBytes_(blockBytes), threaded_(job::threadsEnabled()) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw job::JobError("cannot create \"" + path + "\": " + std::strerror(errno));
    const std::size_t blocks = threaded_ ? kBlocks : 1;
    for (std::size_t i = 0; i < blocks; ++i) {
        void* p = nullptr;
        if (::posix_memalign(&p, kAlignment, blockBytes_) != 0) {
            ::close(fd_);
            throw job::JobError("no memory for writing \"" + path + "\"");
        }
        storage_.emplace_back(static_cast<std::uint8_t*>(p));
        free_.push_back(storage_.back().get());
    }
    current_ = free_.back();
    free_.pop_back();
    if (threaded_)
        thread_ = std::thread([this] { work(); });
}

BlockWriter::~BlockWriter() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            filled_.clear();
        }
        wake_.notify_all();
        thread_.join();
    }
    if (fd_ >= 0)
        ::close(fd_);
}

// Claims the space of the next stretch of the file without changing its
// size. Where the file system cannot (or has too little room for a whole
// stretch), the writes go on without: each then finds its own room, or
// fails with its own error.
void BlockWriter::claimAhead(std::size_t bytes) {
    if (!claiming_ || end_ + static_cast<off_t>(bytes) <= claimed_)
        return;
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, claimed_, kClaimAhead) != 0) {
        claiming_ = false;
        return;
    }
    claimed_ += kClaimAhead;
}

std::string BlockWriter::writeOut(const Filled& block) {
    claimAhead(block.bytes);
    end_ += static_cast<off_t>(block.bytes);
    std::size_t done = 0;
    while (done < block.bytes) {
        ssize_t n = ::write(fd_, block.data + done, block.bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? std::strerror(errno) : "nothing was written";
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void BlockWriter::setInspector(Inspector inspector) {
    // Under the lock: the thread reads it after taking a block under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    inspector_ = std::move(inspector);
}

void BlockWriter::fail(const std::string& why) {
    throw job::JobError("cannot write \"" + path_ + "\": " + why);
}

void BlockWriter::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !filled_.empty(); });
        if (stopping_)
            return;
        Filled block = filled_.front();
        filled_.pop_front();
        writing_ = true;
        lock.unlock();
        if (inspector_)
            inspector_(block.data, block.bytes);
        std::string why = failure_.empty() ? writeOut(block) : std::string();
        lock.lock();
        writing_ = false;
        if (!why.empty() && failure_.empty())
            failure_ = why;
        free_.push_back(block.data);
        written_.notify_all();
    }
}

void BlockWriter::submit(std::size_t bytes) {
    if (!threaded_) {
        if (inspector_)
            inspector_(current_, bytes);
        std::string why = writeOut({current_, bytes});
        if (!why.empty())
            fail(why);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!failure_.empty())
        fail(failure_);
    filled_.push_back({current_, bytes});
    current_ = nullptr;
    wake_.notify_one();
    written_.wait(lock, [&] { return !free_.empty(); });
    current_ = free_.back();
    free_.pop_back();
}

void BlockWriter::finish() {
    if (threaded_) {
        std::unique_lock<std::mutex> lock(mutex_);
        written_.wait(lock, [&] { return filled_.empty() && !writing_; });
        stopping_ = true;
        wake_.notify_all();
        lock.unlock();
        thread_.join();
        if (!failure_.empty())
            fail(failure_);
    }
    // Space claimed past the end goes back; without this it would stay
    // with the file.
    if (claimed_ > end_ && ::ftruncate(fd_, end_) != 0)
        throw job::JobError("cannot end \"" + path_ + "\": " + std::strerror(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw job::JobError("cannot close \"" + path_ + "\": " + std::strerror(errno));
}

} // namespace ts
