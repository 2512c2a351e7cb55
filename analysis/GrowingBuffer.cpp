/*
 * Backs GrowingBuffer with an anonymous private mapping: pages are reserved unbacked, grown with
 * mremap and trimmed by unmapping the tail.
 */
#include "GrowingBuffer.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace zkv {
namespace {

std::size_t wholePages(std::size_t size) {
    static const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 0 stays 0.
    return (size + page - 1) / page * page;
}

} // namespace

GrowingBuffer::GrowingBuffer(std::size_t capacity) : capacity_(wholePages(capacity)) {
    if (capacity_ == 0) {
        return;
    }
    // Reserved, not committed: only the pages written count against memory.
    void* at = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(at);
}

GrowingBuffer::~GrowingBuffer() {
    if (data_ != nullptr) {
        ::munmap(data_, capacity_);
    }
}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
    if (this != &other) {
        // old takes over this buffer's mapping and unmaps it when it leaves scope.
        GrowingBuffer old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void GrowingBuffer::grow(std::size_t capacity) {
    capacity = wholePages(capacity);
    if (capacity <= capacity_) {
        return;
    }
    if (data_ == nullptr) {
        *this = GrowingBuffer(capacity);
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
    // Shrinking to zero bytes, or to no fewer pages than are held, keeps the mapping as it is.
    if (data_ == nullptr || kept >= capacity_ || kept == 0) {
        return;
    }
    ::munmap(data_ + kept, capacity_ - kept);
    capacity_ = kept;
}

} // namespace zkv
