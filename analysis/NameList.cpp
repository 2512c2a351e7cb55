/*
 * Keeps names unique and in order of first appearance. Each name gets a position, which is its
 * index in the deque. The index maps views of the stored strings to those positions, so copies
 * rebuild it, and appending a name that is already there returns its existing position.
 */
#include "NameList.h"

#include "CheckedAccess.h"
#include "Errors.h"

namespace zkv {

NameList::NameList(const NameList& other) {
    for (const std::string& name : other.names_) {
        appendUnique(name);
    }
}

NameList& NameList::operator=(const NameList& other) {
    if (this != &other) {
        *this = NameList(other);
    }
    return *this;
}

std::uint32_t NameList::appendUnique(std::string_view name) {
    if (const auto found = index_.find(name); found != index_.end()) {
        return found->second;
    }
    const auto position = static_cast<std::uint32_t>(names_.size());
    // The view is taken of the stored copy, not of the caller's name, which may not outlive this
    // call.
    const std::string& stored = names_.emplace_back(name);
    index_.emplace(std::string_view(stored), position);
    return position;
}

std::uint32_t NameList::indexOfName(std::string_view name) const {
    const auto found = index_.find(name);
    if (found == index_.end()) {
        throw InvalidIndexException(name);
    }
    return found->second;
}

const std::string& NameList::at(std::size_t i) const {
    return zkv::at(names_, i);
}

} // namespace zkv
