// Distinct names in order of first appearance, with a hash index beside the
// list so that adding or finding a name does not walk it. Matches are exact.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zkv {

class NameList {
public:
    NameList() = default;
    // The index holds views of this list's own strings, so a copy builds its own.
    NameList(const NameList& other);
    NameList& operator=(const NameList& other);
    // A moved deque keeps its elements in place, and with them the index's views.
    NameList(NameList&&) noexcept = default;
    NameList& operator=(NameList&&) noexcept = default;

    // Position of `name`, appending a copy of it first when it is new.
    std::uint32_t appendUnique(std::string_view name);
    // Position of `name`; InvalidIndexException when it is not in the list.
    std::uint32_t indexOfName(std::string_view name) const;

    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    const std::string& operator[](std::size_t i) const { return names_[i]; }
    const std::string& at(std::size_t i) const;
    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

private:
    std::deque<std::string> names_; // a deque keeps the keys' bytes in place
    std::unordered_map<std::string_view, std::uint32_t> index_;
};

} // namespace zkv
