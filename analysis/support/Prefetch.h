// Memory asked for ahead of its use: on large logs the rows and texts a step
// needs next are rarely in the cache, and asking for them some steps ahead
// lets the waits for memory overlap.
#pragma once

namespace zkv {

inline void prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address, 0, 1);
#else
    (void)address;
#endif
}

} // namespace zkv
