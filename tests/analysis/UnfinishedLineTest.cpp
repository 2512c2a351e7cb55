// A log that ends inside a line, as one read while its server writes it: the
// unfinished last line is left out exactly when it would stop the analysis,
// and then the job is that of the log without it, with a warning. The strict
// analysis of the same bytes (bytes in memory are complete) is the reference.
#include "AnalysisTestSupport.h"
#include "Summary.h"
#include "Table.h"
#include "TotalDuration.h"
#include "UsageTableRows.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

using test::raisedBy;

const std::string leftOutWarning =
    "the last line of C:\\logs\\t.log is incomplete and was left out";

// Wraps the bytes in a LogText marked as possibly ending unfinished. That mark is the only thing
// that separates a live analysis from the strict one on the same bytes.
LogText liveText(const std::string& bytes) {
    LogText text = LogText::fromBytes(bytes);
    text.setMayEndUnfinished(true);
    return text;
}

// The live analysis uses the same input path and output folder as analyzeStrict, so reports and
// warnings that name the path compare equal. By default the options are left empty.
std::unique_ptr<LogAnalyzer> analyzeLive(const std::string& bytes,
                                         const AnalysisOptions& options = {}) {
    return std::make_unique<LogAnalyzer>(liveText(bytes), "C:\\logs\\t.log", "C:\\out", options);
}

// The strict reference takes the same bytes without the unfinished mark, so the last line is
// analysed as it stands and may raise.
std::unique_ptr<LogAnalyzer> analyzeStrict(const std::string& bytes,
                                           const AnalysisOptions& options) {
    return std::make_unique<LogAnalyzer>(LogText::fromBytes(bytes), "C:\\logs\\t.log", "C:\\out",
                                         options);
}

// Every report, as the files would hold them.
std::string reportsOf(const LogAnalyzer& analyzer) {
    // Writes the summary and usage-over-time table for every format, then the duration table and
    // total duration only when the analyzer reports a report log. For an ISV log the text
    // therefore holds just the first two.
    std::ostringstream out;
    zkv::writeSummary(out, analyzer.events(), analyzer.inputPaths());
    writeTable(out, UsageOverTimeRows(analyzer.events(), analyzer.usageOverTime()), ",");
    if (analyzer.format() == LogFormat::ReportLog) {
        writeTable(out, UsageDurationRows(analyzer.events(), analyzer.checkoutPeriods().durations),
                   ",");
        zkv::writeTotalDuration(out, analyzer.events(), analyzer.checkoutPeriods().totals);
    }
    return out.str();
}

// Compared with the defaulted ==, two outcomes match only when success, text and every warning in
// order all agree.
struct Outcome {
    bool succeeded = false;
    std::string text; // the reports, or "<class>: <text>" of the error
    std::vector<std::string> warnings{};
    bool operator==(const Outcome&) const = default;
};

// raisedBy returns "nothing raised" when the lambda completes, and any other string is taken as
// the error, which then replaces the text. The reports are written inside the lambda, so a throw
// while writing them also counts as a failed outcome and keeps no warnings.
template <class Analyze> Outcome outcome(Analyze&& analyze) {
    Outcome result;
    const std::string error = raisedBy([&] {
        const auto analyzer = analyze();
        result.text = reportsOf(*analyzer);
        result.warnings = analyzer->warnings();
    });
    result.succeeded = error == "nothing raised";
    if (!result.succeeded) {
        result.text = error;
    }
    return result;
}

// Lets gtest show an Outcome in failure messages as its reports or error and each warning on its
// own line, instead of raw bytes.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << (outcome.succeeded ? "reports:\n" : "error: ") << outcome.text;
    for (const std::string& warning : outcome.warnings) {
        *out << "\nwarning: " << warning;
    }
}

// Takes the outcome of the log without its last line by value and appends the left-out warning.
// The result is exactly what a live analysis of the full bytes must return when the last line is
// dropped.
Outcome leftOut(Outcome reports) {
    reports.warnings.push_back(leftOutWarning);
    return reports;
}

// Puts a CR before every LF, e.g. "a\nb\n" becomes "a\r\nb\r\n". A text with no LF comes back
// unchanged, and an existing CR is not looked at.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// A named run of complete lines. Because each line ends in LF, the cut line appended after them
// always starts a line of its own.
struct Context {
    const char* name;
    std::string lines; // each ending in LF
};

// The header has a START with a full date and a PRODUCT. annOut checks out handle h1, and the
// contexts below leave that checkout open, close it, double it or end it by shutdown.
const std::string reportHeader = "ZKV Report Log Format 3, written by srv\n"
                                 "START srv 12/30/2012 08:00:00\n"
                                 "PRODUCT cad 2024.1 floating 4\n";
const std::string annOut =
    "OUT cad 2024.1 floating ann ws-ann /dev/pts/3 1 1 0 h1 0 0 0 0 0 12/30 08:15:02\n";
const std::string isvHeader = "12/30/2012 08:00:00 (vend) Server started on srv for: cad\n";
const std::string isvOut = "12/30/2012 08:31:47 (vend) OUT: cad v3.2 floating bob@ws-bob\n";

// Whether a time that cannot be read stops the job depends on what is open.
const std::vector<Context> reportContexts = {
    {"report log with a checkout open", reportHeader + annOut},
    {"report log with nothing open", reportHeader},
    {"report log whose checkout was checked in",
     reportHeader + annOut +
         "IN USER_CHECKIN cad 2024.1 ann ws-ann /dev/pts/3 1 0 0 h1 12/30 09:00:00\n"},
    {"report log whose handle went out twice and came in once",
     reportHeader + annOut + annOut +
         "IN USER_CHECKIN cad 2024.1 ann ws-ann /dev/pts/3 1 0 0 h1 12/30 09:00:00\n"},
    {"report log whose checkout a shutdown ended",
     reportHeader + annOut + "SHUTDOWN admin ws-admin 12/30 09:30:00\n"},
};
// ISV lines are weighed in one context only: the header plus one open checkout.
const std::vector<Context> isvContexts = {{"ISV log", isvHeader + isvOut}};

// Complete last lines of every kind, each field of them cut in turn below.
const std::vector<std::string> reportLastLines = {
    "OUT cad 2024.1 floating bob ws-bob /dev/pts/4 1 2 0 h2 0 0 0 0 0 12/30 10:20:30",
    "IN USER_CHECKIN cad 2024.1 ann ws-ann /dev/pts/3 1 0 0 h1 12/30 11:40:10",
    "DENY sim 7.0 cy ws-cy /dev/pts/2 -4 1 0 12/30 09:05:33",
    "START srv2 12/31/2012 07:00:00",
    "SHUTDOWN admin ws-admin 12/30 20:00:00",
    "PRODUCT sim 7.0 floating 2",
    "12/31/2012 DATESTAMP",
};
const std::vector<std::string> isvLastLines = {
    "12/30/2012 09:10:00 (vend) OUT: cad v3.2 floating ann@ws-ann (2 licenses)",
    "12/30/2012 11:40:10 (vend) IN: (INACTIVE) cad v3.2 floating bob@ws-bob",
    "12/30/2012 09:05:33 (vend) DENIED: request no good cad v3.2 floating dee@ws-dee (Limit)",
    "12/30/2012 12:00:00 (vend) Server started on srv2 for: cad",
    "12/30/2012 20:00:00 (vend) Shutdown requested by admin@ws-admin",
};

// Every cut: inside each field and just after it, i.e. after every byte.
void expectEveryCutWeighed(const std::vector<Context>& contexts,
                           const std::vector<std::string>& lastLines,
                           const AnalysisOptions& options = {}) {
    for (const Context& context : contexts) {
        for (const std::string& line : lastLines) {
            // cut starts at 1, so the last line always keeps at least one byte. cut == line.size()
            // is the whole line without its LF, which still counts as unfinished. For example, the
            // 30-byte START line gives 30 cuts for each context and each line ending.
            for (std::size_t cut = 1; cut <= line.size(); ++cut) {
                // With cr set, every earlier line ends in CR LF and the cut line gets a trailing
                // CR, as if writing stopped between CR and LF. That CR must be weighed like any
                // other unfinished byte.
                for (const bool cr : {false, true}) {
                    const std::string before = cr ? withCrLf(context.lines) : context.lines;
                    const std::string bytes = before + line.substr(0, cut) + (cr ? "\r" : "");
                    SCOPED_TRACE(std::string(context.name) +
                                 (cr ? ", CR LF, a CR at the cut" : "") + ": " +
                                 line.substr(0, cut));
                    // If the strict analysis succeeds, the live one must equal it exactly, with no
                    // warning. If it fails, the live one must equal the strict analysis of the
                    // earlier lines alone plus the left-out warning. The CR case uses the CR LF
                    // form of those lines.
                    const Outcome strict = outcome([&] { return analyzeStrict(bytes, options); });
                    const Outcome live = outcome([&] { return analyzeLive(bytes, options); });
                    // A line that does not stop the job is analysed as it stands.
                    EXPECT_EQ(live, strict.succeeded ? strict : leftOut(outcome([&] {
                                  return analyzeStrict(before, options);
                              })));
                }
            }
        }
    }
}

TEST(UnfinishedLine, EveryCutOfAReportLogLineIsLeftOutExactlyWhenItWouldStopTheJob) {
    expectEveryCutWeighed(reportContexts, reportLastLines);
}

TEST(UnfinishedLine, EveryCutOfAnIsvLogLineIsLeftOutExactlyWhenItWouldStopTheJob) {
    expectEveryCutWeighed(isvContexts, isvLastLines);
}

// The statistics read every dated event's time, so a cut that leaves a denial
// or a start without a readable time stops their job where a plain one goes on.
TEST(UnfinishedLine, WithTheStatisticsEveryDatedEventsTimeIsWeighed) {
    // With statistics on, the same sweep runs again over both formats. Then one cut denial shows
    // that the verdict depends on the options.
    AnalysisOptions options;
    options.statistics.enabled = true;
    expectEveryCutWeighed(reportContexts, reportLastLines, options);
    expectEveryCutWeighed(isvContexts, isvLastLines, options);

    // The denial is cut after its hour, so "09" is a time without minutes, and nothing is checked
    // out after the header.
    const std::string cutDenial = reportHeader + "DENY sim 7.0 cy ws-cy /dev/pts/2 -4 1 0 12/30 09";
    // Without statistics, the live outcome equals test::analyzeText's outcome on these bytes, so
    // the denial stays in. With statistics, it is left out and the reference is the header alone.
    EXPECT_EQ(outcome([&] { return analyzeLive(cutDenial); }),
              outcome([&] { return test::analyzeText(cutDenial); }));
    EXPECT_EQ(outcome([&] { return analyzeLive(cutDenial, options); }),
              leftOut(outcome([&] { return analyzeStrict(reportHeader, options); })));
}

// The sweep above takes its verdicts from the strict analysis; these name them.
TEST(UnfinishedLine, NamedCuts) {
    // openReport leaves h1 checked out. closedReport has nothing open, so a cut checkin or denial
    // there has no time that must be read.
    const std::string openReport = reportHeader + annOut;
    const std::string closedReport = reportHeader;
    const std::string isv = isvHeader + isvOut;
    // leftOut true means the expected outcome is the earlier lines plus the warning. false means
    // the cut line is expected to be analysed as it stands, with no warning.
    const struct {
        const char* name;
        std::string before;
        std::string cutLine;
        bool leftOut;
    } rows[] = {
        {"report checkout cut in its product: too few tokens", openReport, "OUT ca", true},
        {"report checkout cut in its handle", openReport,
         "OUT cad 2024.1 floating bob ws-bob /dev/pts/4 1 2 0 h", true},
        {"report checkout cut after its date", openReport,
         "OUT cad 2024.1 floating bob ws-bob /dev/pts/4 1 2 0 h2 0 0 0 0 0 12/30", true},
        {"report checkout cut after its hour: a time without minutes", openReport,
         "OUT cad 2024.1 floating bob ws-bob /dev/pts/4 1 2 0 h2 0 0 0 0 0 12/30 10", true},
        {"report checkout cut after its minutes: the time reads", openReport,
         "OUT cad 2024.1 floating bob ws-bob /dev/pts/4 1 2 0 h2 0 0 0 0 0 12/30 10:2", false},
        {"report checkin cut after its hour, ending a checkout", openReport,
         "IN USER_CHECKIN cad 2024.1 ann ws-ann /dev/pts/3 1 0 0 h1 12/30 11", true},
        {"report checkin cut after its hour, ending nothing: its time is never read", closedReport,
         "IN USER_CHECKIN cad 2024.1 ann ws-ann /dev/pts/3 1 0 0 h1 12/30 11", false},
        {"report denial cut after its hour, the last event while a checkout is out", openReport,
         "DENY sim 7.0 cy ws-cy /dev/pts/2 -4 1 0 12/30 09", true},
        {"report denial cut after its hour, nothing out: its time is never read", closedReport,
         "DENY sim 7.0 cy ws-cy /dev/pts/2 -4 1 0 12/30 09", false},
        {"report start cut in its date: too few tokens", closedReport, "START srv2 12/31", true},
        {"report shutdown cut in its date, ending a checkout", openReport,
         "SHUTDOWN admin ws-admin 1", true},
        {"report product cut before its count", closedReport, "PRODUCT sim 7.0 floating", true},
        {"report new year's line cut after its hour", closedReport,
         "DENY sim 7.0 cy ws-cy /dev/pts/2 -4 1 0 01/01 00", true},
        {"ISV checkout cut in its product: no version", isv, "12/30/2012 09:10:00 (vend) OUT: ca",
         true},
        {"ISV checkout cut behind the user's @: no host", isv,
         "12/30/2012 09:10:00 (vend) OUT: cad v3.2 floating ann@", true},
        {"ISV checkout cut in its host", isv,
         "12/30/2012 09:10:00 (vend) OUT: cad v3.2 floating ann@ws-a", false},
        {"ISV checkout cut in its count group: one license", isv,
         "12/30/2012 09:10:00 (vend) OUT: cad v3.2 floating ann@ws-ann (2", false},
        {"ISV checkin cut inside its details", isv, "12/30/2012 11:40:10 (vend) IN: (INACT", true},
        {"ISV checkin cut in its keyword: taken as a checkin without repair", isv,
         "12/30/2012 11:40:10 (vend) IN", true},
        {"ISV denial cut after no", isv, "12/30/2012 09:05:33 (vend) DENIED: request no", true},
        {"ISV server start cut before its name", isv,
         "12/30/2012 12:00:00 (vend) Server started on", true},
        {"ISV shutdown cut in its word: no event", isv, "12/30/2012 20:00:00 (vend) Shut", false},
    };
    for (const auto& row : rows) {
        for (const bool cr : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (cr ? ", a CR at the cut" : ""));
            // The earlier lines change to CR LF only when a CR is also put at the cut, matching
            // how the sweep builds its bytes.
            const std::string before = cr ? withCrLf(row.before) : row.before;
            const Outcome live =
                outcome([&] { return analyzeLive(before + row.cutLine + (cr ? "\r" : "")); });
            const Outcome expected =
                row.leftOut ? leftOut(outcome([&] { return test::analyzeText(before); }))
                            : outcome([&] { return test::analyzeText(before + row.cutLine); });
            // The reference itself must succeed, so a row cannot pass by having both sides fail
            // with the same error.
            EXPECT_TRUE(expected.succeeded);
            EXPECT_EQ(live, expected);
        }
    }
}

// Lines other than an unfinished last one stop the job exactly as before.
TEST(UnfinishedLine, OtherBadLinesStillStopTheJob) {
    // shortOut is a complete checkout with too few tokens. cutOut is an unfinished last line that,
    // on its own, would simply be left out.
    const std::string shortOut = "OUT cad 2024.1 floating bob\n";
    const std::string cutOut = "OUT cad 2024.1 flo";
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"a bad line that is not the last, before a complete last line",
         reportHeader + shortOut + annOut.substr(0, annOut.size() - 1),
         "EventDataException: Missing data on line 4"},
        {"a bad line that is not the last, before an unfinished last line",
         reportHeader + shortOut + cutOut, "EventDataException: Missing data on line 4"},
        {"a bad last line that ends in LF", reportHeader + shortOut,
         "EventDataException: Missing data on line 4"},
        {"a bad last line that ends in CR LF", withCrLf(reportHeader + shortOut),
         "EventDataException: Missing data on line 4"},
        {"a bad time on a line that is not the last",
         reportHeader +
             "OUT cad 2024.1 floating bob ws-bob /dev/pts/4 1 2 0 h2 0 0 0 0 0 12/30 "
             "1020\n" +
             cutOut,
         test::subscriptError},
        {"ISV: a bad line that is not the last, before an unfinished last line whose rewrite "
         "fails",
         isvHeader + "12/30/2012 08:31:47 (vend) OUT: cad 3.2 floating bob@ws-bob\n" +
             "12/30/2012 09:10:00 (vend) OUT: cad v3.2 floating ann@",
         "InvalidProductVersionException: Invalid product version formatting on line 2"},
        {"ISV: a short line that is not the last, before an unfinished last line whose rewrite "
         "fails",
         isvHeader + "12/30/2012 08:31:47 (vend) OUT v3.2 floating bob@ws-bob\n" +
             "12/30/2012 09:10:00 (vend) OUT: cad v3.2 floating ann@",
         "EventDataException: Missing data on line 2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raisedBy([&] { analyzeLive(row.bytes); }), row.expected);
    }
}

// The rule costs nothing where there is nothing to weigh: a file's bytes and
// bytes in memory marked complete leave the last line to the analysis.
TEST(UnfinishedLine, OnlyALogThatMayEndUnfinishedIsWeighed) {
    // The bytes end in "OUT cad" with no LF, a line too short to be read.
    const std::string bytes = reportHeader + "OUT cad";
    // Analysed in memory through test::analyzeText, the short last line raises.
    EXPECT_EQ(raisedBy([&] { test::analyzeText(bytes); }),
              "EventDataException: Missing data on line 4");
    const test::ScratchDir dir;
    // Written to a file and read from there, the same bytes yield the warning naming that file's
    // path. Only two event rows remain, so the cut OUT adds none.
    const LogAnalyzer fromFile(dir.write("t.log", bytes), dir.path().string());
    EXPECT_EQ(fromFile.warnings(),
              std::vector<std::string>{"the last line of " + dir.file("t.log") +
                                       " is incomplete and was left out"});
    EXPECT_EQ(fromFile.events().rows().size(), 2u);
}

} // namespace
} // namespace zkv
