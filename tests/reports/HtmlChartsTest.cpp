// The charts' drawing rules, with figures worked out by hand: where a time
// axis ticks and what it writes there, how a partial period's bar is drawn,
// and the scale a heat map carries.
#include "HtmlCharts.h"

#include <tuple>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// Counted time of a calendar date and clock time.
std::int64_t at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return std::int64_t(boost::gregorian::date(static_cast<unsigned short>(year),
                                               static_cast<unsigned short>(month),
                                               static_cast<unsigned short>(day))
                            .day_number()) *
               86400 +
           hour * 3600 + minute * 60 + second;
}

struct TickCase {
    const char* name;
    std::int64_t first;
    std::int64_t last;
    std::vector<std::pair<std::int64_t, std::string>> ticks;
    std::size_t maxTicks = maxTimeTicks;
};

// Spans and the ticks worked out for them, at most 10 unless said: each the
// finest step that gives no more. 01/01/2013 is a Tuesday, day 2 456 294 of
// the day count (even), and 01/07/2013 a Monday.
const TickCase tickCases[] = {
    // 3 hours: every 15 minutes is 13 ticks, every 30 minutes 7.
    {"ThreeHoursTickEveryHalfHour",
     at(2013, 1, 7, 8),
     at(2013, 1, 7, 11),
     {{at(2013, 1, 7, 8), "01/07 08:00"},
      {at(2013, 1, 7, 8, 30), "08:30"},
      {at(2013, 1, 7, 9), "09:00"},
      {at(2013, 1, 7, 9, 30), "09:30"},
      {at(2013, 1, 7, 10), "10:00"},
      {at(2013, 1, 7, 10, 30), "10:30"},
      {at(2013, 1, 7, 11), "11:00"}}},
    // 58 hours: every 3 hours is 20 ticks (09:00 to 18:00 two days on),
    // every 6 hours 10, from 12:00; a midnight is written as its date.
    {"TwoAndAHalfDaysTickEverySixHours",
     at(2013, 1, 7, 8),
     at(2013, 1, 9, 18),
     {{at(2013, 1, 7, 12), "01/07 12:00"},
      {at(2013, 1, 7, 18), "18:00"},
      {at(2013, 1, 8), "01/08"},
      {at(2013, 1, 8, 6), "06:00"},
      {at(2013, 1, 8, 12), "12:00"},
      {at(2013, 1, 8, 18), "18:00"},
      {at(2013, 1, 9), "01/09"},
      {at(2013, 1, 9, 6), "06:00"},
      {at(2013, 1, 9, 12), "12:00"},
      {at(2013, 1, 9, 18), "18:00"}}},
    // The busy server's week: every 12 hours is 15 ticks, midnights 8.
    {"AWeekTicksAtMidnights",
     at(2012, 12, 31, 23),
     at(2013, 1, 8, 11, 21, 52),
     {{at(2013, 1, 1), "01/01/2013"},
      {at(2013, 1, 2), "01/02"},
      {at(2013, 1, 3), "01/03"},
      {at(2013, 1, 4), "01/04"},
      {at(2013, 1, 5), "01/05"},
      {at(2013, 1, 6), "01/06"},
      {at(2013, 1, 7), "01/07"},
      {at(2013, 1, 8), "01/08"}}},
    // A week across New Year: the first tick and the year's first day carry
    // the year.
    {"NewYearCarriesTheYear",
     at(2012, 12, 28),
     at(2013, 1, 3),
     {{at(2012, 12, 28), "12/28/2012"},
      {at(2012, 12, 29), "12/29"},
      {at(2012, 12, 30), "12/30"},
      {at(2012, 12, 31), "12/31"},
      {at(2013, 1, 1), "01/01/2013"},
      {at(2013, 1, 2), "01/02"},
      {at(2013, 1, 3), "01/03"}}},
    // 13 days: midnights are 14 ticks, every other one (even day numbers) 7.
    {"TwoWeeksTickEveryOtherMidnight",
     at(2013, 1, 1),
     at(2013, 1, 14),
     {{at(2013, 1, 1), "01/01/2013"},
      {at(2013, 1, 3), "01/03"},
      {at(2013, 1, 5), "01/05"},
      {at(2013, 1, 7), "01/07"},
      {at(2013, 1, 9), "01/09"},
      {at(2013, 1, 11), "01/11"},
      {at(2013, 1, 13), "01/13"}}},
    // January: every other midnight is 16 ticks, Mondays 4.
    {"AMonthTicksAtMondays",
     at(2013, 1, 1),
     at(2013, 1, 31, 23, 59, 59),
     {{at(2013, 1, 7), "01/07/2013"},
      {at(2013, 1, 14), "01/14"},
      {at(2013, 1, 21), "01/21"},
      {at(2013, 1, 28), "01/28"}}},
    // Mid-March to December: Mondays are 42 ticks, month starts 9.
    {"TenMonthsTickAtMonthStarts",
     at(2013, 3, 15, 12),
     at(2013, 12, 31, 23, 59, 59),
     {{at(2013, 4, 1), "04/2013"},
      {at(2013, 5, 1), "05/2013"},
      {at(2013, 6, 1), "06/2013"},
      {at(2013, 7, 1), "07/2013"},
      {at(2013, 8, 1), "08/2013"},
      {at(2013, 9, 1), "09/2013"},
      {at(2013, 10, 1), "10/2013"},
      {at(2013, 11, 1), "11/2013"},
      {at(2013, 12, 1), "12/2013"}}},
    // A whole year: month starts are 12 ticks, quarters 4.
    {"AYearTicksAtQuarters",
     at(2013, 1, 1),
     at(2013, 12, 31, 23, 59, 59),
     {{at(2013, 1, 1), "01/2013"},
      {at(2013, 4, 1), "04/2013"},
      {at(2013, 7, 1), "07/2013"},
      {at(2013, 10, 1), "10/2013"}}},
    // 1990 to mid-2031: years are 42 ticks, every other year 21, every fifth 9.
    {"DecadesTickEveryFifthYear",
     at(1990, 1, 1),
     at(2031, 6, 30),
     {{at(1990, 1, 1), "1990"},
      {at(1995, 1, 1), "1995"},
      {at(2000, 1, 1), "2000"},
      {at(2005, 1, 1), "2005"},
      {at(2010, 1, 1), "2010"},
      {at(2015, 1, 1), "2015"},
      {at(2020, 1, 1), "2020"},
      {at(2025, 1, 1), "2025"},
      {at(2030, 1, 1), "2030"}}},
    // Room for 3: the busy week's midnights are 8, every other one (01/01,
    // 01/03, 01/05, 01/07) 4, Mondays 1.
    {"FewerTicksTakeALongerStep",
     at(2012, 12, 31, 23),
     at(2013, 1, 8, 11, 21, 52),
     {{at(2013, 1, 7), "01/07/2013"}},
     3},
    // No minute boundary inside: the start alone.
    {"WithinAMinuteTicksItsStart",
     at(2013, 1, 7, 8, 0, 10),
     at(2013, 1, 7, 8, 0, 50),
     {{at(2013, 1, 7, 8, 0, 10), "01/07 08:00"}}},
};

TEST(CalendarTicks, FallOnTheCalendarsBoundaries) {
    for (const TickCase& row : tickCases) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::int64_t, std::string>> ticks;
        for (const TimeTick& tick : calendarTicks(row.first, row.last, row.maxTicks)) {
            ticks.emplace_back(tick.time, tick.label);
        }
        EXPECT_EQ(ticks, row.ticks);
    }
}

// The step chart draws a line and writes a label at each tick: 9 days from
// Monday 01/07/2013 00:00:00 are 777 601 instants on 700 units, so the
// 01/08 midnight is at 44 + 86 400 x 700 / 777 601 = 121.8.
TEST(StepChart, TicksAtMidnights) {
    const std::int64_t start = at(2013, 1, 7);
    std::string svg;
    appendStepChart(svg, {.start = start,
                          .end = at(2013, 1, 16),
                          .levels = {},
                          .owned = {},
                          .downtime = {},
                          .title = "t"});
    EXPECT_NE(svg.find("<path d=\"M44,8V180\"/><path d=\"M121.8,8V180\"/>"), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<text x=\"44\" y=\"194\" text-anchor=\"middle\">01/07/2013</text>"
                       "<text x=\"121.8\" y=\"194\" text-anchor=\"middle\">01/08</text>"),
              std::string::npos)
        << svg;
    // The last midnight, 01/16, is the last second shown: 44 + 777 600 x 700 /
    // 777 601 = 744.0, its label still inside the chart's 760.
    EXPECT_NE(svg.find("<text x=\"744\" y=\"194\" text-anchor=\"middle\">01/16</text></svg>"),
              std::string::npos)
        << svg;
}

// Two bars on 700 units: slots of 350, peaks inset by 15 % (52.5) to 245 wide,
// averages by 30 % (105) to 140 wide; the highest peak 2 on 130 units. The
// second is a partial week of 2 days of 7: its peak is 245 x 2 / 7 = 70 wide,
// centred (394 + 52.5 + 87.5 = 534), its average 40 (394 + 105 + 50 = 549),
// and "2.0 days" is written under its label, in the middle of its slot.
TEST(BarChart, DrawsAPartialPeriodNarrowerWithItsObservedTime) {
    const std::vector<ChartBar> bars = {{.high = 2,
                                         .inner = 1,
                                         .mark = 0,
                                         .label = "01/07",
                                         .tip = "full",
                                         .share = 1,
                                         .observed = ""},
                                        {.high = 2,
                                         .inner = 1,
                                         .mark = 0,
                                         .label = "01/14",
                                         .tip = "partial",
                                         .share = 2.0 / 7,
                                         .observed = "2.0 days"}};
    std::string svg;
    appendBarChart(svg, bars, "t");
    EXPECT_NE(svg.find("viewBox=\"0 0 760 194\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<g><title>full</title><rect class=\"peak\" x=\"96.5\" y=\"20\" "
                       "width=\"245\" height=\"130\"/><rect class=\"avg\" x=\"149\" y=\"85\" "
                       "width=\"140\" height=\"65\"/></g>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<g class=\"partial\"><title>partial</title><rect class=\"peak\" "
                       "x=\"534\" y=\"20\" width=\"70\" height=\"130\"/><rect class=\"avg\" "
                       "x=\"549\" y=\"85\" width=\"40\" height=\"65\"/></g>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<text class=\"partial\" x=\"569\" y=\"182\" text-anchor=\"middle\">"
                       "2.0 days</text>"),
              std::string::npos)
        << svg;

    // Full bars alone keep the chart's old height and write no observed time.
    std::string full;
    appendBarChart(full, std::span(bars).first(1), "t");
    EXPECT_NE(full.find("viewBox=\"0 0 760 180\""), std::string::npos);
    EXPECT_EQ(full.find("class=\"partial\""), std::string::npos);

    // 100 bars have slots of 7 units: "2.0 days" (about 50) is not written
    // there; the page's note names it instead.
    std::vector<ChartBar> many(100, bars[0]);
    many.back() = bars[1];
    std::string crowded;
    appendBarChart(crowded, many, "t");
    EXPECT_NE(crowded.find("<g class=\"partial\">"), std::string::npos);
    EXPECT_EQ(crowded.find("2.0 days"), std::string::npos);
}

// A map of averages 0 to 4.5 with one hour not observed. The scale: "not
// observed", 0.0, then a quarter, half, three quarters of 4.5 rounded to one
// decimal (1.125 -> 1.1, 2.25 -> 2.3, 3.375 -> 3.4) and the highest, each
// coloured as a cell of that value: 0.2 + 0.8 x value / 4.5, so 0.40, 0.61,
// 0.80 and 1.00. Each swatch is 16 units and its text (6.2 a character) and
// 12 apart: "not observed" at 44, "0.0" at 44 + 16 + 74.4 + 12 = 146.4, then
// every 46.6.
TEST(HeatMap, CarriesItsScaleAndWritesItsValues) {
    HeatCells cells;
    for (HeatCell& cell : cells) {
        cell.observed = true;
    }
    cells[1].observed = false;
    const std::tuple<std::size_t, double, const char*> values[] = {
        {9, 1, "1.0"}, {11, 3, "3.0"}, {12, 4.5, "4.5"}};
    for (const auto& [hour, value, text] : values) {
        cells[hour].value = value;
        cells[hour].text = text;
    }
    std::string svg;
    appendHeatMap(svg, cells, "t", 1);
    EXPECT_NE(svg.find("viewBox=\"0 0 760 158\""), std::string::npos);
    const std::size_t scale = svg.find("<g class=\"scale\">");
    ASSERT_NE(scale, std::string::npos) << svg;
    EXPECT_EQ(svg.substr(scale),
              "<g class=\"scale\">"
              "<rect class=\"none\" x=\"44\" y=\"140\" width=\"12\" height=\"12\"/>"
              "<text x=\"60\" y=\"150\" text-anchor=\"start\">not observed</text>"
              "<rect class=\"cold\" x=\"146.4\" y=\"140\" width=\"12\" height=\"12\"/>"
              "<text x=\"162.4\" y=\"150\" text-anchor=\"start\">0.0</text>"
              "<rect class=\"hot\" x=\"193\" y=\"140\" width=\"12\" height=\"12\" "
              "fill-opacity=\"0.40\"/><text x=\"209\" y=\"150\" text-anchor=\"start\">1.1</text>"
              "<rect class=\"hot\" x=\"239.6\" y=\"140\" width=\"12\" height=\"12\" "
              "fill-opacity=\"0.61\"/><text x=\"255.6\" y=\"150\" text-anchor=\"start\">2.3</text>"
              "<rect class=\"hot\" x=\"286.2\" y=\"140\" width=\"12\" height=\"12\" "
              "fill-opacity=\"0.80\"/><text x=\"302.2\" y=\"150\" text-anchor=\"start\">3.4</text>"
              "<rect class=\"hot\" x=\"332.8\" y=\"140\" width=\"12\" height=\"12\" "
              "fill-opacity=\"1.00\"/><text x=\"348.8\" y=\"150\" text-anchor=\"start\">4.5</text>"
              "</g></svg>");
    // Each value in the middle of its cell (700 / 24 = 29.17 apart, 28.17
    // wide): Mon 09:00 at 44 + 9 x 29.17 + 14.08 = 320.6, 11:00 at 378.9,
    // 12:00 at 408.1; light text from an opacity of 0.6 on (1.0 is 0.38, 3.0
    // is 0.73).
    EXPECT_NE(svg.find("<g class=\"values\" text-anchor=\"middle\">"
                       "<text x=\"320.6\" y=\"19\">1.0</text>"
                       "<text class=\"on\" x=\"378.9\" y=\"19\">3.0</text>"
                       "<text class=\"on\" x=\"408.1\" y=\"19\">4.5</text></g>"),
              std::string::npos)
        << svg;
}

// Counts: the steps rounded to whole numbers, each written once.
TEST(HeatMap, ScaleOfCountsHasNoRepeatedValues) {
    HeatCells cells;
    for (HeatCell& cell : cells) {
        cell.observed = true;
    }
    cells[0].value = 3; // quarters of 3: 0.75 -> 1, 1.5 -> 2, 2.25 -> 2, 3
    cells[0].text = "3";
    std::string svg;
    appendHeatMap(svg, cells, "t", 0);
    std::vector<std::string> texts;
    const std::size_t scale = svg.find("<g class=\"scale\">");
    for (std::size_t at = svg.find("start\">", scale); at != std::string::npos;
         at = svg.find("start\">", at + 1)) {
        const std::size_t from = at + 7;
        texts.push_back(svg.substr(from, svg.find('<', from) - from));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"not observed", "0", "1", "2", "3"}));
}

} // namespace
} // namespace zkv::test
