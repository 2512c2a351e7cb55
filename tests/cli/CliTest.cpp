// The command-line tool run as a process: arguments in; exit status, stdout,
// stderr and the report folder out. Each run gets a fresh working folder holding
// a copy of the fixture log as server.log, so every path it prints is relative.
#include "CliProcess.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// The fixture root. Each folder holds a server.log and the reports expected from it, so a case's
// log and its expected bytes come from one place.
const fs::path casesDir = ZKV_CLI_CASES_DIR;

// The help's first line; the --help case compares only this much of stdout.
const std::string usageLine = "usage: zkvlogreader-cli [--force] [--quiet] LOGFILE OUTDIR\n";
// What follows the line of every usage error.
const std::string tryHelp = "Try 'zkvlogreader-cli --help'\n";
// Printed on stderr before the list of reports that already exist.
const std::string question = "Do you wish to overwrite the following files?\n\n";
// Ends the question when stdin is no terminal. The run then exits with status 3 and writes no
// report, while at a terminal a "[y/N] " prompt follows instead.
const std::string notOverwritten = "Not overwritten: use --force to replace them.\n";
// Names of the classic reports in sorted order, the order in which the folder listing is compared.
// This differs from the order in which the tool prints them.
const std::vector<std::string> reportLogFiles = {"server_Summary.txt", "server_TotalDuration.csv",
                                                 "server_UsageDuration.csv",
                                                 "server_UsageOverTime.csv"};
// An ISV log yields only the summary and the usage over time.
const std::vector<std::string> isvLogFiles = {"server_Summary.txt", "server_UsageOverTime.csv"};
// The stdout listing of a report log run, in the order the reports are written.
const std::string reportLogListing = "out/server_Summary.txt\nout/server_UsageOverTime.csv\n"
                                     "out/server_UsageDuration.csv\nout/server_TotalDuration.csv\n";
const std::string isvLogListing = "out/server_Summary.txt\nout/server_UsageOverTime.csv\n";

// One run of the tool and everything it should leave behind. The defaults describe a run of the
// report_log fixture into an existing out folder that ends with status 0 and prints nothing.
struct CliCase {
    const char* name;
    std::vector<std::string> args{};
    // Exit status: 0 when the job is done, 1 for an error at run time, 2 for a usage error, and 3
    // when existing reports are kept.
    int status = 0;
    std::string out{};
    std::string err{};
    const char* log = "report_log";     // fixture folder whose server.log is copied in
    bool outFolder = true;              // whether the folder `out` exists before the run
    const char* old = nullptr;          // a file put in `out` before the run; kept unless written
    const char* full = nullptr;         // a name in `out` linked to /dev/full
    const char* typed = nullptr;        // typed at a terminal on stdin; else stdin is no terminal
    std::vector<std::string> written{}; // reports in `out` afterwards, as in the fixture folder
    // When set, only the start of stdout is compared with out, because --help prints far more than
    // its usage line.
    bool outIsPrefix = false;
    // Reports in `out` afterwards whose bytes other tests check.
    std::vector<std::string> unchecked{};
};

// The three statistics reports in the order the tool lists them, which is after the classic ones.
const std::vector<std::string> statisticsFiles = {"server_UsageStatistics.csv",
                                                  "server_Concurrency.csv", "server_Denials.csv"};
// Appended to the classic listing when both groups are written, as in the --statistics cases.
const std::string statisticsListing =
    "out/server_UsageStatistics.csv\nout/server_Concurrency.csv\nout/server_Denials.csv\n";

// Joins two name lists. Since a is taken by value, neither argument changes; reportLogFiles +
// statisticsFiles gives seven names.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> reportLogStatistics = reportLogFiles + statisticsFiles;
// Each case completes the error prefixes below with the quoted value it gave, a newline and
// tryHelp.
const std::string periodError = "zkvlogreader-cli: --period must be hour, day, week or month, not ";
// 31536000 is 365 days of 86400 seconds. The cases accept 0 and 31536000 and refuse -1 and
// 31536001.
const std::string windowError =
    "zkvlogreader-cli: --denial-window must be a whole number of seconds from 0 to 31536000";
// Begins with a space, so it reads correctly both after "must be" and after "needs a value:".
const std::string dateForm = " a date mm/dd/yyyy or \"mm/dd/yyyy hh:mm:ss\"";
const std::string fromError = "zkvlogreader-cli: --from must be" + dateForm + ", not ";
const std::string toError = "zkvlogreader-cli: --to must be" + dateForm + ", not ";
// No value is quoted here; the case of --to before --from and the case of equal times both give
// only this line.
const std::string rangeOrderError = "zkvlogreader-cli: --to must end after --from begins\n";

// The cases cover the classic reports and their folder errors, the overwrite question, and several
// groups of options with their value errors: --statistics, --period and --denial-window, then
// --html and --reports, then --from and --to. A written name with a folder, such as
// report_log_by_hour/server_UsageStatistics.csv, is compared with that fixture folder's file.
// Unchecked names must exist, but their bytes are tested elsewhere. The bad_denial_date cases show
// that only the statistics read that date: with them the run stops with status 1, and without them
// it succeeds.
const CliCase cliCases[] = {
    {.name = "report log into an existing folder",
     .args = {"server.log", "out"},
     .out = reportLogListing,
     .written = reportLogFiles},
    {.name = "a rotated log's first rows take the year of its first date line",
     .args = {"server.log", "out"},
     .out = reportLogListing,
     .log = "rotated_log",
     .written = reportLogFiles},
    {.name = "isv log writes two reports",
     .args = {"server.log", "out"},
     .out = isvLogListing,
     .log = "isv_log",
     .written = isvLogFiles},
    {.name = "isv log neither asks about nor touches an old usage-duration file",
     .args = {"server.log", "out"},
     .out = isvLogListing,
     .log = "isv_log",
     .old = "server_UsageDuration.csv",
     .written = isvLogFiles},
    {.name = "missing output folder",
     .args = {"server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to open directory: out: No such file or directory\n",
     .outFolder = false},
    {.name = "output folder is a file",
     .args = {"server.log", "server.log"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to open directory: server.log: Not a directory\n",
     .outFolder = false},
    {.name = "empty output argument",
     .args = {"server.log", ""},
     .status = 1,
     .err = "zkvlogreader-cli: No directory selected\n",
     .outFolder = false},
    {.name = "empty input name",
     .args = {"", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: No file selected\n"},
    {.name = "missing input file",
     .args = {"absent.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to open file: absent.log: No such file or directory\n"},
    {.name = "no line decides the format",
     .args = {"server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Log file format is invalid.  Only ZKV report and ISV logs are "
            "supported.  Consult the README file for more information.\n",
     .log = "no_format"},
    {.name = "existing report kept without --force",
     .args = {"server.log", "out"},
     .status = 3,
     .err = question + "out/server_Summary.txt\n" + notOverwritten,
     .old = "server_Summary.txt"},
    {.name = "an old all-event-data file is asked about too",
     .args = {"server.log", "out"},
     .status = 3,
     .err = question + "out/server_AllEventData.txt\n" + notOverwritten,
     .old = "server_AllEventData.txt"},
    {.name = "at a terminal, yes overwrites",
     .args = {"server.log", "out"},
     .out = reportLogListing,
     .err = question + "out/server_Summary.txt\n[y/N] ",
     .old = "server_Summary.txt",
     .typed = "y\n",
     .written = reportLogFiles},
    {.name = "at a terminal, any other answer keeps the reports",
     .args = {"server.log", "out"},
     .status = 3,
     .err = question + "out/server_Summary.txt\n[y/N] ",
     .old = "server_Summary.txt",
     .typed = "no\n"},
    {.name = "--force overwrites",
     .args = {"--force", "server.log", "out"},
     .out = reportLogListing,
     .old = "server_Summary.txt",
     .written = reportLogFiles},
    {.name = "--quiet prints nothing",
     .args = {"--quiet", "server.log", "out"},
     .written = reportLogFiles},
    {.name = "--quiet and --force after the paths",
     .args = {"server.log", "out", "--quiet", "--force"},
     .old = "server_Summary.txt",
     .written = reportLogFiles},
    {.name = "report that cannot be written",
     .args = {"--force", "server.log", "out"},
     .status = 1,
     .err =
         "zkvlogreader-cli: Unable to write file: out/server_UsageOverTime.csv: No space left on "
         "device\n",
     .full = "server_UsageOverTime.csv",
     .written = {"server_Summary.txt"}},
    {.name = "--help", .args = {"--help"}, .out = usageLine, .outIsPrefix = true},
    {.name = "--version", .args = {"--version"}, .out = "zkvlogreader-cli 1.1.0\n"},
    {.name = "no arguments",
     .args = {},
     .status = 2,
     .err = "zkvlogreader-cli: missing LOGFILE and OUTDIR\n" + tryHelp},
    {.name = "one argument",
     .args = {"server.log"},
     .status = 2,
     .err = "zkvlogreader-cli: missing OUTDIR after server.log\n" + tryHelp},
    {.name = "three arguments: the last is the folder, and it is missing",
     .args = {"server.log", "out", "more"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to open directory: more: No such file or directory\n"},
    {.name = "unknown option",
     .args = {"--overwrite", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: unknown option --overwrite\n" + tryHelp},
    {.name = "--statistics writes three more reports, listed after the others",
     .args = {"--statistics", "server.log", "out"},
     .out = reportLogListing + statisticsListing,
     .written = reportLogStatistics},
    {.name = "isv log with --statistics",
     .args = {"server.log", "out", "--statistics"},
     .out = isvLogListing + statisticsListing,
     .log = "isv_log",
     .written = isvLogFiles + statisticsFiles},
    {.name = "--period implies --statistics",
     .args = {"--period", "hour", "--quiet", "server.log", "out"},
     .written =
         reportLogFiles + std::vector<std::string>{"server_Concurrency.csv", "server_Denials.csv",
                                                   "report_log_by_hour/"
                                                   "server_UsageStatistics.csv"}},
    {.name = "--period=day",
     .args = {"--period=day", "--quiet", "server.log", "out"},
     .written = reportLogStatistics},
    {.name = "--denial-window implies --statistics",
     .args = {"--denial-window", "0", "--quiet", "server.log", "out"},
     .written = reportLogStatistics},
    {.name = "--denial-window with leading zeros, and its largest value",
     .args = {"--denial-window=007", "--denial-window", "31536000", "--quiet", "server.log", "out"},
     .written = reportLogStatistics},
    {.name = "the statistics warn of time running backwards after writing",
     .args = {"--statistics", "--quiet", "server.log", "out"},
     .err = "zkvlogreader-cli: line 6: the time runs backwards by more than an hour; the usage "
            "statistics count such events at the time before them\n",
     .log = "../statistics/day_time_backwards",
     .written = statisticsFiles,
     .unchecked = reportLogFiles},
    {.name = "a date the statistics cannot read writes nothing",
     .args = {"--statistics", "server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Month number is out of range 1..12\n",
     .log = "bad_denial_date"},
    {.name = "without --statistics that date is not read",
     .args = {"--quiet", "server.log", "out"},
     .log = "bad_denial_date",
     .unchecked = reportLogFiles},
    {.name = "--period without a value",
     .args = {"server.log", "out", "--period"},
     .status = 2,
     .err = "zkvlogreader-cli: --period needs a value: hour, day, week or month\n" + tryHelp},
    {.name = "--period names are lowercase",
     .args = {"--period", "Hour", "server.log", "out"},
     .status = 2,
     .err = periodError + "\"Hour\"\n" + tryHelp},
    {.name = "--period= with an empty value",
     .args = {"--period=", "server.log", "out"},
     .status = 2,
     .err = periodError + "\"\"\n" + tryHelp},
    {.name = "--denial-window without a value",
     .args = {"server.log", "out", "--denial-window"},
     .status = 2,
     .err = windowError + "\n" + tryHelp},
    {.name = "--denial-window below 0",
     .args = {"--denial-window", "-1", "server.log", "out"},
     .status = 2,
     .err = windowError + ", not \"-1\"\n" + tryHelp},
    {.name = "--denial-window above a year",
     .args = {"--denial-window=31536001", "server.log", "out"},
     .status = 2,
     .err = windowError + ", not \"31536001\"\n" + tryHelp},
    {.name = "--denial-window of many digits",
     .args = {"--denial-window=99999999999999999999", "server.log", "out"},
     .status = 2,
     .err = windowError + ", not \"99999999999999999999\"\n" + tryHelp},
    {.name = "--denial-window not a whole number",
     .args = {"--denial-window", "1.5", "server.log", "out"},
     .status = 2,
     .err = windowError + ", not \"1.5\"\n" + tryHelp},
    {.name = "--denial-window empty",
     .args = {"--denial-window=", "server.log", "out"},
     .status = 2,
     .err = windowError + ", not \"\"\n" + tryHelp},
    {.name = "--html writes the page after the statistics reports",
     .args = {"--html", "server.log", "out"},
     .out = reportLogListing + statisticsListing + "out/server_Report.html\n",
     .written = reportLogStatistics,
     .unchecked = {"server_Report.html"}},
    {.name = "isv log with --html and a period",
     .args = {"--html", "--period", "hour", "--quiet", "server.log", "out"},
     .log = "isv_log",
     .written = isvLogFiles,
     .unchecked = {"server_Concurrency.csv", "server_Denials.csv", "server_UsageStatistics.csv",
                   "server_Report.html"}},
    {.name = "an existing page is asked about",
     .args = {"--html", "server.log", "out"},
     .status = 3,
     .err = question + "out/server_Report.html\n" + notOverwritten,
     .old = "server_Report.html"},
    {.name = "without --html an old page is neither asked about nor touched",
     .args = {"--statistics", "server.log", "out"},
     .out = reportLogListing + statisticsListing,
     .old = "server_Report.html",
     .written = reportLogStatistics},
    {.name = "a page that cannot be written",
     .args = {"--html", "--force", "server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to write file: out/server_Report.html: No space left on "
            "device\n",
     .full = "server_Report.html",
     .written = reportLogStatistics},
    // --reports: only the groups listed are written, and asked about.
    {.name = "--reports statistics writes them alone, without --statistics",
     .args = {"--reports", "statistics", "server.log", "out"},
     .out = statisticsListing,
     .written = statisticsFiles},
    {.name = "--html with --reports html writes the page alone",
     .args = {"--html", "--reports", "html", "server.log", "out"},
     .out = "out/server_Report.html\n",
     .unchecked = {"server_Report.html"}},
    {.name = "--reports=html alone writes the page too",
     .args = {"--reports=html", "--quiet", "server.log", "out"},
     .unchecked = {"server_Report.html"}},
    {.name = "--reports in any order writes in the usual one",
     .args = {"--reports=html,classic", "server.log", "out"},
     .out = reportLogListing + "out/server_Report.html\n",
     .written = reportLogFiles,
     .unchecked = {"server_Report.html"}},
    {.name = "--reports classic wins over --html: no page, no question about an old one",
     .args = {"--html", "--reports=classic", "server.log", "out"},
     .out = reportLogListing,
     .old = "server_Report.html",
     .written = reportLogFiles},
    {.name = "--reports classic computes no statistics: their unreadable date passes",
     .args = {"--statistics", "--reports", "classic", "--quiet", "server.log", "out"},
     .log = "bad_denial_date",
     .unchecked = reportLogFiles},
    {.name = "--reports statistics still reads every date",
     .args = {"--reports", "statistics", "server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: Month number is out of range 1..12\n",
     .log = "bad_denial_date"},
    {.name = "an old summary is neither asked about nor touched without classic",
     .args = {"--reports", "statistics", "--quiet", "server.log", "out"},
     .old = "server_Summary.txt",
     .written = statisticsFiles},
    {.name = "nor an old all-event-data file",
     .args = {"--reports", "statistics,html", "--quiet", "server.log", "out"},
     .old = "server_AllEventData.txt",
     .written = statisticsFiles,
     .unchecked = {"server_Report.html"}},
    {.name = "an old statistics report is asked about when they are chosen",
     .args = {"--reports", "classic,statistics", "server.log", "out"},
     .status = 3,
     .err = question + "out/server_Denials.csv\n" + notOverwritten,
     .old = "server_Denials.csv"},
    {.name = "an old page is asked about with --reports html",
     .args = {"--reports=html", "server.log", "out"},
     .status = 3,
     .err = question + "out/server_Report.html\n" + notOverwritten,
     .old = "server_Report.html"},
    {.name = "isv log with --reports classic,statistics",
     .args = {"--reports", "classic,statistics", "server.log", "out"},
     .out = isvLogListing + statisticsListing,
     .log = "isv_log",
     .written = isvLogFiles + statisticsFiles},
    {.name = "--reports without a value",
     .args = {"server.log", "out", "--reports"},
     .status = 2,
     .err = "zkvlogreader-cli: --reports needs a value: classic, statistics or html, "
            "comma-separated\n" +
            tryHelp},
    {.name = "--reports= with an empty value",
     .args = {"--reports=", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --reports needs a value: classic, statistics or html, "
            "comma-separated\n" +
            tryHelp},
    {.name = "--reports with an unknown kind",
     .args = {"--reports", "classic,pdf", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --reports must name classic, statistics or html, not \"pdf\"\n" +
            tryHelp},
    {.name = "--reports kinds are lowercase",
     .args = {"--reports=Classic", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --reports must name classic, statistics or html, not \"Classic\"\n" +
            tryHelp},
    {.name = "--reports with an empty item",
     .args = {"--reports=classic,", "server.log", "out"},
     .status = 2,
     .err =
         "zkvlogreader-cli: --reports must name classic, statistics or html, not \"\"\n" + tryHelp},
    {.name = "--reports with a blank after the comma",
     .args = {"--reports", "classic, html", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --reports must name classic, statistics or html, not \" html\"\n" +
            tryHelp},
    {.name = "--from and --to imply --statistics and limit them, the other reports unchanged",
     .args = {"--from", "05/07/2024 12:00:00", "--to=05/08/2024", "--quiet", "server.log", "out"},
     .log = "../statistics/range_cuts_downtime",
     .written = statisticsFiles,
     .unchecked = reportLogFiles},
    {.name = "a range without observed time writes nothing",
     .args = {"--from=05/07/2024", "--to", "05/07/2024", "--html", "server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: No observed time between 05/07/2024 00:00:00 and 05/08/2024 "
            "00:00:00; the log covers 05/06/2024 08:00:00 \u2013 05/08/2024 08:00:00\n",
     .log = "../statistics/range_without_observed_time"},
    {.name = "--from alone after the log",
     .args = {"--from", "1/1/2100", "server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: No observed time from 01/01/2100 00:00:00 on; the log covers "
            "10/05/2022 08:00:00 \u2013 10/05/2022 10:00:00\n"},
    {.name = "--to alone before the log",
     .args = {"--to", "01/01/2000 00:00:01", "server.log", "out"},
     .status = 1,
     .err = "zkvlogreader-cli: No observed time before 01/01/2000 00:00:01; the log covers "
            "10/05/2022 08:00:00 \u2013 10/05/2022 10:00:00\n"},
    {.name = "--from without a value",
     .args = {"server.log", "out", "--from"},
     .status = 2,
     .err = "zkvlogreader-cli: --from needs a value:" + dateForm + "\n" + tryHelp},
    {.name = "--from in words",
     .args = {"--from", "yesterday", "server.log", "out"},
     .status = 2,
     .err = fromError + "\"yesterday\"\n" + tryHelp},
    {.name = "--from with month 13",
     .args = {"--from=13/01/2024", "server.log", "out"},
     .status = 2,
     .err = fromError + "\"13/01/2024\"\n" + tryHelp},
    {.name = "--from with a two-digit year",
     .args = {"--from=05/06/24", "server.log", "out"},
     .status = 2,
     .err = fromError + "\"05/06/24\"\n" + tryHelp},
    {.name = "--from with hour 24",
     .args = {"--from", "05/06/2024 24:00:00", "server.log", "out"},
     .status = 2,
     .err = fromError + "\"05/06/2024 24:00:00\"\n" + tryHelp},
    {.name = "--from without seconds",
     .args = {"--from", "05/06/2024 10:30", "server.log", "out"},
     .status = 2,
     .err = fromError + "\"05/06/2024 10:30\"\n" + tryHelp},
    {.name = "--to on a day the month lacks",
     .args = {"--to", "02/30/2024", "server.log", "out"},
     .status = 2,
     .err = toError + "\"02/30/2024\"\n" + tryHelp},
    {.name = "--to on the calendar's last day would end past it",
     .args = {"--to", "12/31/9999", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: --to \"12/31/9999\" would end past the last year, 9999: give a "
            "time of that day, as \"12/31/9999 23:59:59\"\n" +
            tryHelp},
    {.name = "--to at the calendar's last second is taken",
     .args = {"--to=12/31/9999 23:59:59", "--quiet", "server.log", "out"},
     .log = "../statistics/range_cuts_downtime",
     .unchecked = reportLogStatistics},
    {.name = "--to empty",
     .args = {"--to=", "server.log", "out"},
     .status = 2,
     .err = toError + "\"\"\n" + tryHelp},
    {.name = "--to before --from",
     .args = {"--to", "05/06/2024", "--from", "05/07/2024", "server.log", "out"},
     .status = 2,
     .err = rangeOrderError + tryHelp},
    {.name = "--to at the instant --from begins",
     .args = {"--from", "05/07/2024 08:00:00", "--to", "05/07/2024 08:00:00", "server.log", "out"},
     .status = 2,
     .err = rangeOrderError + tryHelp},
};

TEST(Cli, RunsAsAProcess) {
    // The old file gets a time 400 days in the past, so a rewrite shows even if it left the same
    // bytes.
    const auto oldTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    const std::string oldBytes = "an old report\r\n";
    for (const CliCase& c : cliCases) {
        SCOPED_TRACE(c.name);
        const ScratchDir work;
        const fs::path out = work.path() / "out";
        // copy_file fails if the target exists, but each case gets a new scratch folder, so the
        // target never exists yet.
        fs::copy_file(casesDir / c.log / "server.log", work.path() / "server.log");
        // present collects every name out should hold afterwards: the unchecked names, the written
        // names without their fixture folder, then the kept old file and the /dev/full link.
        std::vector<std::string> present = c.unchecked;
        for (const std::string& name : c.written) {
            present.push_back(fs::path(name).filename().string());
        }
        if (c.outFolder) {
            // The folder must exist before the old file and the link are put in it below.
            fs::create_directory(out);
        }
        // The old file counts as kept only when no expected report has its name. In the --force
        // overwrites case, the old Summary is among the written reports, so its bytes are compared
        // with the fixture instead.
        const bool oldKept =
            c.old != nullptr && std::find(present.begin(), present.end(), c.old) == present.end();
        if (c.old != nullptr) {
            writeFile(out / c.old, oldBytes);
            fs::last_write_time(out / c.old, oldTime);
        }
        // Added only after oldKept is computed, so the old name is never listed twice.
        if (oldKept) {
            present.push_back(c.old);
        }
        if (c.full != nullptr) {
            // Writing through this link fails with "No space left on device". The link stays in
            // out, so it is expected among the names.
            fs::create_symlink("/dev/full", out / c.full);
            present.push_back(c.full);
        }

        // A null typed leaves stdin off a terminal, so no one can answer the overwrite question
        // and the tool keeps the reports.
        const CliRun run = runCli(work.path(), c.args, c.typed);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(c.outIsPrefix ? run.out.substr(0, c.out.size()) : run.out, c.out);
        EXPECT_EQ(run.err, c.err);

        // Without an out folder the run must fail before creating one, so only the folder's
        // absence is checked.
        if (!c.outFolder) {
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        // Sorted so that the comparison does not depend on the order in which names were added
        // above.
        std::sort(present.begin(), present.end());
        EXPECT_EQ(entryNames(out), present);
        // A name with a folder is expected as that fixture folder holds it.
        for (const std::string& name : c.written) {
            SCOPED_TRACE(name);
            const fs::path expected =
                name.find('/') != std::string::npos ? casesDir / name : casesDir / c.log / name;
            // A written report is read back by its file name alone, since the listing check above
            // allows only plain names in out.
            EXPECT_EQ(readFile(out / fs::path(name).filename()), readFile(expected));
        }
        if (oldKept) {
            // A kept file must have both its old bytes and its old time.
            EXPECT_EQ(readFile(out / c.old), oldBytes);
            EXPECT_EQ(fs::last_write_time(out / c.old), oldTime);
        }
    }
}

// An error about a file or a folder ends with the system's reason, as the
// window shows it beneath the text; the other errors have none to give.
TEST(Cli, AnErrorNamesTheSystemsReason) {
    // Each row fails with status 1, prints nothing on stdout and writes one line on stderr.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {"a report the disk has no room for",
         {"--force", "server.log", "out"},
         "Unable to write file: out/server_Summary.txt: No space left on device"},
        {"a log that is a folder", {"out", "out"}, "Unable to open file: out: Is a directory"},
        {"a missing output folder",
         {"server.log", "missing"},
         "Unable to open directory: missing: No such file or directory"},
        {"no output folder named", {"server.log", ""}, "No directory selected"},
        {"a file that is no log",
         {"--force", "notes.txt", "out"},
         "Log file format is invalid.  Only ZKV report and ISV logs are supported.  Consult the "
         "README file for more information."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        // All rows share one setup: the fixture log, an out folder whose server_Summary.txt links
        // to /dev/full, and notes.txt. Each row uses only what it needs.
        fs::copy_file(casesDir / "report_log" / "server.log", work.path() / "server.log");
        fs::create_directory(work.path() / "out");
        // The link makes out/server_Summary.txt exist, so the row that must reach writing passes
        // --force to get past the overwrite question.
        fs::create_symlink("/dev/full", work.path() / "out" / "server_Summary.txt");
        // notes.txt holds a line that the format test refuses, which gives the format error rather
        // than the warning of the next test.
        writeFile(work.path() / "notes.txt", "no log\n");
        const CliRun run = runCli(work.path(), row.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Every message begins with the program's name and ends with one newline.
        EXPECT_EQ(run.err, "zkvlogreader-cli: " + row.err + "\n");
    }
}

// Bytes like a PNG's: its signature and chunk heads around one line that holds
// "/", ":", "(" and ")", as an image's metadata may.
std::string pngLikeBytes() {
    using namespace std::string_view_literals;
    // The sv literals keep the embedded NUL bytes; a plain const char* would end the string at the
    // first "\0".
    std::string bytes(
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff\x61"sv);
    bytes += "\0\0\0\x1ctEXtComment\0made 12/30 (08:00)\n\x5e\x1d\x93\x0b"sv;
    // Image data that holds none of the four on one line, so the comment decides.
    for (int i = 0; i < 512; ++i) {
        // i * 37 % 251 spreads the 512 bytes over the values 0 to 250, and any byte that is "/",
        // ":", "(" or ")" becomes "." instead.
        const char c = static_cast<char>(i * 37 % 251);
        bytes += c == '/' || c == ':' || c == '(' || c == ')' ? '.' : c;
    }
    // The trailer is also built from an sv literal so that its NUL bytes are kept.
    return bytes + std::string("\0\0\0\0IEND\xae\x42\x60\x82"sv);
}

// A file that is no log but passes the format test gets empty reports and a
// warning; the exit status stays that of a written job.
TEST(Cli, WarnsWhenAFileHoldsNoLicenseEvent) {
    // One of the tool's own CSV reports, read from the fixture, is fed back in as a log.
    const std::string report = readFile(casesDir / "report_log" / "server_UsageDuration.csv");
    // listing is the expected stdout, or null to leave stdout unchecked. Warned rows must show the
    // warning and a summary of zero events. The first row uses the file at ZKV_CLI_PATH as the
    // bytes of a program.
    const struct {
        const char* name;
        std::string bytes;
        const char* listing;
        bool warned;
    } rows[] = {
        {"a program", readFile(ZKV_CLI_PATH), nullptr, true},
        {"bytes like a PNG's", pngLikeBytes(), nullptr, true},
        {"one of our own reports", report, nullptr, true},
        {"the example report log", readFile(fs::path(ZKV_EXAMPLES_DIR) / "report.log"),
         reportLogListing.c_str(), false},
        {"the example ISV log", readFile(fs::path(ZKV_EXAMPLES_DIR) / "isv.log"),
         isvLogListing.c_str(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        fs::create_directory(work.path() / "out");
        // Each row writes its bytes as server.log in a fresh folder, so no report exists yet and
        // no --force is needed.
        writeFile(work.path() / "server.log", row.bytes);
        const CliRun run = runCli(work.path(), {"server.log", "out"});
        EXPECT_EQ(run.status, 0);
        // The warning names the log as it was given on the command line.
        EXPECT_EQ(run.err, row.warned ? "zkvlogreader-cli: no license events found in server.log: "
                                        "is it a ZKV report log or ISV debug log?\n"
                                      : "");
        // The two examples must print the usual listing; the other rows' stdout is not compared.
        if (row.listing != nullptr) {
            EXPECT_EQ(run.out, row.listing);
        }
        // The summary is written even for a file that holds no events.
        const std::string summary = readFile(work.path() / "out" / "server_Summary.txt");
        if (row.warned) {
            // Zero totals for server starts and denials show that nothing in the bytes was taken
            // for an event.
            EXPECT_NE(summary.find("Server Start(s): (0 Total)\r\n"), std::string::npos);
            EXPECT_NE(summary.find("Denials(s): (0 Total)\r\n"), std::string::npos);
        }
    }
}

} // namespace
} // namespace zkv::test
