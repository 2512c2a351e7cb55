/*
 * Reads a text log of license events (checkouts, checkins, denials, server starts and shutdowns)
 * and produces the report files built from it. The Analysis constructor runs a fixed pipeline, and
 * each step fills members that the next one reads: split lines, detect the format, tokenize on
 * spaces, rewrite ISV tokens into the report token shape, pick event rows out through per-kind
 * layouts, give report dates their years, then build the usage-over-time table and, for report
 * logs only, the checkout durations. analyseTwice runs one Analysis and returns a plain outcome
 * and a second one with statistics reports merged in.
 */
#include "ReferenceAnalysis.h"

#include "Errors.h"
#include "ReferenceStatistics.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace zkv::reference {
namespace {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;
using Layout = std::vector<std::uint32_t>;
namespace pt = boost::posix_time;

// Unknown is only the starting value: detectFormat either sets Report or Isv or throws.
enum class Format { Unknown, Report, Isv };

// Bounds-checked access, so a short row raises std::out_of_range. analyseTwice turns that into an
// error string instead of undefined behaviour.
template <class T> T& at(std::vector<T>& list, std::size_t i) {
    if (i >= list.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return list[i];
}

template <class T> const T& at(const std::vector<T>& list, std::size_t i) {
    if (i >= list.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return list[i];
}

// Substring test, used both for format detection and for token matching.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Splits text on the first character of separator and treats runs of that character as one break,
// so leading and trailing separators give no empty fields. A field that starts with a double quote
// runs to the next quote, with the quotes dropped. Example: split(" ", `a  "b c" d`) gives {"a",
// "b c", "d"}. An unclosed quote takes the rest of the text as its last field. Empty text leaves
// out empty.
void split(const std::string& separator, const std::string& text, Row& out) {
    out.clear();
    char current = separator[0];
    std::size_t p = 0;
    while (true) {
        std::size_t s = p;
        while (s < text.size() && text[s] == current) {
            ++s;
        }
        if (s >= text.size()) {
            return;
        }
        std::size_t e = text.find(current, s);
        if (e == std::string::npos) {
            e = text.size();
        }
        bool quoted = false;
        bool closed = true;
        if (text[s] == '"') {
            quoted = true;
            ++s;
            current = '"';
            e = text.find('"', s);
            if (e == std::string::npos) {
                e = text.size();
                closed = false;
            } else {
                current = separator[0];
            }
        }
        out.push_back(text.substr(s, e - s));
        if (quoted && !closed) {
            return;
        }
        if (quoted) {
            ++e;
        }
        p = e;
        if (e >= text.size()) {
            return;
        }
    }
}

// Parses like atoi but never fails. It skips leading whitespace, takes an optional sign and reads
// digits up to the first non-digit. Example: "  -12x" gives -12, and "" or "abc" gives 0. The
// running value is capped at 2^40 and the result is clamped to int range, so "99999999999" gives
// INT_MAX.
long long integerValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::string(" \t\n\v\f\r").find(text[i]) != std::string::npos) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
        ++i;
    }
    value = negative ? -value : value;
    return std::clamp<long long>(value, INT_MIN, INT_MAX);
}

namespace {

// Position of name in list. Throws InvalidIndexException naming the missing entry.
std::size_t indexOf(const std::string& name, const std::vector<std::string>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == name) {
            return i;
        }
    }
    throw InvalidIndexException(name);
}

// Keeps list in first-seen order with no duplicates. The report columns and the held/totals
// matrices are indexed by this order.
void appendUnique(const std::string& name, std::vector<std::string>& list) {
    if (std::find(list.begin(), list.end(), name) == list.end()) {
        list.push_back(name);
    }
}

// Boost prints a time_duration as HH:MM:SS, with a leading minus sign for negative spans.
std::string durationText(const pt::time_duration& duration) {
    std::ostringstream out;
    out << duration;
    return out.str();
}

// Holds every intermediate table for one log. All work happens in the constructor, so the const
// accessors only format what it already built.
class Analysis {
public:
    // The order is required. detectFormat reads lines_, extractEvents reads tokenRows_,
    // settleLeadingYears rewrites dates that extractEvents recorded, and both usage passes read
    // the finished events_.
    Analysis(const std::string& bytes, const std::string& inputPath) : inputPath_(inputPath) {
        readLines(bytes);
        detectFormat(bytes);
        for (const std::string& line : lines_) {
            Row row;
            split(" ", line, row);
            tokenRows_.push_back(row);
        }
        extractEvents();
        settleLeadingYears();
        usageOverTime();
        if (format_ == Format::Report) {
            usageDurations();
        }
    }

    // Exposes the event rows, their 1-based source line numbers, the usage table and the product
    // list to statisticsReports.
    LogData data() const {
        return {format_ == Format::Report, events_, eventLines_, usageOverTime_, products_};
    }

    // Maps each output file name to its text. Only report logs get the two duration files, because
    // only they run usageDurations.
    std::map<std::string, std::string> reports() const {
        std::map<std::string, std::string> files;
        files["_Summary.txt"] = summary();
        files["_UsageOverTime.csv"] = table(usageOverTime_);
        if (format_ == Format::Report) {
            files["_UsageDuration.csv"] = table(usageDuration_);
            files["_TotalDuration.csv"] = totalDuration();
        }
        return files;
    }

private:
    // Splits on '\n' and drops every '\r', wherever it sits. The final piece is always kept, so
    // "a\n" gives {"a", ""}.
    void readLines(const std::string& bytes) {
        std::string line;
        for (const char c : bytes) {
            if (c == '\n') {
                lines_.push_back(line);
                line.clear();
            } else if (c != '\r') {
                line.push_back(c);
            }
        }
        lines_.push_back(line);
    }

    // Input starting with any of the listed byte signatures is rejected before the text is
    // examined.
    void detectFormat(const std::string& bytes) {
        for (const char* magic : {"\x1f\x8b", "PK\x03\x04", "BZh", "\xfd\x37zXZ",
                                  "\x28\xb5\x2f\xfd", "7z\xbc\xaf\x27\x1c"}) {
            if (bytes.rfind(magic, 0) == 0) {
                throw InvalidFileFormatException();
            }
        }
        // The first line that matches decides the format. A report header line wins only if it
        // comes before any line that looks like an ISV entry (it has '/', ':', '(' and ')' but no
        // "(zkv)").
        for (const std::string& line : lines_) {
            if (has(line, "ZKV Report Log Format")) {
                format_ = Format::Report;
                return;
            }
            if (has(line, "/") && has(line, ":") && has(line, "(") && has(line, ")") &&
                !has(line, "(zkv)")) {
                format_ = Format::Isv;
                return;
            }
        }
        throw InvalidFileFormatException();
    }

    // Each layout lists the token positions to copy, in order, into an event row. Entry 0 is
    // always the kind word, so event[0] is the kind. Later code reads the copied columns by index:
    // [1] date, [2] time, [3] product, [4] version, [5] user, [7] count, and [8] for matching a
    // checkin. product_ is set only for report logs.
    void setLayouts() {
        if (format_ == Format::Report) {
            kind_ = 0;
            out_ = {0, 16, 17, 1, 2, 4, 5, 8, 10};
            in_ = {0, 11, 12, 2, 3, 4, 5, 8, 10};
            deny_ = {0, 9, 10, 1, 2, 3, 4, 6};
            start_ = {0, 2, 3, 1};
            shutdown_ = {0, 3, 4};
            product_ = {0, 1, 2, 4};
        } else {
            kind_ = 3;
            out_ = {3, 0, 1, 4, 5, 7, 8, 9};
            in_ = {3, 0, 1, 4, 5, 7, 8, 9};
            deny_ = {3, 0, 1, 5, 6, 8, 9};
            start_ = {3, 0, 1, 6};
            shutdown_ = {3, 0, 1};
        }
    }

    // The version token must start with 'v', which is removed ("v2.1" becomes "2.1"). Otherwise it
    // throws with the 1-based line number.
    void stripVersion(Row& row, std::size_t position, std::size_t i) {
        std::string& token = at(row, position);
        if (token.empty() || token[0] != 'v') {
            throw InvalidProductVersionException(std::uint32_t(i + 1));
        }
        token.erase(0, 1);
    }

    // Replaces the token at layout[5] with its part before '@' and inserts the part after it at
    // layout[6], which shifts every later token right by one. A token with no '@' makes at(parts,
    // 1) throw.
    void splitUserHost(Row& row, const Layout& layout) {
        const std::size_t u = at(layout, 5);
        const std::size_t h = at(layout, 6);
        Row parts;
        split("@", at(row, u), parts);
        row.erase(row.begin() + long(u));
        row.insert(row.begin() + long(u), at(parts, 0));
        row.insert(row.begin() + long(h), at(parts, 1));
    }

    // Looks from token 8 onward for a token containing "licenses)" and takes the previous token
    // without its first character as the count: tokens "(3" "licenses)" give "3". Without one the
    // count is "1". The count is inserted at position 9, so this must run after splitUserHost has
    // shifted the tokens.
    void insertCount(Row& row) {
        std::string count = "1";
        for (std::size_t k = 8; k < row.size(); ++k) {
            if (has(row[k], "licenses)")) {
                const std::string& before = at(row, k - 1);
                if (before.empty()) {
                    throw std::out_of_range("invalid string position");
                }
                count = before.substr(1);
                break;
            }
        }
        row.insert(row.begin() + 9, count);
    }

    // Rewrites ISV token rows in place into the kind words and token positions that extractEvents
    // expects. Rows too short to hold a kind word are left alone.
    void normalizeIsvLines() {
        for (std::size_t i = 0; i < tokenRows_.size(); ++i) {
            Row& row = tokenRows_[i];
            if (row.size() <= kind_) {
                continue;
            }
            const std::string word = row[kind_];
            if (word == "OUT:") {
                row[kind_] = "OUT";
                stripVersion(row, 5, i);
                splitUserHost(row, out_);
                insertCount(row);
            } else if (word == "IN:") {
                // A parenthesised run starting at token 4 is removed through the first token
                // containing ')'. A '(' still at token 4 afterwards is an error.
                if (!at(row, 4).empty() && row[4][0] == '(') {
                    for (std::size_t j = 4; j < row.size(); ++j) {
                        if (has(row[j], ")")) {
                            row.erase(row.begin() + 4, row.begin() + long(j) + 1);
                            break;
                        }
                    }
                }
                if (has(at(row, 4), "(")) {
                    throw INEventDetailException(std::uint32_t(i + 1));
                }
                row[kind_] = "IN";
                stripVersion(row, 5, i);
                splitUserHost(row, in_);
                insertCount(row);
            } else if (word == "DENIED:") {
                // Drops the two-token phrase "no good" so that the version token lands at position
                // 6.
                if (at(row, 5) == "no" && at(row, 6) == "good") {
                    row.erase(row.begin() + 5, row.begin() + 7);
                }
                row[kind_] = "DENY";
                stripVersion(row, 6, i);
                splitUserHost(row, deny_);
            } else if (word == "Server") {
                row[kind_] = "START";
            } else if (word == "Shutdown") {
                row[kind_] = "SHUTDOWN";
            }
        }
    }

    // Appends the picked tokens as a new event and records its 1-based line. The returned
    // reference is only valid until the next event is appended, so callers use it immediately.
    Row& build(std::size_t i, const Layout& layout) {
        const Row& row = tokenRows_[i];
        Row event;
        for (const std::uint32_t position : layout) {
            if (position >= row.size()) {
                throw EventDataException(std::uint32_t(i + 1));
            }
            event.push_back(row[position]);
        }
        events_.push_back(event);
        eventLines_.push_back(i + 1);
        return events_.back();
    }

    // Report dates are "mm/dd" only. This appends the current logYear_ and records the rule's year
    // in ruleYears_ for settleLeadingYears. Before any full date has been seen, logYear_ is empty,
    // and these rows get a provisional year that settleLeadingYears overwrites.
    void completeDate() {
        if (format_ != Format::Report) {
            return;
        }
        Row& row = events_.back();
        const bool newYearsDay = at(row, 1) == "01/01";
        if (newYearsDay) {
            Row parts;
            split(":", at(row, 2), parts);
            // The year advances at a 01/01 event timed 00:00, but only if the previous completed
            // event was not also on 01/01, so a run of midnight events on that day bumps it once.
            // A time with no ':' makes at(parts, 1) throw.
            if (at(parts, 0) == "00" && at(parts, 1) == "00" && !lastWasNewYearsDay_) {
                logYear_ = std::to_string(integerValue(logYear_) + 1);
            }
        }
        // Resizing fills rows that were never completed (START, PRODUCT) with empty entries,
        // keeping ruleYears_ aligned with events_.
        ruleYears_.resize(events_.size());
        ruleYears_.back() = {at(row, 1), logYear_};
        row[1] += "/" + logYear_;
        lastWasNewYearsDay_ = newYearsDay;
    }

    // A month or day of one or two digits, or -1.
    static int dayPart(const std::string& text) {
        if (text.empty() || text.size() > 2 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return -1;
        }
        return std::stoi(text);
    }

    // "mm/dd" as month * 100 + day, or -1.
    static int monthDay(const std::string& month, const std::string& day) {
        const int m = dayPart(month);
        const int d = dayPart(day);
        return m < 0 || d < 0 ? -1 : m * 100 + d;
    }

    // The rows before the first full date, walked back from it: the year
    // drops by one where the rule gave the later row another year, or where
    // the later row's month and day come before this one's.
    void settleLeadingYears() {
        // Example: the first full date is 01/02 in year Y, so firstMonthDay_ is 102. An earlier
        // row dated 12/31 has day 1231 > 102, so back becomes 1 and it gets year Y-1. Rows before
        // that keep Y-1 until another drop.
        if (format_ != Format::Report || !firstFullDate_) {
            return;
        }
        const long long year = integerValue(firstYear_);
        long long back = 0;
        int laterDay = firstMonthDay_;
        const std::string* laterRuleYear = nullptr;
        for (std::size_t i = std::min(*firstFullDate_, ruleYears_.size()); i-- > 0;) {
            if (!ruleYears_[i]) {
                continue;
            }
            const auto& [date, ruleYear] = *ruleYears_[i];
            const std::size_t slash = date.find('/');
            const int day = slash == std::string::npos
                                ? -1
                                : monthDay(date.substr(0, slash), date.substr(slash + 1));
            if ((laterRuleYear && *laterRuleYear != ruleYear) ||
                (day >= 0 && laterDay >= 0 && laterDay < day)) {
                ++back;
            }
            events_[i][1] = date + "/" + (back == 0 ? firstYear_ : std::to_string(year - back));
            laterRuleYear = &ruleYear;
            if (day >= 0) {
                laterDay = day;
            }
        }
        // denials_ and shutdowns_ hold copies made before the years were corrected, so they are
        // rebuilt from events_. Starts carry full dates and need no rebuild.
        denials_.clear();
        shutdowns_.clear();
        for (const Row& event : events_) {
            if (event[0] == "DENY") {
                denials_.push_back(event);
            } else if (event[0] == "SHUTDOWN") {
                shutdowns_.push_back(event);
            }
        }
    }

    // Only a date with exactly three '/' parts (or more, for a START) sets logYear_. A START date
    // with fewer than three parts throws out_of_range. The first such date fixes where
    // settleLeadingYears stops and which year and day it counts back from.
    void setYearFrom(const std::string& date, bool mustSplit) {
        Row parts;
        split("/", date, parts);
        if (parts.size() == 3 || (mustSplit && parts.size() > 3)) {
            logYear_ = parts[2];
            lastWasNewYearsDay_ = parts[0] == "01" && parts[1] == "01";
            if (!firstFullDate_) {
                // A START's own row is made before its date is read.
                firstFullDate_ = events_.size() - (mustSplit ? 1 : 0);
                firstYear_ = logYear_;
                firstMonthDay_ = monthDay(parts[0], parts[1]);
            }
        } else if (mustSplit) {
            throw std::out_of_range("invalid vector<T> subscript");
        }
    }

    // Turns each token row into at most one event. Products and users are collected here, in
    // first-seen order, for the usage tables. lastEventIndex_ follows the latest dated event and
    // gives the fallback end for open checkouts.
    void extractEvents() {
        setLayouts();
        if (format_ == Format::Isv) {
            normalizeIsvLines();
        }
        for (std::size_t i = 0; i < tokenRows_.size(); ++i) {
            const Row& row = tokenRows_[i];
            // A two-token line may be a bare full date, which moves logYear_ forward without
            // producing an event.
            if (row.size() == 2) {
                setYearFrom(row[0], false);
            }
            if (row.size() <= kind_) {
                continue;
            }
            const std::string& word = row[kind_];
            if (word == "OUT" || word == "IN") {
                Row& event = build(i, word == "OUT" ? out_ : in_);
                appendUnique(at(event, 3), products_);
                appendUnique(at(event, 5), users_);
                completeDate();
                // Recorded only for dated kinds. PRODUCT rows, and ISV START rows, never move it.
                lastEventIndex_ = events_.size() - 1;
            } else if (word == "DENY") {
                build(i, deny_);
                completeDate();
                denials_.push_back(events_.back());
                lastEventIndex_ = events_.size() - 1;
            } else if (word == "START") {
                Row& event = build(i, start_);
                serverName_ = at(event, 3);
                starts_.push_back(event);
                if (format_ == Format::Report) {
                    setYearFrom(at(row, 2), true);
                    lastEventIndex_ = events_.size() - 1;
                }
            } else if (word == "SHUTDOWN") {
                build(i, shutdown_);
                completeDate();
                shutdowns_.push_back(events_.back());
                lastEventIndex_ = events_.size() - 1;
            } else if (word == "PRODUCT") {
                Row& event = build(i, product_);
                appendUnique(at(event, 1), products_);
            }
        }
    }

    // Writes one usage row: "date time", then per product the in-use count and unique users, plus
    // the total for report logs, matching the header order.
    void usageRow(const Row& event, const std::vector<std::string>& inUse,
                  const std::vector<std::uint32_t>& users, const std::vector<std::string>& total) {
        Row row{at(event, 1) + " " + at(event, 2)};
        for (std::size_t p = 0; p < products_.size(); ++p) {
            row.push_back(inUse[p]);
            row.push_back(std::to_string(users[p]));
            if (format_ == Format::Report) {
                row.push_back(total[p]);
            }
        }
        usageOverTime_.push_back(row);
    }

    // Emits one row per OUT, IN and SHUTDOWN event. Report logs copy the in-use figure from the
    // log itself. ISV logs keep a running sum: OUT of 2 then IN of 1 shows 2, then 1. The sum is
    // clamped at 0, so an IN without a matching OUT never goes negative.
    void usageOverTime() {
        const bool report = format_ == Format::Report;
        Row header{"Date/Time"};
        for (const std::string& p : products_) {
            header.push_back(p + " Licenses in use");
            header.push_back(p + " Unique user count");
            if (report) {
                header.push_back(p + " Total licenses");
            }
        }
        usageOverTime_.push_back(header);
        const std::size_t n = products_.size();
        std::vector<std::string> inUseText(n, "0");
        std::vector<std::string> totalText(n, "0");
        std::vector<long long> inUseCount(n, 0);
        std::vector<std::uint32_t> uniqueUsers(n, 0);
        // held[u][p] counts a user's outstanding checkouts of a product. uniqueUsers[p] counts
        // users whose held value is above zero.
        std::vector<std::vector<std::uint32_t>> held(users_.size(),
                                                     std::vector<std::uint32_t>(n, 0));
        const auto refresh = [&] {
            for (std::size_t p = 0; p < n; ++p) {
                inUseText[p] = std::to_string(inUseCount[p]);
            }
        };
        for (const Row& event : events_) {
            const std::string& kind = event[0];
            if (kind == "OUT" || kind == "IN") {
                const std::size_t p = indexOf(at(event, 3), products_);
                const std::size_t u = indexOf(at(event, 5), users_);
                const long long count = integerValue(at(event, 7));
                // Report logs never update inUseCount, so a SHUTDOWN's refresh sets their in-use
                // text to "0" as well.
                if (report) {
                    inUseText[p] = event[7];
                } else {
                    inUseCount[p] = std::clamp<long long>(
                        inUseCount[p] + (kind == "OUT" ? count : -count), 0, UINT32_MAX);
                    refresh();
                }
                if (kind == "OUT") {
                    if (++held[u][p] == 1) {
                        ++uniqueUsers[p];
                    }
                    usageRow(event, inUseText, uniqueUsers, totalText);
                    continue;
                }
                if (held[u][p] > 0) {
                    --held[u][p];
                }
                // This also lowers the user count when an IN arrives for a user who held nothing.
                if (held[u][p] == 0 && uniqueUsers[p] > 0) {
                    --uniqueUsers[p];
                }
                // A row never shows licenses in use with zero users. It reports 1 user for that
                // row only and keeps the running count at 0.
                if (integerValue(inUseText[p]) >= 1 && uniqueUsers[p] == 0) {
                    uniqueUsers[p] = 1;
                    usageRow(event, inUseText, uniqueUsers, totalText);
                    uniqueUsers[p] = 0;
                } else {
                    usageRow(event, inUseText, uniqueUsers, totalText);
                }
            } else if (kind == "SHUTDOWN") {
                // A shutdown releases everything, so all counts restart from zero.
                std::fill(inUseCount.begin(), inUseCount.end(), 0);
                std::fill(uniqueUsers.begin(), uniqueUsers.end(), 0);
                for (auto& list : held) {
                    std::fill(list.begin(), list.end(), 0);
                }
                refresh();
                usageRow(event, inUseText, uniqueUsers, totalText);
            } else if (kind == "PRODUCT") {
                const std::size_t p = indexOf(at(event, 1), products_);
                if (report) {
                    totalText[p] = at(event, 3);
                }
            }
        }
    }

    // The date must be "mm/dd/yyyy" for Boost's US-order parser. Seconds are optional. Hours or
    // minutes past their range simply add on, so "25:00" falls on the next day.
    static pt::ptime eventTime(const std::string& date, const std::string& time) {
        const boost::gregorian::date day = boost::gregorian::from_us_string(date);
        Row parts;
        split(":", time, parts);
        const long long hours = integerValue(at(parts, 0));
        const long long minutes = integerValue(at(parts, 1));
        const long long seconds = parts.size() > 2 ? integerValue(parts[2]) : 0;
        return pt::ptime(day) + pt::hours(hours) + pt::minutes(minutes) + pt::seconds(seconds);
    }

    // Each OUT ends at the first later IN whose column 8 equals its own, or at the first later
    // SHUTDOWN, whichever comes first. An IN is not consumed, so several OUTs sharing column 8 can
    // end at the same IN. Durations also add into totals_[user][product].
    void usageDurations() {
        usageDuration_.push_back({"Checkout Date/Time", "Checkin Date/Time", "Product", "Version",
                                  "User", "Duration (HH:MM:SS)"});
        totals_.assign(users_.size(), std::vector<pt::time_duration>(products_.size()));
        for (std::size_t i = 0; i < events_.size(); ++i) {
            const Row& out = events_[i];
            if (out[0] != "OUT") {
                continue;
            }
            const pt::ptime start = eventTime(at(out, 1), at(out, 2));
            const Row* ending = nullptr;
            for (std::size_t j = i + 1; j < events_.size() && !ending; ++j) {
                const Row& e = events_[j];
                if ((e[0] == "IN" && at(e, 8) == at(out, 8)) || e[0] == "SHUTDOWN") {
                    ending = &e;
                }
            }
            pt::ptime end;
            std::string checkin = "(Still checked out)";
            if (ending) {
                end = eventTime(at(*ending, 1), at(*ending, 2));
                checkin = at(*ending, 1) + " " + at(*ending, 2);
            } else {
                // With no ending event, the checkout runs to the latest dated event in the log.
                const Row& last = at(events_, lastEventIndex_);
                end = eventTime(at(last, 1), at(last, 2));
            }
            const pt::time_duration duration = end - start;
            at(at(totals_, indexOf(at(out, 5), users_)), indexOf(at(out, 3), products_)) +=
                duration;
            usageDuration_.push_back({at(out, 1) + " " + at(out, 2), checkin, at(out, 3),
                                      at(out, 4), at(out, 5), durationText(duration)});
        }
    }

    // Joins cells with commas and ends each row with CRLF. Cells are written as they are, without
    // quoting.
    static std::string table(const Table& rows) {
        std::string text;
        for (const Row& row : rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                text += (c ? "," : "") + row[c];
            }
            text += "\r\n";
        }
        return text;
    }

    // Lists the log path, the server name from the last START, the starts, shutdowns, products,
    // users and denials, each section headed by its count, e.g. "Server Start(s): (2 Total)".
    std::string summary() const {
        std::string s = "Log Data Summary For:\r\n" + inputPath_ + "\r\n\r\n";
        s += "Server Name: " + serverName_ + "\r\n\r\n";
        const auto rows = [&](const std::string& heading, const Table& list, std::size_t last) {
            s += heading + std::to_string(list.size()) + " Total)\r\n";
            for (const Row& row : list) {
                // last == 0 prints every column after the kind word. Denials pass 5 to print
                // columns 1 through 5.
                const std::size_t end = last ? last : row.size() - 1;
                for (std::size_t c = 1; c <= end; ++c) {
                    s += at(row, c) + " ";
                }
                s += "\r\n";
            }
        };
        const auto names = [&](const std::string& heading, const std::vector<std::string>& list) {
            s += heading + std::to_string(list.size()) + " Total)\r\n";
            for (const std::string& name : list) {
                s += name + "\r\n";
            }
            s += "\r\n";
        };
        rows("Server Start(s): (", starts_, 0);
        s += "\r\n";
        rows("Server Shutdown(s): (", shutdowns_, 0);
        s += "\r\n";
        names("Product(s): (", products_);
        names("Users(s): (", users_);
        rows("Denials(s): (", denials_, 5);
        return s;
    }

    // One CSV row per user, with that user's summed checkout time per product in products_ order.
    // A product never checked out shows 00:00:00.
    std::string totalDuration() const {
        std::string s = "User,";
        for (std::size_t p = 0; p < products_.size(); ++p) {
            s += products_[p] + " Duration (HH:MM:SS)" + (p + 1 < products_.size() ? "," : "");
        }
        s += "\r\n";
        for (std::size_t u = 0; u < users_.size(); ++u) {
            s += users_[u] + ",";
            for (std::size_t p = 0; p < products_.size(); ++p) {
                s += durationText(totals_[u][p]) + (p + 1 < products_.size() ? "," : "");
            }
            s += "\r\n";
        }
        return s;
    }

    // Path echoed in the summary header.
    std::string inputPath_;
    Format format_ = Format::Unknown;
    std::vector<std::string> lines_;
    // One space-split token row per input line, indexed like lines_.
    Table tokenRows_;
    // Event rows in log order. denials_, shutdowns_ and starts_ hold copies of some of them.
    Table events_;
    Table denials_;
    Table shutdowns_;
    Table starts_;
    std::vector<std::string> products_;
    std::vector<std::string> users_;
    // Year appended to the next "mm/dd" date.
    std::string logYear_;
    // Whether the last completed or full date was 01/01. It keeps a run of 01/01 events from
    // bumping the year more than once.
    bool lastWasNewYearsDay_ = false;
    // Per event row whose date the rule completed: that date and the year it gave.
    std::vector<std::optional<std::pair<std::string, std::string>>> ruleYears_;
    // The rows before the first full date, its year and its month and day.
    std::optional<std::size_t> firstFullDate_;
    // Year and month-day of the first full date, the anchor that settleLeadingYears counts back
    // from.
    std::string firstYear_;
    int firstMonthDay_ = -1;
    // Taken from the most recent START.
    std::string serverName_;
    // Token position of the kind word: 0 for report logs, 3 for ISV logs.
    std::uint32_t kind_ = 0;
    Layout out_, in_, deny_, start_, shutdown_, product_;
    Table usageOverTime_;
    Table usageDuration_;
    // Summed checkout time per user and product, indexed like users_ and products_.
    std::vector<std::vector<pt::time_duration>> totals_;
    // Index in events_ of the latest dated event, used as the end of checkouts that never close.
    std::size_t lastEventIndex_ = 0;
    // 1-based source line of each event, parallel to events_.
    std::vector<std::size_t> eventLines_;
};

} // namespace

// A null request gives the plain outcome, analysed with an empty request. Otherwise it returns the
// outcome that includes the statistics reports.
Outcome analyse(const std::string& bytes, const std::string& inputPath,
                const StatisticsRequest* statistics) {
    return statistics ? analyseTwice(bytes, inputPath, *statistics).second
                      : analyseTwice(bytes, inputPath, {}).first;
}

// The log is analysed once for both outcomes. A failure in the statistics step touches only the
// second outcome. A failure in the analysis sets the same error on both.
std::pair<Outcome, Outcome> analyseTwice(const std::string& bytes, const std::string& inputPath,
                                         const StatisticsRequest& statistics) {
    Outcome plain;
    Outcome withStatistics;
    try {
        const Analysis analysis(bytes, inputPath);
        plain.files = analysis.reports();
        try {
            std::map<std::string, std::string> files = plain.files;
            // map::merge keeps existing keys, so a statistics report with the name of a base
            // report leaves the base report in place.
            files.merge(statisticsReports(analysis.data(), statistics, withStatistics.warnings));
            withStatistics.files = std::move(files);
        } catch (const std::exception& error) {
            withStatistics.error = error.what();
        }
    } catch (const std::exception& error) {
        plain.error = withStatistics.error = error.what();
    }
    return {plain, withStatistics};
}

} // namespace zkv::reference
