// A vector of plain values for the tables that grow with the log: the same
// growth as std::vector, but past the spill file's threshold its elements live
// in a file (see SpillFile.h). Elements are not initialised unless asked for.
#pragma once

#include "GrowingBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace zkv {

template <class T> class SpillVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SpillVector() = default;
    explicit SpillVector(SharedSpill spill) : spill_(std::move(spill)) {}
    SpillVector(SpillVector&& other) noexcept
        : spill_(other.spill_), buffer_(std::move(other.buffer_)),
          size_(std::exchange(other.size_, 0)) {}
    SpillVector& operator=(SpillVector&& other) noexcept {
        spill_ = other.spill_;
        buffer_ = std::move(other.buffer_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    SpillVector(std::initializer_list<T> values) {
        for (const T& value : values) {
            push_back(value);
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return reinterpret_cast<T*>(buffer_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(buffer_.data()); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }

    void reserve(std::size_t count) {
        if (count > capacity()) {
            room(count);
        }
    }
    void push_back(const T& value) {
        if (size_ == capacity()) {
            room(std::max<std::size_t>(16, size_ + size_ / 2 + 1));
        }
        std::memcpy(static_cast<void*>(data() + size_), &value, sizeof(T));
        ++size_;
    }
    // Grows without writing the new elements, or drops the last ones. The
    // elements of storage never written read as zero bytes.
    void resizeForOverwrite(std::size_t count) {
        reserve(count);
        size_ = count;
    }
    // Only ever shrinks, as after a line's effects are taken back.
    void resize(std::size_t count) { size_ = std::min(size_, count); }

    bool spilled() const { return buffer_.spilled(); }

    friend bool operator==(const SpillVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SpillVector& a, const SpillVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::size_t capacity() const { return buffer_.capacity() / sizeof(T); }
    void room(std::size_t count) {
        if (buffer_.data() == nullptr) {
            buffer_ = GrowingBuffer(count * sizeof(T), spill_);
        } else {
            buffer_.grow(count * sizeof(T));
        }
    }

    SharedSpill spill_;
    GrowingBuffer buffer_;
    std::size_t size_ = 0;
};

} // namespace zkv
