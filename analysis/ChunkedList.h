// A growable list kept in fixed-size chunks: growing never moves or copies the
// elements already in it, and never reserves more than one chunk ahead, so a
// list of millions of rows costs its size and no more.
#pragma once

#include "LargeBlocks.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace zkv {

// Element i lives in chunk i / ChunkSize at slot i % ChunkSize: with the default 65536, element
// 70000 is slot 4464 of chunk 1. Indexing is unchecked, and back needs a non-empty list.
template <class T, std::size_t ChunkSize = 65536> class ChunkedList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const ChunkedList* list, std::size_t index) : list_(list), index_(index) {}
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        // Only indices are compared, so the end iterator is the one whose index has reached size.
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const ChunkedList* list_ = nullptr;
        std::size_t index_ = 0;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return chunks_[i / ChunkSize][i % ChunkSize]; }
    const T& operator[](std::size_t i) const { return chunks_[i / ChunkSize][i % ChunkSize]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    T& emplace_back() {
        // A chunk is added only when every slot of every chunk is taken, for example at sizes 0,
        // 65536 and 131072.
        if (size_ == chunks_.size() * ChunkSize) {
            auto chunk = std::make_unique_for_overwrite<T[]>(ChunkSize);
            adviseLargeBlock(chunk.get(), sizeof(T) * ChunkSize);
            chunks_.push_back(std::move(chunk));
        }
        T& element = (*this)[size_++];
        // The chunk's storage is left uninitialised when it is allocated, so each new element is
        // value-initialised here before it is handed out.
        element = T();
        return element;
    }

private:
    // Chunks are freed with delete[] over all ChunkSize slots, filled or not, which is only
    // harmless when destruction does nothing.
    static_assert(std::is_trivially_destructible_v<T>, "chunks are filled as elements are added");
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

} // namespace zkv
