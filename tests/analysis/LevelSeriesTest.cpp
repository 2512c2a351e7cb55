// The reduced series against the level function it reduces: every bucket's
// low and high must be the extremes over its instants, spikes included.
#include "LevelSeries.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

// One step of the reference level function: from `time` on, the level is `level` until the next
// change; changes are pushed in non-decreasing time, so for equal times the later one in the
// vector holds.
struct Change {
    std::int64_t time;
    std::uint32_t level;
};

// Lowest and highest level at any instant of [start, end): the level carried
// in at `start`, then each change inside.
std::pair<std::uint32_t, std::uint32_t> extremes(const std::vector<Change>& changes,
                                                 std::int64_t start, std::int64_t end) {
    // The level in force at `start` is that of the last change strictly before it, or 0 when none
    // precedes it, which is how an empty series reads.
    std::uint32_t carried = 0;
    for (const Change& change : changes) {
        if (change.time < start) {
            carried = change.level;
        }
    }
    std::uint32_t low = carried;
    std::uint32_t high = carried;
    // Every change inside the bucket counts, even one undone in the same second. For changes 10→3,
    // 12→1000, 12→5 over [12, 13): carried is 3, so low is 3 and high is 1000.
    for (const Change& change : changes) {
        if (change.time >= start && change.time < end) {
            low = std::min(low, change.level);
            high = std::max(high, change.level);
        }
    }
    return {low, high};
}

TEST(LevelSeries, BucketsHoldTheExtremesOfTheirInstants) {
    struct Case {
        const char* name;
        std::size_t changes;
        std::int64_t maxStep; // seconds between changes, 0 included
        std::size_t capacity;
        std::size_t width;
    };
    const Case cases[] = {
        {"fewer changes than buckets", 20, 30, 64, 64},
        {"many doublings", 5000, 400, 16, 16},
        {"reduced below the capacity", 3000, 90, 64, 7},
        {"spikes in one second", 500, 1, 8, 5},
        {"width of one", 300, 1000, 32, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Reseeded with 7 for each row, so every run draws the same changes and a failure repeats.
        std::mt19937 random(7);
        const std::int64_t origin = 1'000'000;
        LevelSeries series(origin, row.capacity);
        std::vector<Change> changes;
        std::int64_t time = origin;
        std::uint32_t peak = 0;
        for (std::size_t i = 0; i < row.changes; ++i) {
            // Steps run from 0 to maxStep, so a step of 0 puts several changes in one second.
            time += std::int64_t(random() % std::uint64_t(row.maxStep + 1));
            // Mostly small moves, now and then a spike that the next change undoes.
            const auto level =
                std::uint32_t(random() % 50 == 0 ? 1000 + random() % 10 : random() % 20);
            series.set(time, level);
            changes.push_back({time, level});
            peak = std::max(peak, level);
        }
        // The series ends 17 seconds after its last change, so the last level is held for some
        // time.
        const std::int64_t end = time + 17;
        series.finish(end);
        EXPECT_EQ(series.peak(), peak);

        const std::vector<LevelBucket> buckets = series.reduced(row.width);
        ASSERT_FALSE(buckets.empty());
        EXPECT_LE(buckets.size(), row.width);
        EXPECT_EQ(buckets.front().start, origin);
        // The last bucket ends at end + 1, so the instant `end` itself is covered; the quiet
        // series below shows the same: finished at 500, its bucket is [500, 501).
        EXPECT_EQ(buckets.back().end, end + 1);
        std::uint32_t highest = 0;
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            SCOPED_TRACE("bucket " + std::to_string(i));
            const LevelBucket& bucket = buckets[i];
            // Buckets must tile the span with no gap and no overlap.
            if (i > 0) {
                EXPECT_EQ(bucket.start, buckets[i - 1].end);
            }
            const auto [low, high] = extremes(changes, bucket.start, bucket.end);
            EXPECT_EQ(bucket.low, low);
            EXPECT_EQ(bucket.high, high);
            // An empty range gives the carried level, so `last` must be the level in force when
            // the bucket closes.
            EXPECT_EQ(bucket.last, extremes(changes, bucket.end, bucket.end).first);
            highest = std::max(highest, bucket.high);
        }
        // No spike may be lost in the reduction: the highest bucket high equals the peak set.
        EXPECT_EQ(highest, peak);
    }
}

TEST(LevelSeries, AQuietSeriesIsOneBucketAtZero) {
    // No level is ever set, so the only level held is the 0 every series starts at.
    LevelSeries series(500);
    series.finish(500);
    const std::vector<LevelBucket> buckets = series.reduced(100);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].start, 500);
    EXPECT_EQ(buckets[0].end, 501);
    EXPECT_EQ(buckets[0].high, 0u);
    EXPECT_EQ(series.peak(), 0u);
}

} // namespace
} // namespace zkv
