// The handles out at the moment, each with the last checkout that took it: an
// open-addressing table, since every checkout adds one and every checkin takes
// one away, millions of times on a large log. A log whose checkouts are never
// checked in keeps every one out, so a slot is 8 bytes: the hash's upper half
// and the checkout; the handle texts stand apart, by checkout, read only when
// the halves match. Given a spill file, both go there once the job's memory
// budget is spent (see SpillFile.h).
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

    // Checkouts are numbered upwards from 0, as they come.
    explicit OpenHandles(SharedSpill spill = nullptr) : spill_(spill), handles_(spill) { reset(); }

    // Starts loading the slot where a search for `hash` begins: a table of
    // many handles is larger than the caches.
    void prefetch(std::uint64_t hash) const { zkv::prefetch(&slots_[homeOf(tagOf(hash))]); }
    // Once that slot is in: starts loading the handle text of its holder.
    void prefetchHolder(std::uint64_t hash) const {
        const std::uint32_t holder = slots_[homeOf(tagOf(hash))].checkout;
        if (holder != none && holder < handles_.size()) {
            zkv::prefetch(&handles_[holder]);
        }
    }

    // The checkout now holding `handle`, or none.
    std::uint32_t find(std::string_view handle, std::uint64_t hash) const {
        return slots_[slotOf(handle, tagOf(hash))].checkout;
    }

    // Records `checkout` as the holder of `handle`; returns the one before, or none.
    std::uint32_t replace(std::string_view handle, std::uint64_t hash, std::uint32_t checkout) {
        const std::uint32_t tag = tagOf(hash);
        std::size_t slot = slotOf(handle, tag);
        const std::uint32_t before = slots_[slot].checkout;
        if (before == none) {
            if ((count_ + 1) * 2 > slots_.size()) {
                grow();
                slot = slotOf(handle, tag);
            }
            ++count_;
        }
        while (handles_.size() <= checkout) {
            handles_.push_back({});
        }
        handles_[checkout] = handle;
        slots_[slot] = {tag, checkout};
        return before;
    }

    // Takes `handle` out; returns its holder, or none.
    std::uint32_t erase(std::string_view handle, std::uint64_t hash) {
        std::size_t hole = slotOf(handle, tagOf(hash));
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
            const std::size_t home = homeOf(slots_[next].tag);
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
        std::uint32_t tag = 0; // the hash's upper half
        std::uint32_t checkout = none;
    };

    static std::uint32_t tagOf(std::uint64_t hash) { return std::uint32_t(hash >> 32); }
    std::size_t homeOf(std::uint32_t tag) const { return std::size_t(tag) & (slots_.size() - 1); }

    std::size_t slotOf(std::string_view handle, std::uint32_t tag) const {
        const std::size_t last = slots_.size() - 1;
        std::size_t slot = homeOf(tag);
        while (slots_[slot].checkout != none &&
               (slots_[slot].tag != tag || handles_[slots_[slot].checkout] != handle)) {
            slot = (slot + 1) & last;
        }
        return slot;
    }

    SpillVector<Slot> emptySlots(std::size_t count) const {
        SpillVector<Slot> slots(spill_);
        slots.resizeForOverwrite(count);
        std::fill(slots.begin(), slots.end(), Slot{});
        return slots;
    }

    void grow() {
        SpillVector<Slot> old = std::move(slots_);
        slots_ = emptySlots(old.size() * 2);
        const std::size_t last = slots_.size() - 1;
        for (const Slot& entry : old) {
            if (entry.checkout != none) {
                std::size_t slot = homeOf(entry.tag);
                while (slots_[slot].checkout != none) {
                    slot = (slot + 1) & last;
                }
                slots_[slot] = entry;
            }
        }
    }

    void reset() {
        if (slots_.size() != 16 || count_ != 0) {
            slots_ = emptySlots(16);
        }
        count_ = 0;
    }

    SharedSpill spill_;
    SpillVector<Slot> slots_;
    SpillVector<std::string_view> handles_; // by checkout
    std::size_t count_ = 0;
};

} // namespace zkv
