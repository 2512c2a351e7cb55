#include "GrowingBuffer.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace zkv {
namespace {

char* reserveMemory(std::size_t capacity) {
    // Reserved, not committed: only the pages written count against memory.
    void* at = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<char*>(at);
}

} // namespace

GrowingBuffer::GrowingBuffer(std::size_t capacity, SharedSpill spill) : spill_(std::move(spill)) {
    capacity = wholePages(capacity);
    if (capacity == 0) {
        return;
    }
    if (spill_) {
        if (spill_->keepInMemory(capacity)) {
            counted_ = capacity;
        } else if (moveToFile(capacity)) {
            return;
        }
    }
    try {
        data_ = reserveMemory(capacity);
    } catch (...) {
        giveBack(counted_);
        throw;
    }
    capacity_ = capacity;
}

GrowingBuffer GrowingBuffer::inPlace(std::size_t capacity, std::size_t limit, SharedSpill spill) {
    GrowingBuffer buffer;
    buffer.spill_ = std::move(spill);
    buffer.reserved_ = wholePages(std::max({capacity, limit, std::size_t(1)}));
    buffer.data_ = reserveMemory(buffer.reserved_);
    buffer.growInPlace(capacity);
    return buffer;
}

void GrowingBuffer::growInPlace(std::size_t capacity) {
    capacity = std::min(wholePages(capacity), reserved_);
    if (capacity <= capacity_) {
        if (capacity_ == reserved_) {
            throw std::bad_alloc();
        }
        return;
    }
    const std::size_t step = capacity - capacity_;
    // Once a step is not counted, none after it is: the counted bytes are
    // then the first counted_, and shrinking knows what it gives back.
    if (spill_ && counted_ == capacity_ && spill_->keepInMemory(step)) {
        counted_ += step;
    } else if (spill_) {
        // Where no file takes them, the pages stay in memory, as a job without a file's would.
        spill_->mapAt(data_ + capacity_, step);
    }
    capacity_ = capacity;
}

void GrowingBuffer::giveBack(std::size_t bytes) noexcept {
    bytes = std::min(bytes, counted_);
    if (bytes > 0 && spill_) {
        spill_->givenBack(bytes);
    }
    counted_ -= bytes;
}

GrowingBuffer::~GrowingBuffer() {
    release();
}

void GrowingBuffer::release() noexcept {
    if (data_ != nullptr) {
        ::munmap(data_, std::max(capacity_, reserved_));
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    giveBack(counted_);
    data_ = nullptr;
    capacity_ = 0;
    reserved_ = 0;
    fd_ = -1;
}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
        fd_ = std::exchange(other.fd_, -1);
        counted_ = std::exchange(other.counted_, 0);
        spill_ = std::move(other.spill_);
    }
    return *this;
}

bool GrowingBuffer::moveToFile(std::size_t capacity) {
    const int fd = spill_->openReserved(capacity);
    if (fd < 0) {
        return false;
    }
    void* at = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // Only a buffer that the budget kept in memory, or whose folder filled
    // up, is ever copied.
    if (data_ != nullptr) {
        std::memcpy(at, data_, capacity_);
        ::munmap(data_, capacity_);
        giveBack(counted_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    data_ = static_cast<char*>(at);
    capacity_ = capacity;
    fd_ = fd;
    return true;
}

void GrowingBuffer::grow(std::size_t capacity) {
    capacity = wholePages(capacity);
    if (reserved_ > 0) {
        growInPlace(capacity);
        return;
    }
    if (capacity <= capacity_) {
        return;
    }
    if (data_ == nullptr) {
        *this = GrowingBuffer(capacity, std::move(spill_));
        return;
    }
    if (fd_ < 0 && spill_) {
        if (spill_->keepInMemory(capacity - capacity_)) {
            counted_ += capacity - capacity_;
        } else if (moveToFile(capacity)) {
            return;
        }
    }
    if (fd_ >= 0 && ::fallocate(fd_, 0, off_t(capacity_), off_t(capacity - capacity_)) != 0) {
        // The disk is full: on in a file where there is room, else in
        // memory, as a job without a file would be.
        if (moveToFile(capacity)) {
            return;
        }
        char* const moved = reserveMemory(capacity);
        std::memcpy(moved, data_, capacity_);
        release();
        data_ = moved;
        capacity_ = capacity;
        return;
    }
    // The kernel moves the page tables; no byte is copied.
    void* at = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (at == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(at);
    capacity_ = capacity;
}

void GrowingBuffer::shrink(std::size_t size) {
    const std::size_t kept = wholePages(size);
    if (data_ == nullptr || kept == 0 || kept >= std::max(capacity_, reserved_)) {
        return;
    }
    if (reserved_ > 0) {
        ::munmap(data_ + kept, reserved_ - kept);
        giveBack(counted_ > kept ? counted_ - kept : 0);
        reserved_ = 0;
        capacity_ = std::min(capacity_, kept);
        return;
    }
    ::munmap(data_ + kept, capacity_ - kept);
    if (fd_ >= 0) {
        // The blocks beyond go back to the disk.
        (void)::ftruncate(fd_, off_t(kept));
    } else {
        giveBack(capacity_ - kept);
    }
    capacity_ = kept;
}

bool GrowingBuffer::moveTo(char* to) noexcept {
    if (data_ == nullptr ||
        ::mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, to) == MAP_FAILED) {
        return false;
    }
    data_ = to;
    return true;
}

} // namespace zkv
