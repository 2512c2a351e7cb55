// Reading the times of checkout periods: a date or time the library cannot read
// ends the analysis with its own text, and the error raised is the first one a
// checkout-by-checkout search meets, not the first one in the log.
#include "LogAnalyzer.h"

#include <exception>
#include <string>

#include <gtest/gtest.h>

namespace zkv {
namespace {

// The START line supplies the year 2013, so the month/day dates in the lines below are read in it.
const std::string header = "ZKV Report Log Format 3\nSTART srv 02/01/2013 08:00:00\n";

// One OUT line for product alpha; the handle pairs it with the IN line that ends it.
std::string out(const char* user, const char* handle, const char* date, const char* time) {
    return std::string("OUT alpha 1.0 floating ") + user + " ws /dev/pts/1 1 1 0 " + handle +
           " 0 0 0 0 0 " + date + " " + time + "\n";
}

std::string in(const char* user, const char* handle, const char* date, const char* time) {
    return std::string("IN USER_CHECKIN alpha 1.0 ") + user + " ws /dev/pts/1 1 0 0 " + handle +
           " " + date + " " + time + "\n";
}

// A denial carries a date but ends no checkout, so it can only serve as the last dated event of
// the log.
std::string deny(const char* date, const char* time) {
    return std::string("DENY alpha 1.0 cy ws /dev/pts/3 -4 1 0 ") + date + " " + time + "\n";
}

// Gives the text of whatever the analyzer's constructor throws, or "" when the analysis succeeds.
std::string analysisError(const std::string& log) {
    try {
        const LogAnalyzer analyzer(LogText::fromBytes(log), "server.log", "out");
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// In the second case bob's checkout, with month 13, comes first in the log, yet ann's checkout is
// searched first, and her checkin on 02/30 gives the error. A time without a colon fails on the
// time split rather than on the date. In the last case h9 ends no checkout, so its unreadable date
// and time never raise.
TEST(CheckoutTimes, RaisesTheFirstErrorInCheckoutOrder) {
    const struct {
        const char* name;
        std::string log;
        const char* error;
    } cases[] = {
        {"a checkin on a day the year does not have",
         header + out("ann", "h1", "02/01", "09:00:00") + in("ann", "h1", "02/29", "10:00:00"),
         "Day of month is not valid for year"},
        {"the first checkout's checkin comes before a later checkout's start",
         header + out("ann", "h1", "02/01", "09:00:00") + out("bob", "h2", "13/01", "09:30:00") +
             in("ann", "h1", "02/30", "10:00:00") + in("bob", "h2", "02/01", "11:00:00"),
         "Day of month is not valid for year"},
        {"a checkout time without a colon",
         header + out("ann", "h1", "02/01", "0900") + in("ann", "h1", "02/01", "10:00:00"),
         "invalid vector<T> subscript"},
        {"a still-open checkout reads the last dated event, a denial",
         header + out("ann", "h1", "02/01", "09:00:00") + deny("04/31", "09:30:00"),
         "Day of month is not valid for year"},
        {"a checkout before any year is known",
         "ZKV Report Log Format 3\n" + out("ann", "h1", "02/01", "09:00:00"),
         "Year is out of valid range: 1400..9999"},
        {"a checkin that ends no checkout is never read",
         header + in("dan", "h9", "13/45", "x") + out("ann", "h1", "02/01", "09:00:00") +
             in("ann", "h1", "02/01", "10:00:00"),
         ""},
    };
    // An empty expected text means the log must be analysed without any error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(analysisError(c.log), c.error);
    }
}

} // namespace
} // namespace zkv
