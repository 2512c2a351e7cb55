// The command-line tool run as a process: arguments in; exit status, stdout,
// stderr and the report folder out. Each run gets a fresh working folder holding
// a copy of the fixture log as server.log, so every path it prints is relative.
#include "TestFiles.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

extern char** environ;

namespace zkv::test {
namespace {

const fs::path casesDir = ZKV_CLI_CASES_DIR;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool in `workDir` with stdin from /dev/null, which is not a terminal.
CliRun runCli(const fs::path& workDir, const std::vector<std::string>& args) {
    const ScratchDir streams;
    const std::string outPath = streams / "stdout";
    const std::string errPath = streams / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);

    std::string program = ZKV_CLI_PATH;
    std::vector<std::string> words = args;
    std::vector<char*> argv{program.data()};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    CliRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << program;
    int wait = 0;
    if (spawned == 0 && ::waitpid(pid, &wait, 0) == pid && WIFEXITED(wait)) {
        run.status = WEXITSTATUS(wait);
    }
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

const std::string usageLine = "usage: zkvlogreader-cli [--force] [--quiet] LOGFILE OUTDIR\n";
const std::string overwriteQuestion = "Do you wish to overwrite the following files?\n\n";
const std::string oldSummary = "an old summary\r\n";
const std::vector<std::string> reportLogFiles = {"server_Summary.txt", "server_TotalDuration.csv",
                                                 "server_UsageDuration.csv",
                                                 "server_UsageOverTime.csv"};
const std::vector<std::string> isvLogFiles = {"server_Summary.txt", "server_UsageOverTime.csv"};
const std::string reportLogListing = "out/server_Summary.txt\nout/server_UsageOverTime.csv\n"
                                     "out/server_UsageDuration.csv\nout/server_TotalDuration.csv\n";

// What stands in the output folder `out` before the run.
enum class Before { NoFolder, EmptyFolder, OldSummary, FullUsageOverTime };

struct CliCase {
    const char* name;
    const char* log; // fixture folder whose server.log is copied, or nullptr
    Before before;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // Reports expected in `out` afterwards, compared with the fixture folder's files.
    std::vector<std::string> written;
    bool outIsPrefix = false;
};

const CliCase cliCases[] = {
    {"report log into an existing folder",
     "report_log",
     Before::EmptyFolder,
     {"server.log", "out"},
     0,
     reportLogListing,
     "",
     reportLogFiles},
    {"isv log writes two reports",
     "isv_log",
     Before::EmptyFolder,
     {"server.log", "out"},
     0,
     "out/server_Summary.txt\nout/server_UsageOverTime.csv\n",
     "",
     isvLogFiles},
    {"missing output folder",
     "report_log",
     Before::NoFolder,
     {"server.log", "out"},
     1,
     "",
     "zkvlogreader-cli: Unable to open directory: out\n",
     {}},
    {"output folder is a file",
     "report_log",
     Before::NoFolder,
     {"server.log", "server.log"},
     1,
     "",
     "zkvlogreader-cli: Unable to open directory: server.log\n",
     {}},
    {"empty output argument",
     "report_log",
     Before::NoFolder,
     {"server.log", ""},
     1,
     "",
     "zkvlogreader-cli: No directory selected\n",
     {}},
    {"empty input name",
     "report_log",
     Before::EmptyFolder,
     {"", "out"},
     1,
     "",
     "zkvlogreader-cli: No file selected\n",
     {}},
    {"missing input file",
     "report_log",
     Before::EmptyFolder,
     {"absent.log", "out"},
     1,
     "",
     "zkvlogreader-cli: Unable to open file: absent.log\n",
     {}},
    {"no line decides the format",
     "no_format",
     Before::EmptyFolder,
     {"server.log", "out"},
     1,
     "",
     "zkvlogreader-cli: Log file format is invalid.  Only ZKV report and ISV logs are "
     "supported.  Consult the README file for more information.\n",
     {}},
    {"existing report kept without --force",
     "report_log",
     Before::OldSummary,
     {"server.log", "out"},
     3,
     "",
     overwriteQuestion + "out/server_Summary.txt\nNot overwritten: use --force to replace them.\n",
     {}},
    {"--force overwrites",
     "report_log",
     Before::OldSummary,
     {"--force", "server.log", "out"},
     0,
     reportLogListing,
     "",
     reportLogFiles},
    {"--quiet prints nothing",
     "report_log",
     Before::EmptyFolder,
     {"--quiet", "server.log", "out"},
     0,
     "",
     "",
     reportLogFiles},
    {"--quiet with --force",
     "report_log",
     Before::OldSummary,
     {"server.log", "out", "--quiet", "--force"},
     0,
     "",
     "",
     reportLogFiles},
    {"report that cannot be written",
     "report_log",
     Before::FullUsageOverTime,
     {"--force", "server.log", "out"},
     1,
     "",
     "zkvlogreader-cli: Unable to write file: out/server_UsageOverTime.csv\n",
     {"server_Summary.txt"}},
    {"--help", nullptr, Before::NoFolder, {"--help"}, 0, usageLine, "", {}, true},
    {"--version", nullptr, Before::NoFolder, {"--version"}, 0, "zkvlogreader-cli 1.1.0\n", "", {}},
    {"no arguments", nullptr, Before::NoFolder, {}, 2, "", usageLine, {}},
    {"one argument", "report_log", Before::EmptyFolder, {"server.log"}, 2, "", usageLine, {}},
    {"three arguments",
     "report_log",
     Before::EmptyFolder,
     {"server.log", "out", "more"},
     2,
     "",
     usageLine,
     {}},
    {"unknown option",
     "report_log",
     Before::EmptyFolder,
     {"--overwrite", "server.log", "out"},
     2,
     "",
     "zkvlogreader-cli: unknown option --overwrite\n" + usageLine,
     {}},
};

TEST(Cli, RunsAsAProcess) {
    const auto oldTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const CliCase& c : cliCases) {
        SCOPED_TRACE(c.name);
        const ScratchDir work;
        const fs::path out = work.path() / "out";
        if (c.log != nullptr) {
            fs::copy_file(casesDir / c.log / "server.log", work.path() / "server.log");
        }
        if (c.before != Before::NoFolder) {
            fs::create_directory(out);
        }
        if (c.before == Before::OldSummary) {
            writeFile(out / "server_Summary.txt", oldSummary);
            fs::last_write_time(out / "server_Summary.txt", oldTime);
        }
        if (c.before == Before::FullUsageOverTime) {
            fs::create_symlink("/dev/full", out / "server_UsageOverTime.csv");
        }

        const CliRun run = runCli(work.path(), c.args);
        EXPECT_EQ(run.status, c.status);
        if (c.outIsPrefix) {
            EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        } else {
            EXPECT_EQ(run.out, c.out);
        }
        EXPECT_EQ(run.err, c.err);

        if (c.before == Before::NoFolder) {
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        std::vector<std::string> present = c.written;
        if (c.before == Before::OldSummary && c.written.empty()) {
            present.push_back("server_Summary.txt");
            EXPECT_EQ(readFile(out / "server_Summary.txt"), oldSummary);
            EXPECT_EQ(fs::last_write_time(out / "server_Summary.txt"), oldTime);
        }
        if (c.before == Before::FullUsageOverTime) {
            present.push_back("server_UsageOverTime.csv");
        }
        std::sort(present.begin(), present.end());
        EXPECT_EQ(entryNames(out), present);
        for (const std::string& name : c.written) {
            SCOPED_TRACE(name);
            EXPECT_EQ(readFile(out / name), readFile(casesDir / c.log / name));
        }
    }
}

} // namespace
} // namespace zkv::test
