// The computed statistics, kept as numbers and event positions rather than as
// text cells: the report writers render the cells while they write, so a table
// of millions of rows costs a few words per row.
#pragma once

#include "CheckedAccess.h"
#include "GrowingBuffer.h"
#include "SpillVector.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zkv {

enum class UsageStepKind : std::uint8_t { Out, In, Shutdown, Product };

// One change to the per-product state. Every kind but Product adds a snapshot row.
struct UsageStep {
    std::uint32_t event = 0;   // position in eventRows
    std::uint32_t product = 0; // the product the step changes (not for Shutdown)
    std::uint32_t inUse = 0;   // ISV: the running count after the step
    std::uint32_t users = 0;   // the user count the row shows for the product
    UsageStepKind kind = UsageStepKind::Out;
    // The row shows one user while licenses are in use; the count carried on is 0.
    bool usersShownOnlyInRow = false;
};

// Steps are stored raw, room for one per event made at once but only the pages
// written are ever touched, by whichever thread makes the step.
class UsageOverTimeTable {
public:
    UsageOverTimeTable() = default;
    // `store` holds `stepCount` steps from its start, raw.
    UsageOverTimeTable(GrowingBuffer store, std::size_t stepCount, std::size_t snapshotCount)
        : store_(std::move(store)), stepCount_(stepCount), snapshotCount_(snapshotCount) {}

    std::span<const UsageStep> steps() const {
        return {reinterpret_cast<const UsageStep*>(store_.data()), stepCount_};
    }
    std::size_t snapshotCount() const { return snapshotCount_; }

    // Room for `steps` steps, put in place by any thread.
    static GrowingBuffer makeRoom(std::size_t steps, SharedSpill spill) {
        return GrowingBuffer(sizeof(UsageStep) * steps, std::move(spill));
    }
    static void put(GrowingBuffer& store, std::size_t position, const UsageStep& step) {
        ::new (static_cast<void*>(store.data() + sizeof(UsageStep) * position)) UsageStep(step);
    }
    static_assert(std::is_trivially_copyable_v<UsageStep>);

private:
    GrowingBuffer store_;
    std::size_t stepCount_ = 0;
    std::size_t snapshotCount_ = 0; // rows after the header
};

struct CheckoutPeriod {
    static constexpr std::uint32_t stillOut = UINT32_MAX;
    static constexpr std::int64_t noPlainTime = INT64_MIN;
    std::uint32_t checkout = 0;       // position of the OUT row in eventRows
    std::uint32_t checkin = stillOut; // position of the ending IN or SHUTDOWN row
    std::int64_t seconds = 0;
    // The ending's point in time when its date and time text is the plain form
    // that can be written back from it; the writer then need not fetch the row,
    // which lies far down a large log.
    std::int64_t plainCheckinTime = noPlainTime;
};

struct UsageDurationTable {
    SpillVector<CheckoutPeriod> periods; // one per OUT row, in log order
};

// Summed checkout seconds per user (rows) and product (columns). Dense while
// the table is modest; beyond, only the pairs that checked out are kept: a log
// of 100 000 users and 2 000 products would make a dense table of 1.6 GB,
// touched all over.
class TotalDurations {
public:
    TotalDurations() = default;
    TotalDurations(std::size_t users, std::size_t products, SharedSpill spill = nullptr)
        : users_(users), products_(products), dense_(std::move(spill)) {
        if (isDense()) {
            dense_.resizeForOverwrite(users * products); // fresh storage reads as zero
        }
    }

    std::size_t userCount() const { return users_; }
    std::size_t productCount() const { return products_; }
    std::int64_t at(std::size_t user, std::size_t product) const {
        const std::size_t slot = checkedSlot(user, product);
        if (isDense()) {
            return zkv::at(dense_, slot);
        }
        const auto found = sparse_.find(slot);
        return found == sparse_.end() ? 0 : found->second;
    }
    void add(std::size_t user, std::size_t product, std::int64_t seconds) {
        const std::size_t slot = checkedSlot(user, product);
        if (isDense()) {
            zkv::at(dense_, slot) += seconds;
        } else {
            sparse_[slot] += seconds;
        }
    }

private:
    static constexpr std::size_t denseLimit = std::size_t(1) << 22;

    bool isDense() const { return users_ * products_ <= denseLimit; }

    std::size_t checkedSlot(std::size_t user, std::size_t product) const {
        if (user >= users_ || product >= products_) {
            throwSubscriptError();
        }
        return user * products_ + product;
    }

    std::size_t users_ = 0;
    std::size_t products_ = 0;
    SpillVector<std::int64_t> dense_;
    std::unordered_map<std::size_t, std::int64_t> sparse_;
};

} // namespace zkv
