// The table of open handles against a plain map, over long random runs of
// checkouts, checkins and shutdowns. Hashes are chosen to collide, so that
// entries crowd together and every deletion has others to move back.
#include "OpenHandles.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

TEST(OpenHandles, BehavesLikeAMapUnderCollidingHashes) {
    std::vector<std::string> handles;
    for (int i = 0; i < 200; ++i) {
        handles.push_back("h" + std::to_string(i));
    }
    for (const std::uint64_t spread : {1u, 3u, 64u, 1000u}) {
        SCOPED_TRACE("hash values spread over " + std::to_string(spread));
        const auto hashOf = [&](std::size_t k) { return (std::uint64_t(k) % spread) << 32 | k; };
        std::mt19937 random(42);
        OpenHandles open;
        std::map<std::size_t, std::uint32_t> model;
        for (std::uint32_t step = 0; step < 20000; ++step) {
            const std::size_t k = random() % handles.size();
            const std::string_view handle = handles[k];
            const auto action = random() % 100;
            if (action < 50) {
                const auto found = model.find(k);
                const std::uint32_t before =
                    found == model.end() ? OpenHandles::none : found->second;
                ASSERT_EQ(open.replace(handle, hashOf(k), step), before);
                model[k] = step;
            } else if (action < 99) {
                const auto found = model.find(k);
                const std::uint32_t holder =
                    found == model.end() ? OpenHandles::none : found->second;
                ASSERT_EQ(open.erase(handle, hashOf(k)), holder);
                model.erase(k);
            } else {
                std::vector<std::uint32_t> taken;
                open.takeAll([&](std::uint32_t holder) { taken.push_back(holder); });
                std::vector<std::uint32_t> expected;
                for (const auto& [key, holder] : model) {
                    expected.push_back(holder);
                }
                std::sort(taken.begin(), taken.end());
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(taken, expected);
                model.clear();
            }
            // Every handle is found exactly as the map has it.
            if (step % 97 == 0) {
                for (std::size_t j = 0; j < handles.size(); ++j) {
                    const auto found = model.find(j);
                    ASSERT_EQ(open.find(handles[j], hashOf(j)),
                              found == model.end() ? OpenHandles::none : found->second);
                }
            }
        }
    }
}

} // namespace
} // namespace zkv
