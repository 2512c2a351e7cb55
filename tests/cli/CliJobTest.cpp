// The command-line tool on a generated log large enough to take a while: its
// progress line, shown only at a terminal, and Ctrl+C (SIGINT) at each stage,
// which ends the run with status 130 and no part of a report left behind. The
// terminal is a pseudo-terminal on the tool's stderr.
#include "CliProcess.h"
#include "LogGenerator.h"

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const std::vector<std::string> reports = {"server_Summary.txt", "server_UsageOverTime.csv",
                                          "server_UsageDuration.csv", "server_TotalDuration.csv"};
const std::string listing = "out/server_Summary.txt\nout/server_UsageOverTime.csv\n"
                            "out/server_UsageDuration.csv\nout/server_TotalDuration.csv\n";
const std::string oldBytes = "an old report\r\n";
const std::string cancelled = "zkvlogreader-cli: Cancelled\n";
const std::string clearLine = "\r\033[K";

const std::string& generatedLog() {
    static const std::string log = bench::generateLog(
        {.format = bench::GeneratedFormat::ReportLog, .targetBytes = 10000000, .seed = 5});
    return log;
}

// A working folder with the generated log and `out`, holding old reports if asked.
struct Workplace {
    explicit Workplace(bool oldReports) {
        writeFile(work.path() / "server.log", generatedLog());
        fs::create_directory(out);
        for (const std::string& name : reports) {
            if (oldReports) {
                writeFile(out / name, oldBytes);
            }
        }
    }
    ScratchDir work;
    fs::path out = work.path() / "out";
};

// The reports of a run that was not interrupted, by name.
const std::map<std::string, std::string>& completeReports() {
    static const std::map<std::string, std::string> made = [] {
        const Workplace place(false);
        EXPECT_EQ(runCli(place.work.path(), {"--quiet", "server.log", "out"}).status, 0);
        std::map<std::string, std::string> files;
        for (const std::string& name : reports) {
            files[name] = readFile(place.out / name);
        }
        return files;
    }();
    return made;
}

TEST(CliJob, ProgressShowsOnlyAtATerminal) {
    const struct {
        const char* name;
        bool terminal;
        std::vector<std::string> args;
        std::string out;
        bool progress;
    } rows[] = {
        {"at a terminal", true, {"server.log", "out"}, listing, true},
        {"at a terminal with --quiet", true, {"--quiet", "server.log", "out"}, "", false},
        {"stderr is a file", false, {"server.log", "out"}, listing, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Workplace place(false);
        CliProcess cli(place.work.path(), row.args, {.errTerminal = row.terminal});
        const CliRun run = cli.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, row.out);
        for (const std::string& name : reports) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(readFile(place.out / name) == completeReports().at(name));
        }
        if (!row.progress) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // One line, redrawn in place for each stage and the report being
        // written, and cleared before the list of reports is printed.
        for (const char* shown :
             {"\rAnalysing [", "\rWriting server_UsageOverTime.csv [", "%\033[K"}) {
            EXPECT_NE(run.err.find(shown), std::string::npos) << shown;
        }
        EXPECT_EQ(run.err.find('\n'), std::string::npos);
        EXPECT_TRUE(run.err.ends_with(clearLine));
    }
}

// A report named after a log whose name holds a control sequence is shown on
// the progress line with the sequence as escapes: it cannot clear the terminal.
TEST(CliJob, TheProgressLineShowsControlBytesAsEscapes) {
    const ScratchDir work;
    writeFile(work.path() / "s\x1b[2J.log", generatedLog());
    fs::create_directory(work.path() / "out");
    CliProcess cli(work.path(), {"s\x1b[2J.log", "out"}, {.errTerminal = true});
    const CliRun run = cli.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("\rWriting s\\x1b[2J_UsageOverTime.csv ["), std::string::npos);
    EXPECT_EQ(run.err.find("\x1b[2J"), std::string::npos);
}

// Each report is the old one or a complete new one, and the new ones are the
// first in writing order; no other file is in `out` but `others`.
void expectNoPartialReport(const fs::path& out, std::size_t& completed,
                           const std::vector<std::string>& others = {}) {
    std::vector<std::string> names = reports;
    names.insert(names.end(), others.begin(), others.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entryNames(out), names);
    completed = 0;
    for (const std::string& name : reports) {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(out / name);
        if (bytes == completeReports().at(name)) {
            EXPECT_EQ(completed, std::size_t(&name - reports.data())) << "written out of order";
            ++completed;
        } else {
            EXPECT_TRUE(bytes == oldBytes) << "neither old nor complete";
        }
    }
}

TEST(CliJob, CtrlCEndsTheRunWithNoPartialReport) {
    const struct {
        const char* name;
        const char* waitFor;  // on the terminal, before the signal
        std::size_t leastOld; // reports that must still be the old ones
    } rows[] = {
        {"while analysing", "\rAnalysing [", 4},
        {"while writing usage over time", "\rWriting server_UsageOverTime.csv [", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Workplace place(true);
        CliProcess cli(place.work.path(), {"--force", "server.log", "out"}, {.errTerminal = true});
        ASSERT_TRUE(cli.waitForErr(row.waitFor));
        cli.signal(SIGINT);
        const CliRun run = cli.finish();
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.ends_with(clearLine + cancelled)) << run.err;
        std::size_t completed = 0;
        expectNoPartialReport(place.out, completed);
        EXPECT_LE(completed, reports.size() - row.leastOld);
    }
}

// SIGTERM (a shutdown) and SIGHUP (a closed terminal) stop the job as Ctrl+C
// does, so that it can take back what it was writing; the status tells which.
TEST(CliJob, SigtermAndSighupEndTheRunAsCtrlCDoes) {
    const struct {
        const char* name;
        int signal;
        const char* waitFor;
        std::size_t leastOld;
        int status;
    } rows[] = {
        {"SIGTERM while writing", SIGTERM, "\rWriting server_UsageOverTime.csv [", 3, 143},
        {"SIGHUP while analysing", SIGHUP, "\rAnalysing [", 4, 129},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Workplace place(true);
        CliProcess cli(place.work.path(), {"--force", "server.log", "out"}, {.errTerminal = true});
        ASSERT_TRUE(cli.waitForErr(row.waitFor));
        cli.signal(row.signal);
        const CliRun run = cli.finish();
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.ends_with(clearLine + cancelled)) << run.err;
        std::size_t completed = 0;
        expectNoPartialReport(place.out, completed);
        EXPECT_LE(completed, reports.size() - row.leastOld);
    }
}

// A log handed over through a FIFO is waited for until its writer comes;
// Ctrl+C ends that wait as it ends any other stage.
TEST(CliJob, CtrlCWhileTheLogWaitsForItsWriter) {
    const ScratchDir work;
    ASSERT_EQ(::mkfifo((work.path() / "server.log").c_str(), 0600), 0);
    fs::create_directory(work.path() / "out");
    CliProcess cli(work.path(), {"server.log", "out"}, {.errTerminal = true});
    ASSERT_TRUE(cli.waitForErr("\rReading ["));
    cli.signal(SIGINT);
    const CliRun run = cli.finish();
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.ends_with(clearLine + cancelled)) << run.err;
    EXPECT_TRUE(fs::is_empty(work.path() / "out"));
}

// Killed while it writes, the tool can clean nothing up: the report it was
// writing had no name yet, so nothing of it is left either. Its lock is left,
// a hidden file no one holds, which the next run takes over and removes.
TEST(CliJob, AKilledRunLeavesNoPartialReport) {
    const Workplace place(true);
    CliProcess cli(place.work.path(), {"--force", "server.log", "out"}, {.errTerminal = true});
    ASSERT_TRUE(cli.waitForErr("\rWriting server_UsageOverTime.csv ["));
    cli.signal(SIGKILL);
    const CliRun run = cli.finish();
    EXPECT_EQ(run.status, -1);
    std::size_t completed = 0;
    expectNoPartialReport(place.out, completed, {".server.zkvlock"});
    EXPECT_LE(completed, reports.size() - 3);

    EXPECT_EQ(runCli(place.work.path(), {"--force", "server.log", "out"}).status, 0);
    expectNoPartialReport(place.out, completed);
    EXPECT_EQ(completed, reports.size());
}

TEST(CliJob, CtrlCAtTheOverwriteQuestionWritesNothing) {
    const Workplace place(true);
    CliProcess cli(place.work.path(), {"server.log", "out"}, {.terminal = true});
    ASSERT_TRUE(cli.waitForErr("[y/N] "));
    cli.signal(SIGINT);
    const CliRun run = cli.finish();
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.ends_with("[y/N] \n" + cancelled)) << run.err;
    std::size_t completed = 0;
    expectNoPartialReport(place.out, completed);
    EXPECT_EQ(completed, 0u);
}

} // namespace
} // namespace zkv::test
