// The handles out at the moment, each with the last checkout that took it: an
// open-addressing table, since every checkout adds one and every checkin takes
// one away, millions of times on a large log. A log whose checkouts are never
// checked in keeps every one out: given a spill file, the table goes there
// once the job's memory budget is spent (see SpillFile.h).
#pragma once

#include "Prefetch.h"
#include "SpillVector.h"
#include "TextOps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zkv {

class OpenHandles {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    explicit OpenHandles(SharedSpill spill = nullptr) : spill_(std::move(spill)) { reset(); }

    // Starts loading the slot where a search for `hash` begins: a table of
    // many handles is larger than the caches.
    void prefetch(std::uint64_t hash) const { zkv::prefetch(&slots_[homeOf(hash)]); }

    // The checkout now holding `handle`, or none.
    std::uint32_t find(std::string_view handle, std::uint64_t hash) const {
        return slots_[slotOf(handle, hash)].checkout;
    }

    // Records `checkout` as the holder of `handle`; returns the one before, or none.
    std::uint32_t replace(std::string_view handle, std::uint64_t hash, std::uint32_t checkout) {
        std::size_t slot = slotOf(handle, hash);
        const std::uint32_t before = slots_[slot].checkout;
        if (before == none) {
            if ((count_ + 1) * 2 > slots_.size()) {
                grow();
                slot = slotOf(handle, hash);
            }
            ++count_;
        }
        slots_[slot] = {hash, handle, checkout};
        return before;
    }

    // Takes `handle` out; returns its holder, or none.
    std::uint32_t erase(std::string_view handle, std::uint64_t hash) {
        std::size_t hole = slotOf(handle, hash);
        const std::uint32_t holder = slots_[hole].checkout;
        if (holder == none) {
            return none;
        }
        --count_;
        // Entries after the hole that could live there move back into it, so
        // that no search ever stops early.
        const std::size_t last = slots_.size() - 1;
        for (std::size_t next = (hole + 1) & last; slots_[next].checkout != none;
             next = (next + 1) & last) {
            const std::size_t home = homeOf(slots_[next].hash);
            if (((next - home) & last) >= ((next - hole) & last)) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = Slot{};
        return holder;
    }

    // Calls `visit(holder)` for every handle out, then holds none. The table
    // starts small again, so that a later shutdown pays only for what came after.
    template <class Visit> void takeAll(Visit&& visit) {
        if (count_ != 0) {
            for (const Slot& slot : slots_) {
                if (slot.checkout != none) {
                    visit(slot.checkout);
                }
            }
        }
        reset();
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::string_view handle;
        std::uint32_t checkout = none;
    };

    std::size_t homeOf(std::uint64_t hash) const {
        return std::size_t(hash >> 32) & (slots_.size() - 1);
    }

    std::size_t slotOf(std::string_view handle, std::uint64_t hash) const {
        const std::size_t last = slots_.size() - 1;
        std::size_t slot = homeOf(hash);
        while (slots_[slot].checkout != none &&
               (slots_[slot].hash != hash || slots_[slot].handle != handle)) {
            slot = (slot + 1) & last;
        }
        return slot;
    }

    void grow() {
        SpillVector<Slot> old = std::move(slots_);
        slots_ = emptySlots(old.size() * 2);
        const std::size_t last = slots_.size() - 1;
        for (const Slot& entry : old) {
            if (entry.checkout != none) {
                std::size_t slot = homeOf(entry.hash);
                while (slots_[slot].checkout != none) {
                    slot = (slot + 1) & last;
                }
                slots_[slot] = entry;
            }
        }
    }

    SpillVector<Slot> emptySlots(std::size_t count) const {
        SpillVector<Slot> slots(spill_);
        slots.resizeForOverwrite(count);
        std::fill(slots.begin(), slots.end(), Slot{});
        return slots;
    }

    void reset() {
        if (slots_.size() != 16 || count_ != 0) {
            slots_ = emptySlots(16);
        }
        count_ = 0;
    }

    SharedSpill spill_;
    SpillVector<Slot> slots_;
    std::size_t count_ = 0;
};

} // namespace zkv
