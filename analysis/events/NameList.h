// Distinct names in order of first appearance, with a hash index beside the
// list so that adding or finding a name does not walk it. Matches are exact.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zkv {

class NameList {
public:
    NameList() = default;
    NameList(const NameList& other) = default;
    NameList& operator=(const NameList& other) = default;
    NameList(NameList&&) noexcept = default;
    NameList& operator=(NameList&&) noexcept = default;

    // Position of `name`, appending a copy of it first when it is new.
    std::uint32_t appendUnique(std::string_view name);
    // The same, with `hash` already made as hashText(name) by whoever read it.
    std::uint32_t appendUnique(std::string_view name, std::uint64_t hash);
    // Forgets the names added after the first `count`, newest first.
    void truncate(std::size_t count);
    // Position of `name`; InvalidIndexException when it is not in the list.
    std::uint32_t indexOfName(std::string_view name) const;
    static constexpr std::uint32_t absent = UINT32_MAX;
    // Position of `name`, or `absent`.
    std::uint32_t find(std::string_view name) const;

    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    const std::string& operator[](std::size_t i) const { return names_[i]; }
    const std::string& at(std::size_t i) const;
    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

private:
    // The slot of `name` in the index: where it stands, or the empty slot where
    // it would go.
    std::size_t slotOf(std::string_view name, std::uint64_t hash) const;
    void grow();

    std::deque<std::string> names_;
    // Open addressing over positions + 1 (0 for an empty slot), at most half
    // full; each name's hash is kept so that most misses compare no bytes.
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint64_t> hashes_;
};

} // namespace zkv
