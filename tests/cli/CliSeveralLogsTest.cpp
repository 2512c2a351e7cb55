// The command line with several logs (LOGFILE... OUTDIR) and --name: the
// arguments, what is printed, and the reports, which for a log cut in two are
// those of the whole log but for the Summary's names of the logs, and are
// named after the newest log, as the newest alone would name them.
#include "CliProcess.h"

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// ZKV_CLI_CASES_DIR names the fixture folders. Its report_log folder holds the whole log as
// server.log, along with the reports expected from it.
const fs::path casesDir = ZKV_CLI_CASES_DIR;
// This is the first line of the help, which still shows the one-log form. The help test checks it
// as a prefix and looks for the several-logs form elsewhere in the text.
const std::string usageLine = "usage: zkvlogreader-cli [--force] [--quiet] LOGFILE OUTDIR\n";
// Ends every usage error, that is, every run with exit status 2.
const std::string tryHelp = "Try 'zkvlogreader-cli --help'\n";

// What the tool prints without --quiet: the four classic reports under out, in the order written,
// one per line. For example, listing("lic") begins "out/lic_Summary.txt\n".
std::string listing(const std::string& base) {
    return "out/" + base + "_Summary.txt\nout/" + base + "_UsageOverTime.csv\nout/" + base +
           "_UsageDuration.csv\nout/" + base + "_TotalDuration.csv\n";
}

// One run of the tool. An empty out or err expects nothing on that stream, and a null base means
// no report is written at all.
struct SeveralCase {
    const char* name;
    std::vector<std::string> args;
    int status = 0;
    std::string out{};
    std::string err{};
    const char* base = nullptr;  // the reports written, as those of the fixture's whole log
    const char* names = nullptr; // the Summary's lines naming the logs, with CR LF
};

// Usage errors are found before the folder is checked: with a wrong --period and a missing folder,
// the status is 2, not 1. --name takes a plain file name, so it rejects an empty name, a slash, a
// backslash, "." and "..", yet "...month" passes. lic.log has no full date, so the logs keep the
// order given and the Summary names them in that order.
const SeveralCase cases[] = {
    {.name = "a log in two parts, in the order given, named after the newer",
     .args = {"lic.log.1", "lic.log", "out"},
     .out = listing("lic"),
     .err = "zkvlogreader-cli: no full date found in lic.log: the logs are analysed in the "
            "order given\n",
     .base = "lic",
     .names = "lic.log.1\r\nlic.log\r\n"},
    {.name = "--name with several logs",
     .args = {"--quiet", "--name", "october", "lic.log.1", "lic.log", "out"},
     .err = "zkvlogreader-cli: no full date found in lic.log: the logs are analysed in the "
            "order given\n",
     .base = "october",
     .names = "lic.log.1\r\nlic.log\r\n"},
    {.name = "--name= with one log",
     .args = {"--name=only", "server.log", "out"},
     .out = listing("only"),
     .base = "only",
     .names = "server.log\r\n"},
    {.name = "one log given twice is one log",
     .args = {"server.log", "./server.log", "out"},
     .out = listing("server"),
     .err = "zkvlogreader-cli: ./server.log is the same file as server.log: it was read once\n",
     .base = "server",
     .names = "server.log\r\n"},
    {.name = "the last argument is no folder",
     .args = {"lic.log.1", "lic.log", "server.log"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to open directory: server.log: Not a directory\n"},
    {.name = "the folder is missing",
     .args = {"lic.log.1", "lic.log", "out/month"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to open directory: out/month: No such file or directory\n"},
    {.name = "the folder is missing, and the options are wrong",
     .args = {"--period=year", "lic.log.1", "lic.log", "out/month"},
     .status = 2,
     .err =
         "zkvlogreader-cli: --period must be hour, day, week or month, not \"year\"\n" + tryHelp},
    {.name = "an empty --name",
     .args = {"--name=", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --name needs a name for the reports\n" + tryHelp},
    {.name = "--name without its value",
     .args = {"server.log", "out", "--name"},
     .status = 2,
     .err = "zkvlogreader-cli: --name needs a name for the reports\n" + tryHelp},
    {.name = "--name with a folder in it",
     .args = {"--name", "../up", "server.log", "out"},
     .status = 2,
     .err =
         "zkvlogreader-cli: --name must be a file name without \"/\", not \"../up\"\n" + tryHelp},
    {.name = "--name with a backslash",
     .args = {"--name=..\\up", "lic.log.1", "lic.log", "out"},
     .status = 2,
     .err =
         "zkvlogreader-cli: --name must be a file name without \"\\\", not \"..\\up\"\n" + tryHelp},
    {.name = "--name .",
     .args = {"--name", ".", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --name must be a file name, not \".\"\n" + tryHelp},
    {.name = "--name ..",
     .args = {"--name=..", "lic.log.1", "lic.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --name must be a file name, not \"..\"\n" + tryHelp},
    {.name = "--name may begin with dots",
     .args = {"--quiet", "--name", "...month", "server.log", "out"},
     .base = "...month",
     .names = "server.log\r\n"},
    {.name = "logs of two servers",
     .args = {"server.log", "other.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Logs of different servers: server.log is of cli-srv, other.log "
            "of zkv-other\n"},
    {.name = "a bad line names its log",
     .args = {"broken.log", "server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Missing data on line 3 of broken.log\n"},
};

TEST(CliSeveralLogs, ArgumentsNamesAndReports) {
    // The fixture report log cut after its checkout, the second part given the
    // header as a rotated log begins: it has no whole date of its own.
    const std::string wholeLog = readFile(casesDir / "report_log" / "server.log");
    // cutAt is the offset of the first "DENY", and the older part is everything before it.
    const std::size_t cutAt = wholeLog.find("DENY");
    const std::string olderPart = wholeLog.substr(0, cutAt);
    // The newer part is the log's first line, up to and including its newline, followed by
    // everything from DENY on, so none of the other lines before the cut are repeated in it.
    const std::string newerPart =
        wholeLog.substr(0, wholeLog.find('\n') + 1) + wholeLog.substr(cutAt);
    for (const SeveralCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir work;
        // Every case gets all five logs, so that any row can name any of them.
        writeFile(work.path() / "server.log", wholeLog);
        writeFile(work.path() / "lic.log.1", olderPart);
        writeFile(work.path() / "lic.log", newerPart);
        // other.log starts a server with a name other than server.log's cli-srv, which the case of
        // logs from two servers needs.
        writeFile(work.path() / "other.log",
                  "ZKV Report Log Format 3\nSTART zkv-other 10/06/2022 08:00:00\n");
        writeFile(work.path() / "broken.log",
                  "ZKV Report Log Format 3\nSTART cli-srv 10/06/2022 08:00:00\nDENY beta\n");
        fs::create_directory(work.path() / "out");

        const CliRun run = runCli(work.path(), c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // When no reports are expected, out must be left empty and the byte checks are skipped.
        if (c.base == nullptr) {
            EXPECT_TRUE(entryNames(work.path() / "out").empty());
            continue;
        }
        // Each CSV must match the whole log's fixture byte for byte. This shows that the parts
        // rejoin into the whole and that the base only changes the file name.
        for (const char* suffix :
             {"_UsageOverTime.csv", "_UsageDuration.csv", "_TotalDuration.csv"}) {
            EXPECT_EQ(readFile(work.path() / "out" / (c.base + std::string(suffix))),
                      readFile(casesDir / "report_log" / ("server" + std::string(suffix))))
                << suffix;
        }
        std::string expected = readFile(casesDir / "report_log" / "server_Summary.txt");
        // 12 is the length of "server.log\r\n", the fixture Summary's line naming its log. It is
        // replaced by the case's lines, which are two for the split log.
        expected.replace(expected.find("server.log\r\n"), 12, c.names);
        EXPECT_EQ(readFile(work.path() / "out" / (c.base + std::string("_Summary.txt"))), expected);
    }
}

// Logs of several days are put in time order whatever their order and names.
TEST(CliSeveralLogs, TimeOrderAndTheHelp) {
    const ScratchDir work;
    // b.log begins on 10/05/2022 and a.log, though given first, on 10/07/2022, so the tool must
    // read b before a and name the reports after a.
    writeFile(work.path() / "b.log", "ZKV Report Log Format 3\nSTART s 10/05/2022 08:00:00\n");
    writeFile(work.path() / "a.log", "ZKV Report Log Format 3\n10/07/2022 DATESTAMP\n");
    fs::create_directory(work.path() / "out");
    const CliRun run = runCli(work.path(), {"a.log", "b.log", "out"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, listing("a"));
    const std::string summary = readFile(work.path() / "out" / "a_Summary.txt");
    // The prefix runs to the first blank line and keeps the CR LF that ends the last log name; it
    // shows the older log named first.
    EXPECT_EQ(summary.substr(0, summary.find("\r\n\r\n") + 2),
              "Log Data Summary For:\r\nb.log\r\na.log\r\n");

    const CliRun help = runCli(work.path(), {"--help"});
    // The help still opens with the one-log usage line, and later names the several-logs form and
    // the --name and --reports options.
    EXPECT_EQ(help.out.substr(0, usageLine.size()), usageLine);
    EXPECT_NE(help.out.find("zkvlogreader-cli [options] LOGFILE... OUTDIR"), std::string::npos);
    EXPECT_NE(help.out.find("--name BASE"), std::string::npos);
    EXPECT_NE(help.out.find("--reports LIST"), std::string::npos);
    EXPECT_NE(help.out.find("named after the newest log"), std::string::npos);
}

} // namespace
} // namespace zkv::test
