// The command-line tool run as a process: arguments in; exit status, stdout,
// stderr and the report folder out. Each run gets a fresh working folder holding
// a copy of the fixture log as server.log, so every path it prints is relative.
#include "CliProcess.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const fs::path casesDir = ZKV_CLI_CASES_DIR;

const std::string usageLine = "usage: zkvlogreader-cli [--force] [--quiet] LOGFILE OUTDIR\n";
const std::string question = "Do you wish to overwrite the following files?\n\n";
const std::string notOverwritten = "Not overwritten: use --force to replace them.\n";
const std::vector<std::string> reportLogFiles = {"server_Summary.txt", "server_TotalDuration.csv",
                                                 "server_UsageDuration.csv",
                                                 "server_UsageOverTime.csv"};
const std::vector<std::string> isvLogFiles = {"server_Summary.txt", "server_UsageOverTime.csv"};
const std::string reportLogListing = "out/server_Summary.txt\nout/server_UsageOverTime.csv\n"
                                     "out/server_UsageDuration.csv\nout/server_TotalDuration.csv\n";
const std::string isvLogListing = "out/server_Summary.txt\nout/server_UsageOverTime.csv\n";

struct CliCase {
    const char* name;
    std::vector<std::string> args{};
    int status = 0;
    std::string out{};
    std::string err{};
    const char* log = "report_log";     // fixture folder whose server.log is copied in
    bool outFolder = true;              // whether the folder `out` exists before the run
    const char* old = nullptr;          // a file put in `out` before the run; kept unless written
    const char* full = nullptr;         // a name in `out` linked to /dev/full
    const char* typed = nullptr;        // typed at a terminal on stdin; else stdin is no terminal
    std::vector<std::string> written{}; // reports in `out` afterwards, as in the fixture folder
    bool outIsPrefix = false;
};

const CliCase cliCases[] = {
    {.name = "report log into an existing folder",
     .args = {"server.log", "out"},
     .out = reportLogListing,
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
     .err = "zkvlogreader-cli: Unable to open directory: out\n",
     .outFolder = false},
    {.name = "output folder is a file",
     .args = {"server.log", "server.log"},
     .status = 1,
     .err = "zkvlogreader-cli: Unable to open directory: server.log\n",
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
     .err = "zkvlogreader-cli: Unable to open file: absent.log\n"},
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
     .err = "zkvlogreader-cli: Unable to write file: out/server_UsageOverTime.csv\n",
     .full = "server_UsageOverTime.csv",
     .written = {"server_Summary.txt"}},
    {.name = "--help", .args = {"--help"}, .out = usageLine, .outIsPrefix = true},
    {.name = "--version", .args = {"--version"}, .out = "zkvlogreader-cli 1.1.0\n"},
    {.name = "no arguments", .args = {}, .status = 2, .err = usageLine},
    {.name = "one argument", .args = {"server.log"}, .status = 2, .err = usageLine},
    {.name = "three arguments",
     .args = {"server.log", "out", "more"},
     .status = 2,
     .err = usageLine},
    {.name = "unknown option",
     .args = {"--overwrite", "server.log", "out"},
     .status = 2,
     .err = "zkvlogreader-cli: unknown option --overwrite\n" + usageLine},
};

TEST(Cli, RunsAsAProcess) {
    const auto oldTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    const std::string oldBytes = "an old report\r\n";
    for (const CliCase& c : cliCases) {
        SCOPED_TRACE(c.name);
        const ScratchDir work;
        const fs::path out = work.path() / "out";
        fs::copy_file(casesDir / c.log / "server.log", work.path() / "server.log");
        std::vector<std::string> present = c.written;
        if (c.outFolder) {
            fs::create_directory(out);
        }
        const bool oldKept =
            c.old != nullptr && std::find(present.begin(), present.end(), c.old) == present.end();
        if (c.old != nullptr) {
            writeFile(out / c.old, oldBytes);
            fs::last_write_time(out / c.old, oldTime);
        }
        if (oldKept) {
            present.push_back(c.old);
        }
        if (c.full != nullptr) {
            fs::create_symlink("/dev/full", out / c.full);
            present.push_back(c.full);
        }

        const CliRun run = runCli(work.path(), c.args, c.typed);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(c.outIsPrefix ? run.out.substr(0, c.out.size()) : run.out, c.out);
        EXPECT_EQ(run.err, c.err);

        if (!c.outFolder) {
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        std::sort(present.begin(), present.end());
        EXPECT_EQ(entryNames(out), present);
        for (const std::string& name : c.written) {
            SCOPED_TRACE(name);
            EXPECT_EQ(readFile(out / name), readFile(casesDir / c.log / name));
        }
        if (oldKept) {
            EXPECT_EQ(readFile(out / c.old), oldBytes);
            EXPECT_EQ(fs::last_write_time(out / c.old), oldTime);
        }
    }
}

// Bytes like a PNG's: its signature and chunk heads around one line that holds
// "/", ":", "(" and ")", as an image's metadata may.
std::string pngLikeBytes() {
    using namespace std::string_view_literals;
    std::string bytes(
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff\x61"sv);
    bytes += "\0\0\0\x1ctEXtComment\0made 12/30 (08:00)\n\x5e\x1d\x93\x0b"sv;
    // Image data that holds none of the four on one line, so the comment decides.
    for (int i = 0; i < 512; ++i) {
        const char c = static_cast<char>(i * 37 % 251);
        bytes += c == '/' || c == ':' || c == '(' || c == ')' ? '.' : c;
    }
    return bytes + std::string("\0\0\0\0IEND\xae\x42\x60\x82"sv);
}

// A file that is no log but passes the format test gets empty reports and a
// warning; the exit status stays that of a written job.
TEST(Cli, WarnsWhenAFileHoldsNoLicenseEvent) {
    const std::string report = readFile(casesDir / "report_log" / "server_UsageDuration.csv");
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
        writeFile(work.path() / "server.log", row.bytes);
        const CliRun run = runCli(work.path(), {"server.log", "out"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, row.warned ? "zkvlogreader-cli: no license events found in server.log: "
                                        "is it a ZKV report log or ISV debug log?\n"
                                      : "");
        if (row.listing != nullptr) {
            EXPECT_EQ(run.out, row.listing);
        }
        const std::string summary = readFile(work.path() / "out" / "server_Summary.txt");
        if (row.warned) {
            EXPECT_NE(summary.find("Server Start(s): (0 Total)\r\n"), std::string::npos);
            EXPECT_NE(summary.find("Denials(s): (0 Total)\r\n"), std::string::npos);
        }
    }
}

} // namespace
} // namespace zkv::test
