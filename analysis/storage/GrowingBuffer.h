// Fresh memory for bytes whose size is known only once they are all written,
// such as a decompressed log: address space is reserved and pages come into
// being as they are first written, and growing moves the reservation's pages
// instead of copying them, so a gigabyte never exists twice. Given a spill
// file, a buffer past its threshold lives in a file of its own instead (see
// SpillFile.h), grown in place the same way. Storage never written reads as
// zero bytes.
#pragma once

#include "SpillFile.h"

#include <cstddef>
#include <utility>

namespace zkv {

class GrowingBuffer {
public:
    GrowingBuffer() = default;
    // Reserves at least `capacity` bytes; std::bad_alloc when the system will not.
    // Given a spill file, the buffer lives there unless its budget keeps it in memory.
    explicit GrowingBuffer(std::size_t capacity, SharedSpill spill = nullptr);
    // A buffer of `capacity` bytes that grows in place, up to `limit` bytes of
    // address space reserved now: its bytes never move, so that they may be
    // read while it grows. Past the spill file's budget it grows into the file.
    static GrowingBuffer inPlace(std::size_t capacity, std::size_t limit, SharedSpill spill);
    ~GrowingBuffer();
    GrowingBuffer(GrowingBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
          reserved_(std::exchange(other.reserved_, 0)), fd_(std::exchange(other.fd_, -1)),
          counted_(std::exchange(other.counted_, 0)), spill_(std::move(other.spill_)) {}
    GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    // The most a buffer growing in place can hold; its capacity for any other.
    std::size_t limit() const { return reserved_ > 0 ? reserved_ : capacity_; }
    // Whether the bytes live in a file rather than in memory.
    bool spilled() const { return fd_ >= 0; }
    // Makes room for at least `capacity` bytes, keeping those written; the
    // bytes may move, unless the buffer grows in place: then it grows as far
    // as its limit allows. std::bad_alloc when the system will not, or when
    // the limit is reached already.
    void grow(std::size_t capacity);
    // Gives back the reservation beyond the first `size` bytes; a buffer that
    // grew in place grows as any other from then on.
    void shrink(std::size_t size);
    // Moves the pages to `to`, page-aligned address space of the caller's
    // as long as the capacity, which the buffer then owns; no byte is copied.
    // False, and the buffer where it was, where the system will not.
    bool moveTo(char* to) noexcept;

private:
    void release() noexcept;
    void giveBack(std::size_t bytes) noexcept;
    // Moves the bytes into a file of `capacity` bytes; false, and nothing
    // changed, where no file can take them.
    bool moveToFile(std::size_t capacity);
    void growInPlace(std::size_t capacity);

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t reserved_ = 0; // the address space of a buffer growing in place
    int fd_ = -1;              // the file the bytes live in, or none
    std::size_t counted_ = 0;  // bytes in memory counted against the spill file's budget
    SharedSpill spill_;
};

} // namespace zkv
