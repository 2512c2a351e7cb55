// A product's licenses in use over time, reduced for a chart. Time is cut into
// equal buckets, each keeping the lowest and highest level held at any instant
// in it (a level that lasts no time included), so no peak is ever smoothed away
// however long the log. Levels arrive in time order; when the buckets run out,
// their width doubles and neighbours merge, so the series stays small without
// knowing its span beforehand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zkv {

struct LevelBucket {
    std::int64_t start = 0; // first second in the bucket
    std::int64_t end = 0;   // first second after it
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t last = 0; // the level held when the bucket ends
};

class LevelSeries {
public:
    static constexpr std::size_t defaultCapacity = 2048;

    // `initial` is held from `origin` until the first change.
    explicit LevelSeries(std::int64_t origin, std::size_t capacity = defaultCapacity,
                         std::uint32_t initial = 0);

    // The level from `time` on; times never decrease. A change before the origin
    // counts at it.
    void set(std::int64_t time, std::uint32_t level);
    // The series runs to `end`, that second included.
    void finish(std::int64_t end);

    std::int64_t origin() const { return origin_; }
    std::int64_t end() const { return end_; }
    std::uint32_t peak() const { return peak_; }
    // At most `width` (at least 1) buckets of equal width, covering origin to end.
    std::vector<LevelBucket> reduced(std::size_t width) const;

private:
    struct Bucket {
        std::uint32_t low;
        std::uint32_t high;
        std::uint32_t last;
    };
    // Makes the bucket holding `time` the last one and returns it.
    Bucket& reach(std::int64_t time);
    void doubleWidth();

    std::int64_t origin_;
    std::int64_t end_;
    std::int64_t width_ = 1;   // seconds per bucket
    std::int64_t lastEnd_ = 0; // first second after the last bucket
    std::size_t capacity_;
    std::uint32_t level_ = 0;
    std::uint32_t peak_ = 0;
    std::vector<Bucket> buckets_;
};

} // namespace zkv
