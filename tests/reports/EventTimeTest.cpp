// eventTime: dates read month/day/year as the date library reads them, its
// errors passing through with their own texts, and times added part by part
// without range checks. Only differences of results mean anything.
#include "EventTime.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

namespace zkv {
namespace {

std::int64_t secondsSince2012(std::string_view date, std::string_view time) {
    return eventTime(date, time) - eventTime("01/01/2012", "00:00:00");
}

// The error text of `read`, or "" when it succeeds.
template <class Read> std::string errorOf(Read&& read) {
    try {
        read();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(EventTime, AddsTheTimePartsWithoutRangeChecks) {
    const struct {
        const char* name;
        const char* date;
        const char* time;
        std::int64_t seconds;
    } cases[] = {
        {"hours, minutes and seconds", "01/01/2012", "08:15:02", 8 * 3600 + 15 * 60 + 2},
        {"hours:minutes reads zero seconds", "01/01/2012", "08:15", 8 * 3600 + 15 * 60},
        {"25:70:70 carries over", "01/01/2012", "25:70:70", 25 * 3600 + 70 * 60 + 70},
        {"a negative hour counts backwards", "01/01/2012", "-1:00", -3600},
        {"parts without digits count as 0", "01/01/2012", "x:y:z", 0},
        {"digits up to the first other byte", "01/01/2012", "7h:30m:5s", 7 * 3600 + 30 * 60 + 5},
        {"a fourth part is ignored", "01/01/2012", "1:2:3:4", 3723},
        {"single-digit month and day", "1/2/2012", "0:0", 86400},
        {"the last second of a leap year", "12/31/2012", "23:59:59", 366 * 86400 - 1},
        {"across the year end", "01/01/2013", "00:00:15", 366 * 86400 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(secondsSince2012(c.date, c.time), c.seconds);
    }
}

TEST(EventTime, PassesTheLibraryErrorsThrough) {
    const char* const yearError =
        "Year is out of valid range: 1400..9999"; // as Boost 1.74 words it
    const char* const monthError = "Month number is out of range 1..12";
    const char* const dayError = "Day of month value is out of range 1..31";
    const char* const notInYearError = "Day of month is not valid for year";
    const char* const castError =
        "bad lexical cast: source type value could not be interpreted as target";
    const char* const subscriptError = "invalid vector<T> subscript";
    const struct {
        const char* name;
        const char* date;
        const char* time;
        const char* error;
    } cases[] = {
        {"year before 1400", "01/01/1399", "00:00:00", yearError},
        {"year after 9999", "01/01/10000", "00:00:00", yearError},
        {"date before any year was known", "03/14/", "00:00:00", yearError},
        {"month 13", "13/01/2012", "00:00:00", monthError},
        {"month 0", "00/01/2012", "00:00:00", monthError},
        {"unknown month name", "Foo/01/2012", "00:00:00", monthError},
        {"day 32", "01/32/2012", "00:00:00", dayError},
        {"day 0", "01/00/2012", "00:00:00", dayError},
        {"29 February outside a leap year", "02/29/2013", "00:00:00", notInYearError},
        {"31 April", "04/31/2012", "00:00:00", notInYearError},
        {"day not a number", "01/x1/2012", "00:00:00", castError},
        {"year not a number", "01/01/20x2", "00:00:00", castError},
        {"year beyond the library's counter", "01/01/70000", "00:00:00", castError},
        {"time without a colon", "01/01/2012", "1200", subscriptError},
        {"empty time", "01/01/2012", "", subscriptError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { eventTime(c.date, c.time); }), c.error);
    }
}

// Plain digit dates skip the library's reader; every date must still come out
// as from_us_string reads it, errors included.
TEST(EventTime, ReadsDatesAsTheLibraryDoes) {
    const char* const dates[] = {
        // plain digits, with and without leading zeros
        "03/14/2012",
        "3/4/2012",
        "003/004/02012",
        "0003/0014/2012",
        "00003/14/2012",
        // month names and the other separators
        "Jan/02/2012",
        "jan 2 2012",
        "December 31 2012",
        "Mar-14-2012",
        "03-14-2012",
        "03.14.2012",
        "03,14,2012",
        "03 14 2012",
        // extra, leading and trailing separators; a fourth part
        "03//14//2012",
        "/03/14/2012/",
        "03/14/2012/99",
        // parts that are not plain digits
        "03/14/2012x",
        "+3/14/2012",
        "3a/14/2012",
        "01/01/65536",
        // missing parts and impossible dates
        "03/14",
        "",
        "13/40/1000",
        "02/29/1900",
        "01/01/1399",
        "3/14/12",
        // the edges of the calendar
        "02/29/2012",
        "02/29/2000",
        "12/31/9999",
        "01/01/1400",
    };
    const boost::gregorian::date base(2012, 1, 1);
    for (const char* date : dates) {
        SCOPED_TRACE(date);
        std::int64_t libraryDays = 0;
        const std::string libraryError =
            errorOf([&] { libraryDays = (boost::gregorian::from_us_string(date) - base).days(); });
        std::int64_t seconds = 0;
        const std::string error = errorOf([&] { seconds = secondsSince2012(date, "00:00:00"); });
        EXPECT_EQ(error, libraryError);
        if (libraryError.empty()) {
            EXPECT_EQ(seconds, libraryDays * 86400);
        }
    }
}

// A checkin whose date and time are plain is written back from its point in
// time instead of from its text: that must give the very same bytes, and any
// other form must not count as plain.
TEST(EventTime, PlainDateTimesAreWrittenBackByteForByte) {
    const auto writtenBack = [](const std::string& date, const std::string& time) {
        std::string text;
        appendDateTimeOf(eventTime(date, time), text);
        return text;
    };
    for (const auto& [date, time] :
         std::vector<std::pair<std::string, std::string>>{{"01/01/2013", "00:00:00"},
                                                          {"12/31/2012", "23:59:59"},
                                                          {"02/29/2012", "12:34:56"},
                                                          {"07/04/1400", "01:02:03"},
                                                          {"12/31/9999", "23:59:59"}}) {
        SCOPED_TRACE(date + " " + time);
        EXPECT_TRUE(isPlainDateTime(date, time));
        EXPECT_EQ(writtenBack(date, time), date + " " + time);
    }
    // Every 97th day of the library's whole range, written back the same.
    const boost::gregorian::date first(1400, 1, 1);
    const boost::gregorian::date last(9999, 12, 31);
    for (auto day = first; day <= last; day += boost::gregorian::days(97)) {
        const std::string date = boost::gregorian::to_iso_extended_string(day);
        const std::string us =
            date.substr(5, 2) + "/" + date.substr(8, 2) + "/" + date.substr(0, 4);
        ASSERT_EQ(writtenBack(us, "10:20:30"), us + " 10:20:30");
    }
    for (const auto& [date, time] :
         std::vector<std::pair<std::string, std::string>>{{"1/02/2013", "10:00:00"},
                                                          {"01/2/2013", "10:00:00"},
                                                          {"01/02/13", "10:00:00"},
                                                          {"01-02-2013", "10:00:00"},
                                                          {"01/02/2013", "9:00:00"},
                                                          {"01/02/2013", "09:00"},
                                                          {"01/02/2013", "24:00:00"},
                                                          {"01/02/2013", "23:60:00"},
                                                          {"01/02/2013", "23:59:60"},
                                                          {"01/02/2013", "23:59:5x"},
                                                          {"01/02/2013", "23:59:59 "}}) {
        SCOPED_TRACE(date + " " + time);
        EXPECT_FALSE(isPlainDateTime(date, time));
    }
}

} // namespace
} // namespace zkv
