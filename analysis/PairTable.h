// A value per product and user, made on first use. Dense while the pairs fit in
// a modest table, a hash map beyond, so that logs of many names stay small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zkv {

template <class T> class PairTable {
public:
    PairTable(std::size_t products, std::size_t users, T initial = T())
        : users_(users), initial_(initial), isDense_(products * users <= denseLimit) {
        if (isDense_) {
            dense_.assign(products * users, initial);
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
