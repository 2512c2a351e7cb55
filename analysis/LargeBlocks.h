// Memory for the few very large blocks of an analysis (the log, the event rows).
// On Linux such blocks ask for huge pages: a gigabyte then costs hundreds of
// page faults instead of hundreds of thousands.
#pragma once

#include <cstddef>

namespace zkv {

// Call on a freshly allocated block before it is first written.
void adviseLargeBlock(void* block, std::size_t bytes);

} // namespace zkv
