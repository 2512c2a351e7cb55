/*
 * Keeps a product's level as a bounded list of low, high and last buckets, each width_ seconds
 * long, starting at origin_. set() goes through reach(), which extends the list to the bucket
 * holding the time and fills skipped buckets with the current level. When the index would reach
 * capacity_, reach() calls doubleWidth(), which halves the list. reduced() groups adjacent buckets
 * for a chart of a given width.
 */
#include "LevelSeries.h"

#include <algorithm>

namespace zkv {

// The first bucket covers the origin second alone (width 1), so lastEnd_ starts at origin + 1.
LevelSeries::LevelSeries(std::int64_t origin, std::size_t capacity, std::uint32_t initial)
    : origin_(origin), end_(origin), lastEnd_(origin + 1),
      capacity_(std::max<std::size_t>(capacity, 2)), level_(initial), peak_(initial) {
    buckets_.push_back({initial, initial, initial});
}

void LevelSeries::doubleWidth() {
    std::size_t kept = 0;
    // Buckets i and i + 1 merge into slot i / 2, which never lies past i, so the list is rewritten
    // in place; an odd last bucket stays alone, so 5 buckets become 3.
    for (std::size_t i = 0; i < buckets_.size(); i += 2, ++kept) {
        Bucket merged = buckets_[i];
        if (i + 1 < buckets_.size()) {
            const Bucket& next = buckets_[i + 1];
            merged.low = std::min(merged.low, next.low);
            merged.high = std::max(merged.high, next.high);
            merged.last = next.last;
        }
        buckets_[kept] = merged;
    }
    buckets_.resize(kept);
    width_ *= 2;
}

LevelSeries::Bucket& LevelSeries::reach(std::int64_t time) {
    time = std::max(time, origin_);
    end_ = std::max(end_, time);
    // Most changes fall in the last bucket: no division for them.
    if (time < lastEnd_) {
        return buckets_.back();
    }
    // With capacity 2048, width 1 and time origin + 5000, the width doubles twice: 5000 and 2500
    // are too large, and 1250 fits.
    while ((time - origin_) / width_ >= std::int64_t(capacity_)) {
        doubleWidth();
    }
    const auto index = std::size_t((time - origin_) / width_);
    // Buckets no change fell in hold the level throughout.
    while (buckets_.size() <= index) {
        buckets_.push_back({level_, level_, level_});
    }
    // After any change of width or count, this recomputes where the last bucket ends, which is
    // what the fast path above compares against.
    lastEnd_ = origin_ + std::int64_t(buckets_.size()) * width_;
    return buckets_.back();
}

void LevelSeries::set(std::int64_t time, std::uint32_t level) {
    Bucket& bucket = reach(time);
    bucket.low = std::min(bucket.low, level);
    bucket.high = std::max(bucket.high, level);
    bucket.last = level;
    level_ = level;
    peak_ = std::max(peak_, level);
}

void LevelSeries::finish(std::int64_t end) {
    reach(end);
}

std::vector<LevelBucket> LevelSeries::reduced(std::size_t width) const {
    width = std::max<std::size_t>(width, 1);
    // group is the ceiling of size over width: 2049 buckets at width 1000 give group 3 and 683
    // output buckets.
    const std::size_t group = (buckets_.size() + width - 1) / width;
    const std::int64_t span = width_ * std::int64_t(group);
    std::vector<LevelBucket> out;
    out.reserve((buckets_.size() + group - 1) / group);
    for (std::size_t i = 0; i < buckets_.size(); i += group) {
        LevelBucket bucket;
        bucket.start = origin_ + std::int64_t(i / group) * span;
        // The end is exclusive, while the series includes end_, hence end_ + 1 for the final
        // bucket.
        bucket.end = std::min(bucket.start + span, end_ + 1);
        bucket.low = buckets_[i].low;
        bucket.high = buckets_[i].high;
        for (std::size_t k = i; k < std::min(i + group, buckets_.size()); ++k) {
            bucket.low = std::min(bucket.low, buckets_[k].low);
            bucket.high = std::max(bucket.high, buckets_[k].high);
            bucket.last = buckets_[k].last;
        }
        out.push_back(bucket);
    }
    return out;
}

} // namespace zkv
