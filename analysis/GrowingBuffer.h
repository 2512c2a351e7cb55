// Fresh memory for bytes whose size is known only once they are all written,
// such as a decompressed log: address space is reserved and pages come into
// being as they are first written, and growing moves the reservation's pages
// instead of copying them, so a gigabyte never exists twice.
#pragma once

#include <cstddef>
#include <utility>

namespace zkv {

class GrowingBuffer {
public:
    GrowingBuffer() = default;
    // Reserves at least `capacity` bytes; std::bad_alloc when the system will not.
    explicit GrowingBuffer(std::size_t capacity);
    ~GrowingBuffer();
    GrowingBuffer(GrowingBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {
    }
    GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    // Makes room for at least `capacity` bytes, keeping those written; the
    // bytes may move. std::bad_alloc when the system will not.
    void grow(std::size_t capacity);
    // Gives back the reservation beyond the first `size` bytes.
    void shrink(std::size_t size);

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

} // namespace zkv
