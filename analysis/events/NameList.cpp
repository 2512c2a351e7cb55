/*
 * Keeps names_ and hashes_ side by side by position, with slots_ an open-addressed table of
 * position + 1, probed linearly from the hash's upper 32 bits. appendUnique looks a name up before
 * appending it and grows the table first when it would pass half full; truncate drops the newest
 * names first, so each one's slot can simply be emptied.
 */
#include "NameList.h"

#include "CheckedAccess.h"
#include "Errors.h"
#include "TextOps.h"

#include <cassert>

namespace zkv {

std::size_t NameList::slotOf(std::string_view name, std::uint64_t hash) const {
    const std::size_t last = slots_.size() - 1;
    // The table size is a power of two (16, then doubled), so & last wraps the probe. Because the
    // table is at most half full, the probe always meets an empty slot. For example, with 16 slots
    // and upper hash bits 0x25, the probe starts at slot 5.
    for (std::size_t slot = std::size_t(hash >> 32) & last;; slot = (slot + 1) & last) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0 || (hashes_[entry - 1] == hash && names_[entry - 1] == name)) {
            return slot;
        }
    }
}

void NameList::grow() {
    std::vector<std::uint32_t> larger(slots_.empty() ? 16 : slots_.size() * 2, 0);
    slots_.swap(larger);
    const std::size_t last = slots_.size() - 1;
    for (std::uint32_t position = 0; position < names_.size(); ++position) {
        std::size_t slot = std::size_t(hashes_[position] >> 32) & last;
        while (slots_[slot] != 0) {
            slot = (slot + 1) & last;
        }
        slots_[slot] = position + 1;
    }
}

std::uint32_t NameList::appendUnique(std::string_view name) {
    return appendUnique(name, hashText(name));
}

std::uint32_t NameList::appendUnique(std::string_view name, std::uint64_t hash) {
    assert(hash == hashText(name));
    // With no table yet, slotOf's size() - 1 would wrap, so the lookup is skipped.
    if (!slots_.empty()) {
        if (const std::uint32_t entry = slots_[slotOf(name, hash)]; entry != 0) {
            return entry - 1;
        }
    }
    // For example, 16 slots hold up to 8 names; adding a 9th gives 18 > 16 and grows the table to
    // 32.
    if ((names_.size() + 1) * 2 > slots_.size()) {
        grow();
    }
    const auto position = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    hashes_.push_back(hash);
    slots_[slotOf(name, hash)] = position + 1;
    return position;
}

// The newest name's slot can simply be emptied: when each older name was
// placed, that slot was still empty, so no older name's probe passes it.
void NameList::truncate(std::size_t count) {
    while (names_.size() > count) {
        slots_[slotOf(names_.back(), hashes_.back())] = 0;
        names_.pop_back();
        hashes_.pop_back();
    }
}

std::uint32_t NameList::indexOfName(std::string_view name) const {
    const std::uint32_t position = find(name);
    if (position == absent) {
        throw InvalidIndexException(name);
    }
    return position;
}

std::uint32_t NameList::find(std::string_view name) const {
    const std::uint32_t entry = slots_.empty() ? 0 : slots_[slotOf(name, hashText(name))];
    return entry - 1; // an empty slot gives `absent`
}

const std::string& NameList::at(std::size_t i) const {
    return zkv::at(names_, i);
}

} // namespace zkv
