// Ranges of address space that one owner mapped and unmaps when it goes: the
// pages of a joined text that none of its parts' own pages took.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zkv {

class ReservedPages {
public:
    ReservedPages() = default;
    ~ReservedPages();
    ReservedPages(ReservedPages&& other) noexcept : ranges_(std::exchange(other.ranges_, {})) {}
    ReservedPages& operator=(ReservedPages&& other) noexcept;
    ReservedPages(const ReservedPages&) = delete;
    ReservedPages& operator=(const ReservedPages&) = delete;

    // Takes `bytes` (whole pages) mapped at `at`; nothing for none.
    void add(char* at, std::size_t bytes);

private:
    std::vector<std::pair<char*, std::size_t>> ranges_;
};

} // namespace zkv
