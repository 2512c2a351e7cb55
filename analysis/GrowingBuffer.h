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
    ~GrowingBuffer();
    GrowingBuffer(GrowingBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
          fd_(std::exchange(other.fd_, -1)), counted_(std::exchange(other.counted_, 0)),
          spill_(std::move(other.spill_)) {}
    GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    // Whether the bytes live in a file rather than in memory.
    bool spilled() const { return fd_ >= 0; }
    // Makes room for at least `capacity` bytes, keeping those written; the
    // bytes may move. std::bad_alloc when the system will not.
    void grow(std::size_t capacity);
    // Gives back the reservation beyond the first `size` bytes.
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

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    int fd_ = -1;             // the file the bytes live in, or none
    std::size_t counted_ = 0; // bytes in memory counted against the spill file's budget
    SharedSpill spill_;
};

} // namespace zkv
