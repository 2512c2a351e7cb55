#include "LargeBlocks.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zkv {

void adviseLargeBlock(void* block, std::size_t bytes) {
#if defined(__linux__)
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    if (bytes < 2 * hugePage) {
        return;
    }
    // Only whole pages inside the block; the advice is a hint, its failure harmless.
    const auto pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(pageSize - 1);
    if (end > start) {
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace zkv
