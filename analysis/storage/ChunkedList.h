// A growable list kept in fixed-size chunks: growing never moves or copies the
// elements already in it, and never reserves more than one chunk ahead, so a
// list of millions of rows costs its size and no more. Given a spill file,
// the chunks past its threshold live in it (see SpillFile.h).
#pragma once

#include "SpillFile.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace zkv {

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
        if (size_ == chunks_.size() * ChunkSize) {
            if (spare_) {
                chunks_.push_back(std::move(spare_));
            } else {
                chunks_.push_back(makeChunk(spill_.get()));
            }
        }
        T* slot = chunks_.back().get() + size_ % ChunkSize;
        ++size_;
        return *::new (static_cast<void*>(slot)) T();
    }

    // Takes back the element added last; its storage stays for the next.
    void pop_back() { --size_; }

    static constexpr std::size_t chunkSize = ChunkSize;
    static constexpr std::size_t chunkBytes = sizeof(T) * ChunkSize;

    struct FreeStorage {
        bool inFile = false;
        void operator()(T* chunk) const {
            if (inFile) {
                SpillFile::unmap(chunk, chunkBytes);
            } else {
                ::operator delete(chunk, std::align_val_t(alignof(T)));
            }
        }
    };
    // Raw storage for one chunk: elements are made one by one as they are
    // added. In `spill` unless its budget keeps it in memory; any thread.
    using Chunk = std::unique_ptr<T[], FreeStorage>;
    static Chunk makeChunk(SpillFile* spill = nullptr) {
        if (spill != nullptr && !spill->keepInMemory(chunkBytes)) {
            if (void* at = spill->map(chunkBytes)) {
                return Chunk(static_cast<T*>(at), FreeStorage{true});
            }
        }
        return Chunk(
            static_cast<T*>(::operator new(sizeof(T) * ChunkSize, std::align_val_t(alignof(T)))));
    }

    // Chunks made once `spill`'s budget is spent go there (their memory is
    // counted until the job's end).
    void setSpill(SharedSpill spill) { spill_ = std::move(spill); }
    SpillFile* spill() const { return spill_.get(); }

    // Whether the list would welcome storage for its next chunk.
    bool wantsSpare() const { return !spare_; }
    // Storage for the next chunk, made elsewhere: on a large list the first
    // touch of fresh pages costs as much as filling them, and another thread
    // can take that cost.
    void giveSpare(Chunk chunk) { spare_ = std::move(chunk); }

private:
    // Elements are never destroyed one by one, so they must not need it.
    static_assert(std::is_trivially_destructible_v<T>);
    std::vector<Chunk> chunks_;
    Chunk spare_;
    SharedSpill spill_;
    std::size_t size_ = 0;
};

} // namespace zkv
