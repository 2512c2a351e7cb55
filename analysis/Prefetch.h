// Checkouts end far down the log. On large logs the ending rows and their texts
// are rarely in the cache, and reading them one after another waits for memory
// each time; asking for them some rows ahead lets those waits overlap.
#pragma once

#include "EventRow.h"

#include <cstddef>

namespace zkv {

inline void prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address, 0, 1);
#else
    (void)address;
#endif
}

// How far ahead, in checkouts, rows are asked for; their texts are asked for
// half as far ahead, once the row itself has arrived.
inline constexpr std::size_t prefetchDistance = 32;

// Call for each checkout i in order, with `rowAt(k)` giving the row checkout k
// ends at (or nullptr) for any k below `count`.
template <class RowAt>
void prefetchEndingRows(std::size_t i, std::size_t count, const PackedTexts& texts, RowAt&& rowAt) {
    if (i + 2 * prefetchDistance < count) {
        if (const EventRow* row = rowAt(i + 2 * prefetchDistance)) {
            prefetch(row);
            prefetch(reinterpret_cast<const char*>(row) + sizeof(EventRow) - 1);
        }
    }
    if (i + prefetchDistance < count) {
        if (const EventRow* row = rowAt(i + prefetchDistance)) {
            prefetch(texts.unpack(row->fields[column::date - 1]).data());
            prefetch(texts.unpack(row->fields[column::time - 1]).data());
        }
    }
}

} // namespace zkv
