// --safe-csv run as a process on a report log whose products, users and hosts
// begin with "=", "+", "-" and "@": without it every CSV report holds them as
// the log does; with it each such cell is text to a spreadsheet, a name with a
// comma stays one cell, and the text report and the HTML page do not change.
#include "CliProcess.h"

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// -sim declares "@1" licenses and =cad "+2", both shown as the log has them;
// eve's checkin is logged before her checkout, so her time is negative.
constexpr std::string_view formulaLog =
    "ZKV Report Log Format 3, written by zkvserv1\n"
    "START zkvserv1 12/30/2012 08:00:00\n"
    "PRODUCT =cad 2024.1 floating +2\n"
    "PRODUCT @render 3.2 floating 1\n"
    "PRODUCT -sim 7.0 node-locked @1\n"
    "OUT =cad 2024.1 floating +ann -ws-ann /dev/pts/3 1 1 0 h0001 0 0 0 0 0 12/30 08:15:02\n"
    "OUT @render 3.2 floating \"-eve,=1+1\" @ws-eve /dev/pts/1 1 1 0 h0002 0 0 0 0 0 "
    "12/30 08:30:00\n"
    "DENY =cad 2024.1 @cy =ws-cy /dev/pts/2 -4 1 0 12/30 09:05:33\n"
    "IN USER_CHECKIN @render 3.2 \"-eve,=1+1\" @ws-eve /dev/pts/1 1 0 0 h0002 12/30 08:20:00\n"
    "IN USER_CHECKIN =cad 2024.1 +ann -ws-ann /dev/pts/3 1 0 0 h0001 12/30 11:40:10\n"
    "SHUTDOWN admin ws-admin 12/30 20:00:00\n";

// Builds an expected report from its lines, each followed by CR LF, the last one included: {"a",
// "b"} gives "a\r\nb\r\n", and an empty list gives an empty string.
std::string lines(std::initializer_list<std::string_view> texts) {
    std::string file;
    for (const std::string_view text : texts) {
        file.append(text).append("\r\n");
    }
    return file;
}

// The statistics header is the same with and without the option, because none of its cells begins
// with "=", "+", "-" or "@".
const std::string statisticsHeader =
    "Period,Product,Licenses owned,Peak in use,Time at peak (HH:MM:SS),Average in use,"
    "Utilisation (%),Time at capacity (HH:MM:SS),Time observed (HH:MM:SS),Checkouts,Users,"
    "Denials,True denials";

// Each row names a report and gives its bytes without and with --safe-csv. In the safe bytes each
// such cell gains a leading apostrophe, which goes inside the quotes when the cell holds a comma,
// as in "'-eve,=1+1". The plain bytes leave that name unquoted, so its row has one cell more than
// its header. The +2 total stays as written in both, while @1 and -00:10:00 gain the apostrophe.
// Rows of the usage over time keep the log's order, so 08:30:00 comes before 08:20:00.
const struct {
    const char* report;
    std::string plain;
    std::string safe;
} csvReports[] = {
    {"server_UsageOverTime.csv",
     lines({"Date/Time,=cad Licenses in use,=cad Unique user count,=cad Total licenses,"
            "@render Licenses in use,@render Unique user count,@render Total licenses,"
            "-sim Licenses in use,-sim Unique user count,-sim Total licenses",
            "12/30/2012 08:15:02,1,1,+2,0,0,1,0,0,@1", "12/30/2012 08:30:00,1,1,+2,1,1,1,0,0,@1",
            "12/30/2012 08:20:00,1,1,+2,0,0,1,0,0,@1", "12/30/2012 11:40:10,0,0,+2,0,0,1,0,0,@1",
            "12/30/2012 20:00:00,0,0,+2,0,0,1,0,0,@1"}),
     lines({"Date/Time,'=cad Licenses in use,'=cad Unique user count,'=cad Total licenses,"
            "'@render Licenses in use,'@render Unique user count,'@render Total licenses,"
            "'-sim Licenses in use,'-sim Unique user count,'-sim Total licenses",
            "12/30/2012 08:15:02,1,1,+2,0,0,1,0,0,'@1", "12/30/2012 08:30:00,1,1,+2,1,1,1,0,0,'@1",
            "12/30/2012 08:20:00,1,1,+2,0,0,1,0,0,'@1", "12/30/2012 11:40:10,0,0,+2,0,0,1,0,0,'@1",
            "12/30/2012 20:00:00,0,0,+2,0,0,1,0,0,'@1"})},
    {"server_UsageDuration.csv",
     lines({"Checkout Date/Time,Checkin Date/Time,Product,Version,User,Duration (HH:MM:SS)",
            "12/30/2012 08:15:02,12/30/2012 11:40:10,=cad,2024.1,+ann,03:25:08",
            "12/30/2012 08:30:00,12/30/2012 08:20:00,@render,3.2,-eve,=1+1,-00:10:00"}),
     lines({"Checkout Date/Time,Checkin Date/Time,Product,Version,User,Duration (HH:MM:SS)",
            "12/30/2012 08:15:02,12/30/2012 11:40:10,'=cad,2024.1,'+ann,03:25:08",
            "12/30/2012 08:30:00,12/30/2012 08:20:00,'@render,3.2,\"'-eve,=1+1\",'-00:10:00"})},
    {"server_TotalDuration.csv",
     lines({"User,=cad Duration (HH:MM:SS),@render Duration (HH:MM:SS),-sim Duration (HH:MM:SS)",
            "+ann,03:25:08,00:00:00,00:00:00", "-eve,=1+1,00:00:00,-00:10:00,00:00:00"}),
     lines({"User,'=cad Duration (HH:MM:SS),'@render Duration (HH:MM:SS),'-sim Duration "
            "(HH:MM:SS)",
            "'+ann,03:25:08,00:00:00,00:00:00", "\"'-eve,=1+1\",00:00:00,'-00:10:00,00:00:00"})},
    {"server_UsageStatistics.csv",
     lines({statisticsHeader,
            "12/30/2012 00:00:00,=cad,2,1,03:25:08,0.28,14.2,00:00:00,12:00:00,1,1,1,1",
            "12/30/2012 00:00:00,@render,1,1,00:35:33,0.05,4.9,00:35:33,12:00:00,1,1,0,0",
            "12/30/2012 00:00:00,-sim,0,0,12:00:00,0.00,,00:00:00,12:00:00,0,0,0,0"}),
     lines({statisticsHeader,
            "12/30/2012 00:00:00,'=cad,2,1,03:25:08,0.28,14.2,00:00:00,12:00:00,1,1,1,1",
            "12/30/2012 00:00:00,'@render,1,1,00:35:33,0.05,4.9,00:35:33,12:00:00,1,1,0,0",
            "12/30/2012 00:00:00,'-sim,0,0,12:00:00,0.00,,00:00:00,12:00:00,0,0,0,0"})},
    {"server_Concurrency.csv",
     lines({"Product,Licenses in use (at least),Time (HH:MM:SS),Share of time observed (%)",
            "=cad,1,03:25:08,28.5", "@render,1,00:35:33,4.9"}),
     lines({"Product,Licenses in use (at least),Time (HH:MM:SS),Share of time observed (%)",
            "'=cad,1,03:25:08,28.5", "'@render,1,00:35:33,4.9"})},
    {"server_Denials.csv",
     lines({"Product,User,Denials,True denials,First denial,Last denial",
            "=cad,@cy,1,1,12/30/2012 09:05:33,12/30/2012 09:05:33"}),
     lines({"Product,User,Denials,True denials,First denial,Last denial",
            "'=cad,'@cy,1,1,12/30/2012 09:05:33,12/30/2012 09:05:33"})},
};

// Both runs read the same log in one working folder, each into its own report folder, so any
// difference between the two folders comes from --safe-csv alone. --html makes each run write the
// statistics reports and the page as well as the classic ones.
TEST(CliSafeCsv, OnlyTheOptionChangesTheCsvReports) {
    const ScratchDir work;
    writeFile(work.path() / "server.log", formulaLog);
    fs::create_directory(work.path() / "plain");
    fs::create_directory(work.path() / "safe");
    // With --quiet, stdout stays empty, so only the status and stderr are checked here.
    const CliRun plain = runCli(work.path(), {"--quiet", "--html", "server.log", "plain"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    const CliRun safe =
        runCli(work.path(), {"--quiet", "--html", "--safe-csv", "server.log", "safe"});
    EXPECT_EQ(safe.status, 0);
    EXPECT_EQ(safe.err, "");
    // Both folders must hold the same names, so the option neither adds nor drops a report.
    EXPECT_EQ(entryNames(work.path() / "safe"), entryNames(work.path() / "plain"));

    for (const auto& csv : csvReports) {
        // SCOPED_TRACE puts the report's name on any failure in this pass of the loop.
        SCOPED_TRACE(csv.report);
        EXPECT_EQ(readFile(work.path() / "plain" / csv.report), csv.plain);
        EXPECT_EQ(readFile(work.path() / "safe" / csv.report), csv.safe);
    }
    for (const char* report : {"server_Summary.txt", "server_Report.html"}) {
        SCOPED_TRACE(report);
        const std::string written = readFile(work.path() / "plain" / report);
        // The plain file must hold "=cad", so the equality below compares files that carry a value
        // the option changes in a CSV.
        EXPECT_NE(written.find("=cad"), std::string::npos);
        EXPECT_EQ(readFile(work.path() / "safe" / report), written);
    }

    const CliRun help = runCli(work.path(), {"--help"});
    // The search text needs the option at the start of an indented line of the help, followed by a
    // space.
    EXPECT_NE(help.out.find("\n  --safe-csv "), std::string::npos);
}

} // namespace
} // namespace zkv::test
