// A value per product and user, made on first use. Dense while the pairs fit in
// a modest table, a hash map beyond, so that logs of many names stay small.
// The accumulators of the statistics share one entry per pair, PairMarks, so
// that a checkout touches one place in a table much larger than a cache line.
#pragma once

#include "Prefetch.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zkv {

// What the statistics keep per product and user that checked out or was denied.
struct PairMarks {
    static constexpr std::uint32_t none = (std::uint32_t(1) << 31) - 1;
    std::int64_t lastCheckout = INT64_MIN; // counted time of the pair's latest checkout
    std::uint32_t countedIn = 0;           // the period that counted the user (from 1)
    // The pair's denial record; a log has fewer than 2^31 pairs that were denied
    // (it would take 80 bytes of event row each).
    std::uint32_t denials : 31 = none;
    std::uint32_t burstOpen : 1 = 0; // whether that record holds an open burst
};

template <class T> class PairTable {
public:
    PairTable(std::size_t products, std::size_t users, T initial = T())
        : users_(users), initial_(initial), isDense_(products * users <= denseLimit) {
        if (isDense_) {
            dense_.assign(products * users, initial);
        }
    }

    // Asks the memory for the pair's entry, which is about to be used.
    void prefetch(std::uint32_t product, std::uint32_t user) const {
        if (isDense_) {
            zkv::prefetch(dense_.data() + std::uint64_t(product) * users_ + user);
        }
    }

    T& operator()(std::uint32_t product, std::uint32_t user) {
        const std::uint64_t slot = std::uint64_t(product) * users_ + user;
        if (isDense_) {
            return dense_[slot];
        }
        return sparse_.try_emplace(slot, initial_).first->second;
    }

private:
    static constexpr std::size_t denseLimit = std::size_t(1) << 20;
    std::uint64_t users_;
    T initial_;
    bool isDense_;
    std::vector<T> dense_;
    std::unordered_map<std::uint64_t, T> sparse_;
};

} // namespace zkv
