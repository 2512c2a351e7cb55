// The range's bounds as people type them: a date is its whole day, so a `to`
// date ends at the next day's start; anything else is refused, never guessed.
#include "RangeDate.h"

#include "EventTime.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zkv {
namespace {

std::string textOf(std::optional<std::int64_t> time) {
    if (!time) {
        return "refused";
    }
    std::string text;
    appendDateTimeOf(*time, text);
    return text;
}

TEST(RangeDate, ReadsBothFormsAndRefusesTheRest) {
    const struct {
        const char* text;
        const char* from;
        const char* to;
    } cases[] = {
        {"03/01/2026", "03/01/2026 00:00:00", "03/02/2026 00:00:00"},
        {"3/1/2026", "03/01/2026 00:00:00", "03/02/2026 00:00:00"},
        {"03/31/2026", "03/31/2026 00:00:00", "04/01/2026 00:00:00"},
        {"02/29/2024", "02/29/2024 00:00:00", "03/01/2024 00:00:00"},
        {"12/31/2023", "12/31/2023 00:00:00", "01/01/2024 00:00:00"},
        {"03/31/2026 12:00:00", "03/31/2026 12:00:00", "03/31/2026 12:00:00"},
        {"03/31/2026 9:05:07", "03/31/2026 09:05:07", "03/31/2026 09:05:07"},
        {"03/31/2026 23:59:59", "03/31/2026 23:59:59", "03/31/2026 23:59:59"},
        {"01/01/1400", "01/01/1400 00:00:00", "01/02/1400 00:00:00"},
        {"12/31/9999", "12/31/9999 00:00:00", "refused"}, // no day after it to end at
        {"12/31/9999 23:59:59", "12/31/9999 23:59:59", "12/31/9999 23:59:59"},
        {"", "refused", "refused"},
        {"02/29/2023", "refused", "refused"},
        {"04/31/2026", "refused", "refused"},
        {"00/10/2026", "refused", "refused"},
        {"13/10/2026", "refused", "refused"},
        {"03/00/2026", "refused", "refused"},
        {"03/01/26", "refused", "refused"},
        {"03/01/02026", "refused", "refused"},
        {"12/31/1399", "refused", "refused"},
        {"03-01-2026", "refused", "refused"},
        {"003/01/2026", "refused", "refused"},
        {"03/01/2026 ", "refused", "refused"},
        {" 03/01/2026", "refused", "refused"},
        {"03/01/2026 24:00:00", "refused", "refused"},
        {"03/01/2026 12:60:00", "refused", "refused"},
        {"03/01/2026 12:00:60", "refused", "refused"},
        {"03/01/2026 12:00", "refused", "refused"},
        {"03/01/2026 12:0:00", "refused", "refused"},
        {"03/01/2026 12:00:00 PM", "refused", "refused"},
        {"03/01/2026T12:00:00", "refused", "refused"},
        {"+3/01/2026", "refused", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(readRangeFrom(c.text)), c.from);
        EXPECT_EQ(textOf(readRangeTo(c.text)), c.to);
    }
}

// The one date a `to` refuses though it is one, so that the refusal can say
// why: its day ends past the last year of the calendar.
TEST(RangeDate, OnlyTheLastDayAloneEndsPastTheLastYear) {
    for (const char* text : {"12/31/9999", "12/31/9999 ", "12/31/9999 23:59:59", "12/30/9999",
                             "01/01/10000", "13/31/9999", "12/31/999", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rangeToEndsPastLastYear(text), std::string_view(text) == "12/31/9999");
    }
}

} // namespace
} // namespace zkv
