// The quotients of the statistics reports: rounded to the nearest with ties
// up, written with a "." and exactly the decimals asked, in every locale.
#include "StatisticsRows.h"

#include <clocale>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace zkv {
namespace {

TEST(StatisticsText, RoundsQuotientsToTheNearestWithTiesUp) {
    const struct {
        std::uint64_t numerator;
        std::uint64_t denominator;
        unsigned decimals;
        const char* text;
    } cases[] = {
        {1, 8, 2, "0.13"}, // 0.125, a tie
        {1, 3, 2, "0.33"},
        {2, 3, 2, "0.67"},
        {0, 7, 2, "0.00"},
        {100, 1, 1, "100.0"},
        {1000, 8, 1, "125.0"},
        {999, 1000, 1, "1.0"},
        {1, 2000, 1, "0.0"}, // 0.0005 rounds down at one decimal
        {1, 200, 2, "0.01"}, // 0.005, a tie
        {7, 2, 0, "4"},      // 3.5, a tie, without decimals
        {std::uint64_t(1) << 53, 1, 2, "9007199254740992.00"},
    };
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // a comma locale, where installed
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + " / " + std::to_string(c.denominator));
        std::string text;
        appendQuotient(c.numerator, c.denominator, c.decimals, text);
        EXPECT_EQ(text, c.text);
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace
} // namespace zkv
