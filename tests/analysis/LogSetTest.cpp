// Several logs of one server analysed as one: their order, what is refused,
// files read once, the joins (year, open checkouts, headers, last lines) and
// the errors that name a log's own line. Their statistics: JoinedStatisticsTest.
#include "LogSet.h"

#include "AnalysisTestSupport.h"
#include "ChartData.h"
#include "EventTime.h"
#include "GzipFiles.h"
#include "ReportSet.h"
#include "Summary.h"
#include "UnfinishedLine.h"
#include "UsageTableRows.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const std::string header = "ZKV Report Log Format 3, written by srv1";

// Builds a report log's text: the header line, then each event, each ending in LF so that no last
// line is left unfinished. With no events it is the header alone, which the refusal rows use as a
// bare report log.
std::string reportLog(std::initializer_list<std::string> events) {
    std::string text = header + "\n";
    for (const std::string& line : events) {
        text += line + "\n";
    }
    return text;
}

// An OUT line with the product, user, handle, count and time in their fields; version "1.0" and
// the rest are fixed filler. The time "MM/DD hh:mm:ss" carries no year, so each row takes its year
// from a full date in the logs, as the year test checks.
std::string out(const char* product, const char* user, const char* handle, const char* count,
                const char* when) {
    return std::string("OUT ") + product + " 1.0 floating " + user + " ws /dev/pts/1 1 " + count +
           " 0 " + handle + " 0 0 0 0 0 " + when;
}

// The matching USER_CHECKIN line. Its fields differ from an OUT line's (no "floating"), so a test
// pairs a checkout and a checkin by the same product, user and handle.
std::string in(const char* product, const char* user, const char* handle, const char* count,
               const char* when) {
    return std::string("IN USER_CHECKIN ") + product + " 1.0 " + user + " ws /dev/pts/1 1 " +
           count + " 0 " + handle + " " + when;
}

// The Summary text for the analyzer's events and input paths. The paths are given in the order the
// analyzer settled on, so summaryLogs can check that order in the report too.
std::string summaryOf(const LogAnalyzer& analyzer) {
    std::ostringstream text;
    zkv::writeSummary(text, analyzer.events(), analyzer.inputPaths());
    return text.str();
}

// The usage-duration table written with "," between cells, so two analyzers can be compared as
// plain text.
std::string usageDurationsOf(const LogAnalyzer& analyzer) {
    std::ostringstream text;
    writeTable(text, UsageDurationRows(analyzer.events(), analyzer.checkoutPeriods().durations),
               ",");
    return text.str();
}

// The logs written under their names in a scratch folder, given in the order listed.
struct Logs {
    // The folder owns the written files. The constructor fills paths in the order listed; tests
    // overwrite paths to give the logs in another order, repeat them or name files never written.
    ScratchDir dir;
    std::vector<std::string> paths;

    Logs(std::initializer_list<std::pair<const char*, std::string>> logs) {
        for (const auto& [name, bytes] : logs) {
            paths.push_back(dir.write(name, bytes));
        }
    }
    // Building a LogAnalyzer reads, orders and joins the logs, so each refusal below is raised
    // from this call. Reports go to "out" in the scratch folder.
    std::unique_ptr<LogAnalyzer> analyse(AnalysisOptions options = {}) const {
        return std::make_unique<LogAnalyzer>(paths, dir.file("out"), std::move(options));
    }
    // The path a log of that name has or would have; tests also use it for files never written and
    // for expected paths.
    std::string path(const char* name) const { return dir.file(name); }
};

// `text` with each {name} replaced by the path of that log.
std::string withPaths(const Logs& logs, std::string text) {
    // Each pass finds the first '{' and the '}' after it and replaces both braces and the name
    // between with that log's path, e.g. "{a.log} x" becomes "<dir>/a.log x". The search restarts
    // from the front, so every '{' must have its '}' and the paths must hold no '{'.
    for (std::size_t at; (at = text.find('{')) != std::string::npos;) {
        const std::size_t end = text.find('}', at);
        text.replace(at, end - at + 1, logs.path(text.substr(at + 1, end - at - 1).c_str()));
    }
    return text;
}

// The lines of the Summary that name the logs.
std::vector<std::string> summaryLogs(const std::string& summary) {
    std::vector<std::string> lines;
    // Skips the Summary's first CRLF line, then collects each following CRLF line up to the first
    // empty one (end == at). This reads the log list as the Summary's second line up to a blank
    // line.
    std::size_t at = summary.find("\r\n") + 2;
    while (true) {
        const std::size_t end = summary.find("\r\n", at);
        if (end == at) {
            return lines;
        }
        lines.push_back(summary.substr(at, end - at));
        at = end + 2;
    }
}

// Rows are written in the listed order and then analysed in that order. Each row states the time
// order expected and the one warning, if any. In "newest first" the first full dates are
// 12/30/2012 for lic.log.2, 12/31/2012 for lic.log.1 and 01/02/2013 for lic.log, so the names'
// suffixes play no part.
TEST(LogSet, TimeOrderWhateverTheNamesAndTheOrderGiven) {
    const std::string older = reportLog(
        {"START srv1 12/30/2012 08:00:00", out("cad", "ann", "h1", "1", "12/30 08:10:00")});
    const std::string newer =
        reportLog({"12/31/2012 DATESTAMP", in("cad", "ann", "h1", "0", "12/31 09:00:00")});
    // A rotated log may begin with events whose dates carry no year.
    const std::string newest =
        reportLog({out("cad", "bob", "h2", "1", "12/31 10:00:00"), "01/02/2013 DATESTAMP",
                   in("cad", "bob", "h2", "0", "01/02 07:00:00")});
    // A null warning means the analyzer must warn of nothing. Otherwise the text names lic.log as
    // {lic.log}.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> logs;
        std::vector<const char*> order;
        const char* warning;
    } rows[] = {
        {"newest first",
         {{"lic.log", newest}, {"lic.log.2", older}, {"lic.log.1", newer}},
         {"lic.log.2", "lic.log.1", "lic.log"},
         nullptr},
        // The same first date: the order given stands.
        {"a tie keeps the order given",
         {{"b.log", reportLog({"START srv1 12/30/2012 08:00:00"})},
          {"a.log", reportLog({"START srv1 12/30/2012 08:00:00", "PRODUCT cad 1.0 f 4"})}},
         {"b.log", "a.log"},
         nullptr},
        {"a date alone counts from its midnight",
         {{"b.log", reportLog({"START srv1 12/31/2012 00:00:01"})},
          {"a.log", reportLog({"12/31/2012 DATESTAMP"})}},
         {"a.log", "b.log"},
         nullptr},
        {"a log without a full date: all as given",
         {{"lic.log", reportLog({"PRODUCT cad 1.0 floating 4"})}, {"lic.log.1", older}},
         {"lic.log", "lic.log.1"},
         "no full date found in {lic.log}: the logs are analysed in "
         "the order given"},
        {"isv logs by their first dated line",
         {{"b.log", "01/02/2013 08:00:00 (v) Server started on srv1 for: cad\n"},
          {"a.log", "junk\n01/01/2013 23:00:00 (v) TIMESTAMP 01/01/2013\n"}},
         {"a.log", "b.log"},
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Logs logs{};
        std::vector<std::string> given;
        for (const auto& [name, bytes] : row.logs) {
            given.push_back(logs.dir.write(name, bytes));
        }
        // Only the given order is kept; any sorting must come from the analyzer.
        logs.paths = given;
        const auto analyzer = logs.analyse();
        std::vector<std::string> expected;
        for (const char* name : row.order) {
            expected.push_back(logs.path(name));
        }
        // The same order must hold for the input paths, the Summary's log list and the base name.
        // The base name is taken from the last log, the newest.
        EXPECT_EQ(analyzer->inputPaths(), expected);
        EXPECT_EQ(summaryLogs(summaryOf(*analyzer)), expected);
        EXPECT_EQ(analyzer->baseName(), baseNameOf(expected.back()));
        std::vector<std::string> warnings;
        if (row.warning != nullptr) {
            std::string warning = row.warning;
            // 9 is the length of "{lic.log}".
            warning.replace(warning.find("{lic.log}"), 9, logs.path("lic.log"));
            warnings.push_back(warning);
        }
        // Compared with an empty vector when no warning is expected, so any extra warning fails
        // the row.
        EXPECT_EQ(analyzer->warnings(), warnings);
    }
}

// Each row must fail while the analyzer is built, with the exact text given. In the format rows
// the report log is named first whichever order the logs come in. In "two servers" b.log has no
// START, so only a.log and c.log are named. In the overlap rows a log's end is its last dated
// line, here 01/02/2013 for a.log, and b.log's start at 12/31/2012 08:00:00 falls before it.
TEST(LogSet, RefusesLogsThatAreNotOneTimeline) {
    const std::string isv = "12/30/2012 08:00:00 (v) Server started on srv1 for: cad\n";
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> logs;
        const char* error; // {name} is the path of that log
    } rows[] = {
        {"report log and ISV log",
         {{"a.log", reportLog({})}, {"b.log", isv}},
         "other: Logs of different formats: {a.log} is a ZKV report log, {b.log} an ISV debug "
         "log"},
        {"ISV log and report log",
         {{"a.log", isv}, {"b.log", reportLog({})}},
         "other: Logs of different formats: {b.log} is a ZKV report log, {a.log} an ISV debug "
         "log"},
        {"one is no log",
         {{"a.log", reportLog({})}, {"b.log", "no log at all\n"}},
         "other: Log file format is invalid: {b.log}.  Only ZKV report and ISV logs are "
         "supported.  Consult the README file for more information."},
        {"two servers",
         {{"a.log", reportLog({"START srv1 12/30/2012 08:00:00"})},
          {"b.log", reportLog({"12/31/2012 DATESTAMP"})},
          {"c.log", reportLog({"START srv2 01/01/2013 08:00:00"})}},
         "other: Logs of different servers: {a.log} is of srv1, {c.log} of srv2"},
        {"two isv servers",
         {{"a.log", isv}, {"b.log", "12/31/2012 08:00:00 (v) Server started on srv9 for: cad\n"}},
         "other: Logs of different servers: {a.log} is of srv1, {b.log} of srv9"},
        {"overlap",
         {{"a.log", reportLog({"START srv1 12/30/2012 08:00:00", "01/02/2013 DATESTAMP"})},
          {"b.log", reportLog({"START srv1 12/31/2012 08:00:00"})}},
         "other: Logs overlap: {b.log} begins at 12/31/2012 08:00:00, before {a.log} ends at "
         "01/02/2013"},
        {"overlap of isv logs by a second",
         {{"a.log", "12/30/2012 08:00:00 (v) x\n12/30/2012 09:00:01 (v) y\n"},
          {"b.log", "12/30/2012 09:00:00 (v) z\n"}},
         "other: Logs overlap: {b.log} begins at 12/30/2012 09:00:00, before {a.log} ends at "
         "12/30/2012 09:00:01"},
        // Given in the order of their names, the older log last.
        {"overlap in the order given",
         {{"a.log", reportLog({"START srv1 01/05/2013 08:00:00"})},
          {"b.log", reportLog({out("cad", "ann", "h1", "1", "01/05 09:00:00")})},
          {"c.log", reportLog({"START srv1 01/01/2013 08:00:00"})}},
         "other: Logs overlap: {c.log} begins at 01/01/2013 08:00:00, before {a.log} ends at "
         "01/05/2013 08:00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Logs logs{};
        for (const auto& [name, bytes] : row.logs) {
            logs.paths.push_back(logs.dir.write(name, bytes));
        }
        std::string expected = row.error;
        // The same {name}-to-path substitution that withPaths performs.
        for (std::size_t at; (at = expected.find('{')) != std::string::npos;) {
            const std::size_t end = expected.find('}', at);
            expected.replace(at, end - at + 1,
                             logs.path(expected.substr(at + 1, end - at - 1).c_str()));
        }
        // The expected strings show raisedBy's form: the exception's kind, ": ", then its message.
        EXPECT_EQ(raisedBy([&] { logs.analyse(); }), expected);
    }
}

// The date line's second token is its time: two parts of one day sort and
// meet by it. A second token that is no time is its day's midnight for the
// order and all of its day for the overlap.
TEST(LogSet, TheDateLinesTimeOrdersAndJudgesOverlap) {
    // A row gives either the expected order or the expected error, never both.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> logs; // given in this order
        std::vector<const char*> order;
        const char* error; // instead; {name} is the path of that log
    } rows[] = {
        {"two parts of one day, the later given first",
         {{"lic.log",
           reportLog({"03/08/2026 12:00", out("cad", "ann", "h1", "1", "03/08 12:30:00")})},
          {"lic.log.1",
           reportLog({"03/08/2026 06:22", out("cad", "bob", "h2", "1", "03/08 07:00:00"),
                      "03/08/2026 11:59"})}},
         {"lic.log.1", "lic.log"},
         nullptr},
        {"a date line at 12:00 after a START at 06:00:00 of its day",
         {{"b.log", reportLog({"03/08/2026 12:00", "START srv1 03/08/2026 12:00:05"})},
          {"a.log", reportLog({"START srv1 03/08/2026 06:00:00"})}},
         {"a.log", "b.log"},
         nullptr},
        {"seconds too",
         {{"b.log", reportLog({"03/08/2026 06:22:10"})},
          {"a.log", reportLog({"03/08/2026 06:22:09"})}},
         {"a.log", "b.log"},
         nullptr},
        {"a date line's time that an earlier log passes overlaps",
         {{"b.log", reportLog({"03/08/2026 12:00"})},
          {"a.log", reportLog({"START srv1 03/08/2026 06:00:00", "03/08/2026 13:00"})}},
         {},
         "other: Logs overlap: {b.log} begins at 03/08/2026 12:00, before {a.log} ends at "
         "03/08/2026 13:00"},
        {"logs that meet at a date line's minute",
         {{"b.log", reportLog({"03/08/2026 12:00"})},
          {"a.log", reportLog({"START srv1 03/08/2026 06:00:00", "03/08/2026 12:00"})}},
         {"a.log", "b.log"},
         nullptr},
        {"no time: midnight for the order",
         {{"b.log", reportLog({"START srv1 03/08/2026 00:00:01"})},
          {"a.log", reportLog({"03/08/2026 6:00am"})}},
         {"a.log", "b.log"},
         nullptr},
        {"no time: all of its day for the overlap",
         {{"b.log", reportLog({"03/08/2026 STAMP"})},
          {"a.log",
           reportLog({"START srv1 03/07/2026 22:00:00", "START srv1 03/08/2026 10:00:00"})}},
         {"a.log", "b.log"},
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Logs logs{};
        for (const auto& [name, bytes] : row.logs) {
            logs.paths.push_back(logs.dir.write(name, bytes));
        }
        if (row.error != nullptr) {
            // Error rows stop here; their order column is empty and unused.
            EXPECT_EQ(raisedBy([&] { logs.analyse(); }), withPaths(logs, row.error));
            continue;
        }
        std::vector<std::string> expected;
        for (const char* name : row.order) {
            expected.push_back(logs.path(name));
        }
        EXPECT_EQ(logs.analyse()->inputPaths(), expected);
    }
}

// A log that ends and one that begins in the same second, or a date alone
// beside a time of that day, do not overlap.
TEST(LogSet, LogsThatMeetDoNotOverlap) {
    // a.log ends on a bare date, 12/31/2012, and b.log starts at 07:00:00 that day. b.log ends and
    // c.log starts at the same second, 07:00:00. With equal starts the given order b, c stands, so
    // the input paths stay exactly as listed.
    Logs logs{{"a.log", reportLog({"START srv1 12/30/2012 08:00:00", "12/31/2012 DATESTAMP"})},
              {"b.log", reportLog({"START srv1 12/31/2012 07:00:00"})},
              {"c.log", reportLog({"START srv1 12/31/2012 07:00:00", "PRODUCT cad 1.0 f 4"})}};
    EXPECT_EQ(logs.analyse()->inputPaths(), logs.paths);
}

// Three files: a.log and b.log share the same bytes, c.log is a later log, and link points at
// a.log. Each row gives some of them and expects which are read and the one warning. A duplicate
// is always the one given later: in the last row a.log comes after b.log, so a.log is dropped and
// b.log is kept.
TEST(LogSet, AFileGivenTwiceOrTheSameBytesTwiceAreReadOnce) {
    const std::string log = reportLog(
        {"START srv1 12/30/2012 08:00:00", out("cad", "ann", "h1", "1", "12/30 08:10:00")});
    const std::string later = reportLog({"12/31/2012 DATESTAMP"});
    const struct {
        const char* name;
        std::vector<const char*> given; // a.log, b.log (the same bytes), c.log, link (to a.log)
        std::vector<const char*> read;
        std::vector<const char*> warnings; // second, relation, first
    } rows[] = {
        {"the same path twice",
         {"a.log", "a.log"},
         {"a.log"},
         {"a.log", " is the same file as ", "a.log"}},
        {"another name of the same file",
         {"a.log", "c.log", "link"},
         {"a.log", "c.log"},
         {"link", " is the same file as ", "a.log"}},
        {"the same bytes in two files",
         {"c.log", "b.log", "a.log"},
         {"b.log", "c.log"},
         {"a.log", " holds the same bytes as ", "b.log"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Logs logs{{"a.log", log}, {"b.log", log}, {"c.log", later}};
        // The link is made after the constructor wrote the files. Creating it fails if it already
        // exists, and each row has its own folder.
        std::filesystem::create_symlink(logs.path("a.log"), logs.path("link"));
        // Drops the constructor's list so that only the row's given paths, repeats included, reach
        // the analyzer.
        logs.paths.clear();
        for (const char* name : row.given) {
            logs.paths.push_back(logs.path(name));
        }
        const auto analyzer = logs.analyse();
        std::vector<std::string> read;
        for (const char* name : row.read) {
            read.push_back(logs.path(name));
        }
        EXPECT_EQ(analyzer->inputPaths(), read);
        // The warning joins the dropped path, the relation and the path kept, e.g. "<dir>/link is
        // the same file as <dir>/a.log: it was read once".
        EXPECT_EQ(analyzer->warnings(),
                  std::vector<std::string>{logs.path(row.warnings[0]) + row.warnings[1] +
                                           logs.path(row.warnings[2]) + ": it was read once"});
        EXPECT_EQ(analyzer->events().rows().size(), 2u); // the START and the OUT, once
    }
    // A file left out for its bytes is left out for them under any name.
    Logs logs{{"a.log", log}, {"b.log", log}, {"c.log", later}};
    // b.log is given twice. Each time it is dropped for holding a.log's bytes, not the second time
    // for being the same file as the first b.log, so the warning appears twice with the same text.
    logs.paths = {logs.path("a.log"), logs.path("b.log"), logs.path("b.log"), logs.path("c.log")};
    const std::string twin = logs.path("b.log") + " holds the same bytes as " + logs.path("a.log") +
                             ": it was read once";
    EXPECT_EQ(logs.analyse()->warnings(), (std::vector<std::string>{twin, twin}));
}

// Logs joined line after line give what the whole log gives: the year goes
// on, a checkout of one is checked in by the next, a repeated header and a
// last line without LF change nothing.
TEST(LogSet, JoinedLogsAnalyseAsTheWholeLog) {
    // One log across a new year. bob's checkout is never checked in, and ann's checkin on 01/01
    // comes after the midnight but before the 01/01/2013 date line.
    const std::vector<std::string> whole = {
        header,
        "START srv1 12/31/2012 08:00:00",
        out("cad", "ann", "h1", "1", "12/31 08:10:00"),
        out("cad", "bob", "h2", "2", "12/31 23:59:00"),
        in("cad", "ann", "h1", "1", "01/01 00:00:10"),
        "01/01/2013 DATESTAMP",
        "SHUTDOWN admin ws 01/01 02:00:00",
    };
    // joinLines is expected to put LF between lines and not after the last, so the whole log gets
    // its final LF here.
    const std::string wholeLog = joinLines(whole) + "\n";
    // The first part lacks its last LF; the second begins with the header, as a rotated log.
    const std::string first = joinLines({whole[0], whole[1], whole[2], whole[3]});
    const std::string second = header + "\n" + joinLines({whole[4], whole[5], whole[6]}) + "\n";
    ScratchDir dir;
    const std::string wholePath = dir.write("whole.log", wholeLog);
    // The single-path constructor is the reference; it analyses the same lines as one log.
    const LogAnalyzer one(wholePath, dir.file("out"));
    // Given newest first, so the analyzer must also reorder them to lic.log.1, lic.log.
    Logs parts{{"lic.log", second}, {"lic.log.1", first}};
    const auto joined = parts.analyse();

    EXPECT_EQ(usageDurationsOf(*joined), usageDurationsOf(one));
    std::string summary = summaryOf(*joined);
    // The Summary lists the two paths on consecutive CRLF lines in time order. Replacing them by
    // the whole log's path is the only difference allowed.
    const std::string paths = parts.path("lic.log.1") + "\r\n" + parts.path("lic.log") + "\r\n";
    ASSERT_NE(summary.find(paths), std::string::npos);
    summary.replace(summary.find(paths), paths.size(), wholePath + "\r\n");
    EXPECT_EQ(summary, summaryOf(one));
    // Row 3 is ann's checkin after START, ann's OUT and bob's OUT. Its yearless "01/01" must have
    // gone on from 12/31/2012 in the first part to 2013 in the second.
    EXPECT_EQ(joined->events().columnText(joined->events().rows()[3], 1), "01/01/2013");
    // Neither the first part's last line without LF nor the second part's repeated header may
    // raise a warning.
    EXPECT_TRUE(joined->warnings().empty());
}

// The earliest log's rows before its first full date take their year from it,
// a later log's continue the year of the log before it; rows before any full
// date fail when read, as one log's do, naming the logs without one.
TEST(LogSet, TheYearOfRowsBeforeTheFirstFullDate) {
    // A row gives either the date of every event row or the expected error. Date lines and START
    // add no row to the dates compared.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> logs; // given in this order
        std::vector<std::string> dates;                        // of every row, in time order
        const char* error;                                     // {name} is the path of that log
    } rows[] = {
        {"the earliest log's, across a new year",
         {{"lic.log",
           reportLog({"01/02/2027 00:00", in("cad", "ann", "h1", "0", "01/02 08:00:00")})},
          {"lic.log.1",
           reportLog({out("cad", "ann", "h1", "1", "12/31 08:00:00"), "01/01/2027 00:00"})}},
         {"12/31/2026", "01/02/2027"},
         nullptr},
        {"a later log's continue the log before, whatever its own first date says",
         {{"a.log", reportLog({"START srv1 12/30/2026 08:00:00",
                               out("cad", "ann", "h1", "1", "12/30 09:00:00")})},
          {"b.log",
           reportLog({in("cad", "ann", "h1", "0", "12/31 10:00:00"), "01/02/2028 00:00"})}},
         {"12/30/2026", "12/30/2026", "12/31/2026"},
         nullptr},
        {"the earliest log without a full date is named",
         {{"a.log", reportLog({out("cad", "ann", "h1", "1", "03/14 10:00:00")})},
          {"b.log",
           reportLog({"03/15/2026 00:00", in("cad", "ann", "h1", "0", "03/15 10:00:00")})}},
         {},
         "out_of_range: Year is out of valid range: 1400..9999: no full date found in {a.log}"},
        {"every log before the first full date is named",
         {{"a.log", reportLog({out("cad", "ann", "h1", "1", "03/14 10:00:00")})},
          {"b.log", reportLog({in("cad", "ann", "h1", "0", "03/14 11:00:00")})},
          {"c.log", reportLog({"03/15/2026 00:00"})}},
         {},
         "out_of_range: Year is out of valid range: 1400..9999: no full date found in {a.log}, "
         "{b.log}"},
        {"no log with a full date",
         {{"a.log", reportLog({out("cad", "ann", "h1", "1", "03/14 10:00:00")})},
          {"b.log", reportLog({in("cad", "ann", "h1", "0", "03/14 11:00:00")})}},
         {},
         "out_of_range: Year is out of valid range: 1400..9999: no full date found in {a.log}, "
         "{b.log}"},
        {"a denial before any full date is not read: nothing fails",
         {{"a.log", reportLog({"DENY cad 1.0 ann ws t5 t6 t7 t8 03/14 10:00:00"})},
          {"b.log", reportLog({"03/15/2026 00:00"})}},
         {"03/14/"},
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Logs logs{};
        for (const auto& [name, bytes] : row.logs) {
            logs.paths.push_back(logs.dir.write(name, bytes));
        }
        if (row.error != nullptr) {
            EXPECT_EQ(raisedBy([&] { logs.analyse(); }), withPaths(logs, row.error));
            continue;
        }
        const auto analyzer = logs.analyse();
        std::vector<std::string> dates;
        for (const EventRow& event : analyzer->events().rows()) {
            // Column 1 of each event row is its date text.
            dates.push_back(analyzer->events().columnText(event, 1));
        }
        EXPECT_EQ(dates, row.dates);
    }
}

// Only the newest log may still be written to: an older one's last line is
// whole, and a bad one stops the job naming that log.
TEST(LogSet, OnlyTheNewestLogMayEndUnfinished) {
    // Both logs end in an unfinished "OUT cad" without LF. b.log starts on 12/31/2012, so it is
    // the newest.
    const std::string older = "START srv1 12/30/2012 08:00:00\nOUT cad";
    const std::string newer = "12/31/2012 DATESTAMP\nOUT cad";
    {
        // a.log keeps only its START line, also without LF. That is a whole line of an older log,
        // so the only warning is about b.log's unfinished line.
        Logs logs{{"a.log", header + "\n" + older.substr(0, older.find('\n'))},
                  {"b.log", header + "\n" + newer}};
        const auto analyzer = logs.analyse();
        EXPECT_EQ(analyzer->warnings(),
                  std::vector<std::string>{UnfinishedLine::warning(logs.path("b.log"))});
    }
    Logs logs{{"a.log", header + "\n" + older}, {"b.log", header + "\n" + newer}};
    // An older log that ends unfinished fails on that line: header 1, START 2, "OUT cad" 3 of
    // a.log.
    EXPECT_EQ(raisedBy([&] { logs.analyse(); }),
              "EventDataException: Missing data on line 3 of " + logs.path("a.log"));
}

TEST(LogSet, ErrorsNameTheLogAndItsLine) {
    const std::string isvStart = "01/01/2013 08:00:00 (v) Server started on srv1 for: cad\n";
    // Each row has two logs, the text before the line number, the log holding the bad line and
    // that line's number counted within that log.
    const struct {
        const char* name;
        std::string first, second;
        const char* error; // before the line number
        const char* log;   // the one whose line it is
        std::uint32_t line;
    } rows[] = {
        {"missing data", reportLog({"START srv1 12/30/2012 08:00:00"}),
         reportLog({"12/31/2012 DATESTAMP", "", "DENY cad"}),
         "EventDataException: Missing data on line ", "b.log", 4},
        {"isv version", isvStart,
         "01/02/2013 08:00:00 (v) x\n01/02/2013 08:00:01 (v) OUT: cad 1.0 floating ann@ws\n",
         "InvalidProductVersionException: Invalid product version formatting on line ", "b.log", 2},
        {"isv checkin details", isvStart,
         "01/02/2013 08:00:01 (v) IN: (a) (b cad v1 floating ann@ws\n",
         "INEventDetailException: Unexpected IN event details on line ", "b.log", 1},
        {"in the first log", isvStart + "01/01/2013 08:00:01 (v) OUT: cad 1.0 floating ann@ws\n",
         "01/02/2013 08:00:00 (v) x\n",
         "InvalidProductVersionException: Invalid product version formatting on line ", "a.log", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Logs logs{{"a.log", row.first}, {"b.log", row.second}};
        EXPECT_EQ(raisedBy([&] { logs.analyse(); }),
                  row.error + std::to_string(row.line) + " of " + logs.path(row.log));
        // One log, also one given twice, names its line as it always did.
        Logs single{{"c.log", row.first + row.second}};
        single.paths.push_back(single.paths.front());
        const auto before = std::string_view(row.log) == "b.log"
                                ? std::count(row.first.begin(), row.first.end(), '\n')
                                : 0;
        EXPECT_EQ(raisedBy([&] { single.analyse(); }),
                  row.error + std::to_string(row.line + std::uint32_t(before)));
    }
}

// A line past the first 4 Gi lines of the joined text keeps its number in its
// own log: the place has 64 bits, as the error has.
TEST(LogSet, ALineFarIntoTheJoinedTextIsNamedInItsLog) {
    Logs logs{{"a.log", reportLog({"START srv1 12/30/2012 08:00:00"})},
              {"b.log", reportLog({"12/31/2012 DATESTAMP"})}};
    // A LogSet built straight from the paths with no job control gives the joined text and where
    // each log begins in it.
    LogSet set(logs.paths, nullptr);
    const LogText text = set.takeText();
    // Counts the LF bytes before joins().at(0). These are the lines the first log takes in the
    // joined text, 2 here (header and START), so a joined line number minus this count is b.log's
    // own line.
    const auto firstLines = std::uint64_t(std::count(
        text.bytes().begin(), text.bytes().begin() + std::ptrdiff_t(set.joins().at(0)), '\n'));
    const std::uint64_t line = (std::uint64_t(1) << 32) + 7;
    EXPECT_EQ(raisedBy([&] {
                  // namingLines runs the callback and turns the EventDataException's joined-text
                  // line into b.log's line and path. The message must show the full 64-bit number.
                  set.namingLines(text.bytes(),
                                  [&] { throw EventDataException(firstLines + line); });
              }),
              "EventDataException: Missing data on line 4294967303 of " + logs.path("b.log"));
}

// PRODUCT lines at the top of a later log, before its first dated event,
// count from that event, as at the top of one log: until then the count of
// the log before holds, through the time between the logs too.
TEST(LogSet, ProductLinesAtTheTopOfALaterLogCountFromItsFirstDatedEvent) {
    // a.log owns 2 cad licences from 08:00. The later logs start at 10:00, and bob's checkout runs
    // from 10:30 to 11:00.
    const std::string first =
        reportLog({"PRODUCT cad 1.0 floating 2", "START srv1 03/14/2026 08:00:00",
                   out("cad", "ann", "h1", "1", "03/14 08:30:00"),
                   in("cad", "ann", "h1", "0", "03/14 09:00:00")});
    const std::string start = "START srv1 03/14/2026 10:00:00";
    const std::string checkout = out("cad", "bob", "h2", "1", "03/14 10:30:00");
    const std::string checkin = in("cad", "bob", "h2", "0", "03/14 11:00:00");
    const struct {
        const char* name;
        // Logs written after a.log, in this order.
        std::vector<std::pair<const char*, std::string>> later; // after a.log, in order
        // The owned count the chart holds at 09:30, 10:15 and 10:45.
        std::array<std::uint32_t, 3> owned;
        // The hour from 10:00: the highest owned count and its integral.
        std::uint32_t ownedThen;
        std::int64_t ownedSeconds;
    } rows[] = {
        {"one line: 2 until 10:00, then 5 for the hour",
         {{"b.log", reportLog({"PRODUCT cad 1.0 floating 5", start, checkout, checkin})}},
         {2, 5, 5},
         5,
         5 * 3600},
        {"the last of several lines of a product",
         {{"b.log", reportLog({"PRODUCT cad 1.0 floating 3", "PRODUCT cad 1.0 floating 5", start,
                               checkout, checkin})}},
         {2, 5, 5},
         5,
         5 * 3600},
        {"a lower count",
         {{"b.log", reportLog({"PRODUCT cad 1.0 floating 1", start, checkout, checkin})}},
         {2, 1, 1},
         1,
         1 * 3600},
        {"after the first dated event, from the dated event before it: 2 until 10:30",
         {{"b.log", reportLog({start, checkout, "PRODUCT cad 1.0 floating 5", checkin})}},
         {2, 2, 5},
         5,
         2 * 1800 + 5 * 1800},
        {"a log between without dated events hands its lines on",
         {{"b.log", reportLog({"PRODUCT cad 1.0 floating 4"})},
          {"c.log", reportLog({start, checkout, checkin})}},
         {2, 4, 4},
         4,
         4 * 3600},
    };
    // The test dereferences statistics() and charts() below. The options ask for hourly statistics
    // and the HTML report.
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.statistics.period = StatisticsPeriod::Hour;
    options.htmlReport = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Logs logs{};
        logs.paths.push_back(logs.dir.write("a.log", first));
        for (const auto& [name, bytes] : row.later) {
            logs.paths.push_back(logs.dir.write(name, bytes));
        }
        const auto analyzer = logs.analyse(options);
        const LevelSeries& owned = analyzer->charts()->product(0).owned;
        const std::int64_t times[] = {eventTime("03/14/2026", "09:30:00"),
                                      eventTime("03/14/2026", "10:15:00"),
                                      eventTime("03/14/2026", "10:45:00")};
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            // Asks for up to 1 << 20 buckets, far more than the few level changes here. Each
            // bucket holding a sample time is expected to have one level, low and high both equal
            // to the count.
            const std::vector<LevelBucket> buckets = owned.reduced(1 << 20);
            const auto bucket = std::find_if(buckets.begin(), buckets.end(), [&](const auto& b) {
                return b.start <= times[k] && times[k] < b.end;
            });
            ASSERT_NE(bucket, buckets.end());
            EXPECT_EQ(bucket->low, row.owned[k]);
            EXPECT_EQ(bucket->high, row.owned[k]);
        }
        const UsageStatistics& statistics = *analyzer->statistics();
        std::optional<std::size_t> from8;
        std::optional<std::size_t> from10;
        // Finds the statistics periods that start at 08:00 and at 10:00 by their start times; both
        // must exist.
        for (std::size_t k = 0; k < statistics.periods().size(); ++k) {
            const std::int64_t periodStart = statistics.periods()[k].start;
            if (periodStart == eventTime("03/14/2026", "08:00:00")) {
                from8 = k;
            } else if (periodStart == eventTime("03/14/2026", "10:00:00")) {
                from10 = k;
            }
        }
        ASSERT_TRUE(from8 && from10);
        EXPECT_EQ(statistics.at(*from8, 0).owned, 2u);
        // From 08:00 to 09:00 a.log's count of 2 holds the whole hour: 2 * 3600 owned seconds in
        // every row.
        EXPECT_EQ(statistics.at(*from8, 0).ownedSeconds, 2 * 3600);
        EXPECT_EQ(statistics.at(*from10, 0).owned, row.ownedThen);
        EXPECT_EQ(statistics.at(*from10, 0).ownedSeconds, row.ownedSeconds);
    }
}

TEST(LogSet, BackwardsTimeNamesTheLogAndItsLine) {
    AnalysisOptions options;
    options.statistics.enabled = true;
    Logs logs{{"a.log", "12/30/2012 08:00:00 (v) Server started on srv1 for: cad\n"},
              {"b.log", "12/30/2012 08:30:00 (v) x\n12/30/2012 08:30:01 (v) OUT: cad v1 f a@w\n"
                        "12/30/2012 07:00:00 (v) IN: cad v1 f a@w\n"}};
    const auto analyzer = logs.analyse(options);
    EXPECT_EQ(analyzer->warnings(),
              std::vector<std::string>{"line 3 of " + logs.path("b.log") +
                                       ": the time runs backwards by more than an hour; the "
                                       "usage statistics count such events at the time before "
                                       "them"});
}

// Logs are read several at once; the error is still that of the first log,
// in the order given, that cannot be read.
TEST(LogSet, TheFirstLogThatCannotBeReadIsNamed) {
    // missing.log is never written, and folder.log is a directory, so neither can be read as a
    // log.
    Logs logs{{"a.log", reportLog({"START srv1 12/30/2012 08:00:00"})}};
    const std::string missing = logs.path("missing.log");
    std::filesystem::create_directory(logs.path("folder.log"));
    // rfind(..., 0) tests only for a "CannotOpenFile" prefix. It checks that a missing file fails
    // at all before the set cases compare against its error.
    ASSERT_EQ(raisedBy([&] { LogAnalyzer(missing, logs.path("out")); }).rfind("CannotOpenFile", 0),
              0u);
    // With missing.log given before folder.log, the set fails exactly as missing.log alone does,
    // whether or not a readable log comes first.
    for (const auto& given :
         {std::vector<std::string>{logs.paths[0], missing, logs.path("folder.log")},
          std::vector<std::string>{missing, logs.path("folder.log")}}) {
        EXPECT_EQ(raisedBy([&] { LogAnalyzer(given, logs.path("out")); }),
                  raisedBy([&] { LogAnalyzer(missing, logs.path("out")); }));
    }
    // In the reverse order, folder.log's own error is the one raised.
    EXPECT_EQ(raisedBy([&] {
                  LogAnalyzer({logs.path("folder.log"), missing}, logs.path("out"));
              }),
              raisedBy([&] { LogAnalyzer(logs.path("folder.log"), logs.path("out")); }));
}

// The logs' bytes are read until the last report is written: one cut short by
// then is the one refused.
TEST(LogSet, ALogCutShortBeforeTheReportsIsNamed) {
    // 2000 OUT lines make a.log and b.log far longer than the 100 bytes b.log is later cut to.
    std::string events;
    for (int i = 0; i < 2000; ++i) {
        events +=
            out("cad", "ann", ("h" + std::to_string(i)).c_str(), "1", "12/30 09:00:00") + "\n";
    }
    Logs logs{{"a.log", reportLog({"START srv1 12/30/2012 08:00:00"}) + events},
              {"b.log", reportLog({"START srv1 12/31/2012 08:00:00"}) + events},
              {"c.log", reportLog({"START srv1 01/01/2013 08:00:00"})}};
    // The out folder is created before ReportSet writes into it.
    std::filesystem::create_directory(logs.path("out"));
    const auto analyzer = logs.analyse();
    // The analysis has finished before b.log is cut, so the failure comes from the reports
    // rereading b.log's bytes.
    std::filesystem::resize_file(logs.path("b.log"), 100);
    EXPECT_EQ(raisedBy([&] { zkv::ReportSet(*analyzer).writeAll(); }),
              "CannotOpenFileException: Unable to open file: " + logs.path("b.log"));
}

// Logs of tens of megabytes are read on several threads, a gzip one's small
// members taken whole: the same joined text, order and stop as read in turn.
TEST(LogSet, LargeLogsReadSeveralAtOnce) {
    // Repeats one dated filler line until the text reaches size. The last line may pass size, so
    // the reserve adds one line's length.
    const auto isvLog = [](const char* day, std::size_t size) {
        const std::string line = std::string(day) + " 08:00:00 (v) a line of filler text\n";
        std::string text;
        text.reserve(size + line.size());
        while (text.size() < size) {
            text += line;
        }
        return text;
    };
    // 34 MiB, 8 MiB and 34 MiB, dated 12/28, 12/29 and 12/30/2012.
    const std::vector<std::string> texts = {isvLog("12/28/2012", std::size_t(34) << 20),
                                            isvLog("12/29/2012", std::size_t(8) << 20),
                                            isvLog("12/30/2012", std::size_t(34) << 20)};
    Logs logs{{"c.log", texts[2]},
              {"a.log", texts[0]},
              {"b.log.gz", test::gzipMembers(texts[1], {12345, 3000001})}};
    JobControl control;
    LogSet set(logs.paths, &control);
    // The set orders them by their dates, a.log, b.log.gz, c.log, although c.log is given first.
    EXPECT_EQ(set.paths(), (std::vector<std::string>{logs.path("a.log"), logs.path("b.log.gz"),
                                                     logs.path("c.log")}));
    EXPECT_TRUE(set.warnings().empty());
    // Once the set is built, the job's progress has reached 1.
    EXPECT_DOUBLE_EQ(control.progress().fraction, 1.0);
    const LogText text = set.takeText();
    // partBegins gives each log's byte offset in the joined text, in time order.
    const std::vector<std::size_t> begins = text.partBegins();
    ASSERT_EQ(begins.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Each log's text appears whole at its offset. The gzip log appears as its decompressed
        // text.
        EXPECT_TRUE(text.bytes().substr(begins[k], texts[k].size()) == texts[k]);
        const std::size_t end = k + 1 < 3 ? begins[k + 1] : text.bytes().size();
        // Between a log's text and the next part, or the text's end, there may be only LF bytes.
        EXPECT_EQ(text.bytes()
                      .substr(begins[k] + texts[k].size(), end - begins[k] - texts[k].size())
                      .find_first_not_of('\n'),
                  std::string_view::npos);
    }

    // The listener asks to stop at the first progress report above 0, so the stop arrives while
    // logs are being read.
    JobControl midway;
    midway.setListener([&] {
        if (midway.progress().fraction > 0) {
            midway.requestStop();
        }
    });
    // The stop is raised from the LogSet constructor, and stopSeen shows the request was acted on.
    EXPECT_THROW(LogSet(logs.paths, &midway), JobCancelledException);
    EXPECT_TRUE(midway.stopSeen());
}

// After the newest log, the one a server still writes: the names stay as its
// older logs rotate away, and are those of the newest alone.
TEST(LogSet, ReportsNamedAfterTheNewestLogOrAsAsked) {
    Logs logs{{"lic.log", reportLog({"12/31/2012 DATESTAMP"})},
              {"lic.log.1", reportLog({"START srv1 12/30/2012 08:00:00"})}};
    // lic.log is the newest, so the base name is "lic".
    EXPECT_EQ(zkv::ReportSet(*logs.analyse()).paths().front(),
              logs.path("out") + "/lic_Summary.txt");
    // The newest log analysed alone gives the same name, so the name does not change as lic.log.1
    // rotates away.
    const LogAnalyzer newest(logs.paths.front(), logs.path("out"));
    EXPECT_EQ(zkv::ReportSet(newest).paths().front(), logs.path("out") + "/lic_Summary.txt");
    AnalysisOptions named;
    // reportName replaces the base name for a log set and for a single log alike.
    named.reportName = "month";
    EXPECT_EQ(zkv::ReportSet(*logs.analyse(named)).paths().front(),
              logs.path("out") + "/month_Summary.txt");
    const LogAnalyzer one(logs.paths.front(), logs.path("out"), named);
    EXPECT_EQ(zkv::ReportSet(one).paths().front(), logs.path("out") + "/month_Summary.txt");
}

TEST(LogSet, AReportNameIsAFileNameOfItsOwn) {
    // An empty fault means the name is accepted. Otherwise the fault text must be exactly as
    // given.
    const struct {
        std::string_view name;
        const char* fault;
    } rows[] = {
        {"month", ""},
        {"...month", ""},
        {"a b", ""},
        {".hidden", ""},
        {"", "needs a name for the reports"},
        {"../up", "must be a file name without \"/\", not \"../up\""},
        {"/tmp/x", "must be a file name without \"/\", not \"/tmp/x\""},
        {"a\\b", "must be a file name without \"\\\", not \"a\\b\""},
        {std::string_view("a\0b", 3), "must be a file name without a NUL character"},
        {".", "must be a file name, not \".\""},
        {"..", "must be a file name, not \"..\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reportNameFault(row.name), row.fault);
    }
}

// One reading stage covers the bytes of both logs, so its fractions must only rise and reach 1 at
// the end.
TEST(LogSet, ReadsAsOneStageByTheBytesOfAllLogs) {
    Logs logs{{"a.log", reportLog({"START srv1 12/30/2012 08:00:00"})},
              {"b.log", reportLog({"12/31/2012 DATESTAMP"})}};
    JobControl control;
    std::vector<double> reading;
    // Only progress reported in the Reading stage is recorded.
    control.setListener([&] {
        const JobProgress progress = control.progress();
        if (progress.stage == JobStage::Reading) {
            reading.push_back(progress.fraction);
        }
    });
    AnalysisOptions options;
    options.control = &control;
    (void)logs.analyse(options);
    ASSERT_FALSE(reading.empty());
    EXPECT_TRUE(std::is_sorted(reading.begin(), reading.end()));
    EXPECT_LT(reading.front(), 1.0); // the first log is only part of the stage
    EXPECT_EQ(reading.back(), 1.0);

    JobControl stopped;
    // A stop requested before the job starts ends it with JobCancelledException.
    stopped.requestStop();
    options.control = &stopped;
    EXPECT_THROW((void)logs.analyse(options), JobCancelledException);

    // A stop while a log is read ends the job, which is seen to have stopped.
    JobControl midway;
    midway.setListener([&] {
        if (midway.progress().fraction > 0) {
            midway.requestStop();
        }
    });
    options.control = &midway;
    EXPECT_THROW((void)logs.analyse(options), JobCancelledException);
    EXPECT_TRUE(midway.stopSeen());
    // The first report above 0 comes while a.log is read, so the stage never reaches 1.
    EXPECT_LT(midway.progress().fraction, 1.0); // the second log was never read
}

} // namespace
} // namespace zkv::test
