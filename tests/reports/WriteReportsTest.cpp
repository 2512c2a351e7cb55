// writeReports: which files each format writes, in which order, and what a
// failing report leaves behind. Failures are real: a directory where a report
// should go, a report path linked to /dev/full, a file system that is full.
#include "Errors.h"
#include "JobControl.h"
#include "LogAnalyzer.h"
#include "PrivateMount.h"
#include "ReportSet.h"
#include "Table.h"
#include "TestFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <latch>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const fs::path casesDir = ZKV_REPORT_CASES_DIR;
constexpr const char* reportCase = "worked_example";
constexpr const char* isvCase = "isv_running_sums";

constexpr const char* summary = "server_Summary.txt";
constexpr const char* usageOverTime = "server_UsageOverTime.csv";
constexpr const char* usageDuration = "server_UsageDuration.csv";
constexpr const char* totalDuration = "server_TotalDuration.csv";

LogAnalyzer analyze(const char* caseName, const ScratchDir& out) {
    return LogAnalyzer(LogText::fromBytes(readFile(casesDir / caseName / "server.log")),
                       "server.log", out.path().string());
}

void expectGolden(const char* caseName, const ScratchDir& out, const char* file) {
    SCOPED_TRACE(file);
    EXPECT_EQ(readFile(out.path() / file), readFile(casesDir / caseName / file));
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteReports, IsvLogLeavesOldReportLogFilesAlone) {
    const ScratchDir out;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const char* name : {usageDuration, totalDuration}) {
        writeFile(out.path() / name, std::string("old ") + name + "\r\n");
        fs::last_write_time(out.path() / name, old);
    }
    zkv::ReportSet(analyze(isvCase, out)).writeAll();

    EXPECT_EQ(entryNames(out.path()),
              sorted({summary, usageOverTime, usageDuration, totalDuration}));
    expectGolden(isvCase, out, summary);
    expectGolden(isvCase, out, usageOverTime);
    for (const char* name : {usageDuration, totalDuration}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(out.path() / name), std::string("old ") + name + "\r\n");
        EXPECT_EQ(fs::last_write_time(out.path() / name), old);
    }
}

TEST(WriteReports, ReportLogReplacesExistingReportsInFull) {
    const ScratchDir out;
    const std::string longer(20000, '#');
    for (const char* name : {summary, usageOverTime, usageDuration, totalDuration}) {
        writeFile(out.path() / name, longer);
    }
    zkv::ReportSet(analyze(reportCase, out)).writeAll();
    for (const char* name : {summary, usageOverTime, usageDuration, totalDuration}) {
        expectGolden(reportCase, out, name);
    }
}

// Two jobs writing the same reports at once both succeed, and the folder holds
// the reports of one of them, not some of each.
TEST(WriteReports, TwoJobsWritingTheSameReportsTakeTurns) {
    const char* const cases[] = {reportCase, "summary_report"};
    const std::vector<std::string> names = {summary, usageOverTime, usageDuration, totalDuration};
    std::vector<std::string> expected[2];
    for (int job = 0; job < 2; ++job) {
        for (const std::string& name : names) {
            expected[job].push_back(readFile(casesDir / cases[job] / name));
        }
    }
    const ScratchDir out;
    const LogAnalyzer analyzers[] = {analyze(cases[0], out), analyze(cases[1], out)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (int round = 0; round < 100 && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::latch start(2);
        std::string failures[2];
        std::vector<std::thread> jobs;
        for (int job = 0; job < 2; ++job) {
            jobs.emplace_back([&, job] {
                start.arrive_and_wait();
                try {
                    zkv::ReportSet(analyzers[job]).writeAll();
                } catch (const std::exception& error) {
                    failures[job] = error.what();
                }
            });
        }
        for (std::thread& job : jobs) {
            job.join();
        }
        EXPECT_EQ(failures[0], "");
        EXPECT_EQ(failures[1], "");
        EXPECT_EQ(entryNames(out.path()), sorted(names));
        std::vector<std::string> found;
        for (const std::string& name : names) {
            found.push_back(readFile(out / name));
        }
        EXPECT_TRUE(found == expected[0] || found == expected[1])
            << "the reports are not all of one job";
        if (HasFailure()) {
            break;
        }
    }
}

// A job killed while writing leaves its lock, a file no one holds: the next job
// takes it over and removes it. One that waits for a live job's lock ends at
// its stop, writing nothing.
TEST(WriteReports, ALeftLockIsTakenOverAndAWaitEndsAtAStop) {
    const ScratchDir out;
    const std::string lock = out / ".server.zkvlock";
    const std::vector<std::string> names = {summary, usageOverTime, usageDuration, totalDuration};
    writeFile(lock, "");
    zkv::ReportSet(analyze(reportCase, out)).writeAll();
    EXPECT_EQ(entryNames(out.path()), sorted(names));

    const ScratchDir waiting;
    const std::string held = waiting / ".server.zkvlock";
    const int other = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    JobControl control;
    AnalysisOptions options;
    options.control = &control;
    const LogAnalyzer analyzer(LogText::fromBytes(readFile(casesDir / reportCase / "server.log")),
                               "server.log", waiting.path().string(), options);
    auto job = std::async(std::launch::async, [&] { zkv::ReportSet(analyzer).writeAll(); });
    control.requestStop();
    if (job.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the stop did not end the wait";
    }
    ::close(other);
    EXPECT_THROW(job.get(), JobCancelledException);
    EXPECT_EQ(entryNames(waiting.path()), std::vector<std::string>{".server.zkvlock"});
}

enum class Obstacle { Directory, FullDevice };

// A report that cannot be opened or completely written ends writeReports: the
// reports before it stay complete, the ones after it are not attempted. Failing
// each report in turn shows the order in which they are written.
TEST(WriteReports, StopsAtTheFirstReportThatFails) {
    const struct {
        const char* log;
        const char* failing;
        std::vector<std::string> writtenBefore;
    } cases[] = {
        {reportCase, summary, {}},
        {reportCase, usageOverTime, {summary}},
        {reportCase, usageDuration, {summary, usageOverTime}},
        {reportCase, totalDuration, {summary, usageOverTime, usageDuration}},
        {isvCase, summary, {}},
        {isvCase, usageOverTime, {summary}},
    };
    for (const auto& c : cases) {
        for (const Obstacle obstacle : {Obstacle::Directory, Obstacle::FullDevice}) {
            const bool directory = obstacle == Obstacle::Directory;
            SCOPED_TRACE(std::string(c.log) + ", " + c.failing +
                         (directory ? " is a directory" : " is linked to /dev/full"));
            const ScratchDir out;
            const std::string path = out / c.failing;
            if (directory) {
                fs::create_directory(path);
            } else {
                fs::create_symlink("/dev/full", path);
            }
            const LogAnalyzer analyzer = analyze(c.log, out);
            try {
                zkv::ReportSet(analyzer).writeAll();
                ADD_FAILURE() << "writeReports raised nothing";
            } catch (const CannotOpenFileException& error) {
                EXPECT_TRUE(directory);
                EXPECT_EQ(error.what(), "Unable to open file: " + path);
            } catch (const CannotWriteFileException& error) {
                EXPECT_FALSE(directory);
                EXPECT_EQ(error.what(), "Unable to write file: " + path);
            }
            std::vector<std::string> present = c.writtenBefore;
            present.push_back(c.failing);
            EXPECT_EQ(entryNames(out.path()), sorted(present));
            for (const std::string& name : c.writtenBefore) {
                expectGolden(c.log, out, name.c_str());
            }
        }
    }
}

// With the statistics on, their three reports come after the others, in the
// order usage statistics, concurrency, denials; the overwrite question names
// them, and a failing one ends writeReports as any report does.
TEST(WriteReports, StatisticsReportsComeLastAndFailLikeTheOthers) {
    const std::vector<std::string> statistics = {"server_UsageStatistics.csv",
                                                 "server_Concurrency.csv", "server_Denials.csv"};
    AnalysisOptions options;
    options.statistics.enabled = true;
    for (const char* caseName : {reportCase, isvCase}) {
        std::vector<std::string> before = {summary, usageOverTime};
        if (caseName == reportCase) {
            before.insert(before.end(), {usageDuration, totalDuration});
        }
        for (std::size_t failing = 0; failing < statistics.size(); ++failing) {
            SCOPED_TRACE(std::string(caseName) + ", " + statistics[failing]);
            const ScratchDir out;
            const std::string path = out / statistics[failing];
            fs::create_symlink("/dev/full", path);
            const LogAnalyzer analyzer(
                LogText::fromBytes(readFile(casesDir / caseName / "server.log")), "server.log",
                out.path().string(), options);
            std::string existing;
            zkv::ReportSet(analyzer).listExisting(existing);
            EXPECT_EQ(existing, path + "\n");
            try {
                zkv::ReportSet(analyzer).writeAll();
                ADD_FAILURE() << "writeReports raised nothing";
            } catch (const CannotWriteFileException& error) {
                EXPECT_EQ(error.what(), "Unable to write file: " + path);
            }
            std::vector<std::string> present = before;
            present.insert(present.end(), statistics.begin(),
                           statistics.begin() + std::ptrdiff_t(failing) + 1);
            EXPECT_EQ(entryNames(out.path()), sorted(present));
            for (const std::string& name : before) {
                expectGolden(caseName, out, name.c_str());
            }
        }
    }
}

// A log is mapped, not copied, and its bytes are read until the last report is
// written. Cut short meanwhile (rotation by copy and truncate), it is refused as
// unreadable, and no report made after the cut replaces the old one: those
// written before it are new, the rest as they were, none of zero bytes.
TEST(WriteReports, ALogCutShortWhileItsReportsAreWrittenReplacesNoOldReport) {
    const std::vector<std::string> names = {summary,
                                            usageOverTime,
                                            usageDuration,
                                            totalDuration,
                                            "server_UsageStatistics.csv",
                                            "server_Concurrency.csv",
                                            "server_Denials.csv"};
    const ScratchDir logs;
    const std::string log = logs / "server.log";
    const std::string bytes = readFile(casesDir / reportCase / "server.log");
    AnalysisOptions options;
    options.statistics.enabled = true;
    const ScratchDir whole;
    writeFile(log, bytes);
    zkv::ReportSet(LogAnalyzer(log, whole.path().string(), options)).writeAll();

    // -1: cut before the first report; else once report `cutAt` is formatted.
    for (int cutAt = -1; cutAt < int(names.size()); ++cutAt) {
        SCOPED_TRACE(cutAt < 0 ? std::string("cut before the reports")
                               : "cut while writing " + names[std::size_t(cutAt)]);
        const ScratchDir out;
        writeFile(log, bytes);
        for (const std::string& name : names) {
            writeFile(out / name, "an old report\r\n");
        }
        JobControl control;
        std::atomic<bool> cut = false;
        control.setListener([&] {
            const JobProgress progress = control.progress();
            if (progress.stage == JobStage::Writing && int(progress.reportIndex) == cutAt &&
                !cut.exchange(true)) {
                EXPECT_EQ(::truncate(log.c_str(), 0), 0);
            }
        });
        options.control = &control;
        const LogAnalyzer analyzer(log, out.path().string(), options);
        if (cutAt < 0) {
            ASSERT_EQ(::truncate(log.c_str(), 0), 0);
        }
        try {
            zkv::ReportSet(analyzer).writeAll();
            ADD_FAILURE() << "writeReports raised nothing";
        } catch (const CannotOpenFileException& error) {
            EXPECT_EQ(error.what(), "Unable to open file: " + log);
        }
        EXPECT_EQ(entryNames(out.path()), sorted(names));
        for (int k = 0; k < int(names.size()); ++k) {
            const std::string& name = names[std::size_t(k)];
            SCOPED_TRACE(name);
            EXPECT_EQ(readFile(out / name),
                      k < cutAt ? readFile(whole / name) : std::string("an old report\r\n"));
        }
    }
}

// A report of many blocks goes to the file from a second thread: the bytes still
// arrive complete and in order, and a write that fails there still raises.
TEST(WriteReports, ReportOfManyBlocksArrivesInOrderAndItsFailureRaises) {
    std::vector<std::vector<std::string>> rows;
    std::string expected;
    for (int i = 0; i < 150000; ++i) {
        rows.push_back({std::to_string(i), std::string(60, char('a' + i % 26))});
        expected += rows.back()[0] + ";" + rows.back()[1] + "\r\n";
    }
    const TextTable table(rows);
    const ScratchDir out;
    writeTable(out / "big.csv", table, ";");
    EXPECT_EQ(readFile(out / "big.csv"), expected);

    const std::string full = out / "full.csv";
    fs::create_symlink("/dev/full", full);
    try {
        writeTable(full, table, ";");
        ADD_FAILURE() << "writeTable raised nothing";
    } catch (const CannotWriteFileException& error) {
        EXPECT_EQ(error.what(), "Unable to write file: " + full);
    }
}

// Rows as wide as those of a usage table of many products, each rendered only
// when the writer asks for it.
class WideRows final : public TableSource {
public:
    static constexpr std::size_t rowCount = 16384;
    static constexpr std::size_t cellCount = 2000;
    static constexpr std::size_t rowBytes = 2 * cellCount + 1; // "1," each, CR LF for the last

    void forEachRow(RowSink& sink) const override {
        const std::vector<std::string_view> cells(cellCount, "1");
        for (std::size_t i = 0; i < rowCount; ++i) {
            sink.row(cells);
            ++rendered;
        }
    }
    mutable std::size_t rendered = 0;
};

// Once a write has failed, the table is not formatted to its end before the
// error is raised: a full disk would cost the time of the whole report.
TEST(WriteReports, AFailedWriteEndsTheFormattingAtTheNextBlock) {
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "/dev/full" : "a full file system");
        const ScratchDir dir;
        const std::string path = dir / usageOverTime;
        std::optional<PrivateMount> small;
        if (device) {
            fs::create_symlink("/dev/full", path);
        } else {
            small.emplace(dir.path(), MountKind::FullAfterOnePage);
            if (!small->mounted()) {
                GTEST_SKIP() << "cannot mount a small file system here: " << small->error();
            }
        }
        const WideRows table;
        try {
            writeTable(path, table, ",");
            ADD_FAILURE() << "writeTable raised nothing";
        } catch (const CannotWriteFileException& error) {
            EXPECT_EQ(error.what(), "Unable to write file: " + path);
            EXPECT_EQ(error.systemError(), ENOSPC);
        }
        // A few blocks may be on their way to the file when the first fails.
        EXPECT_LT(table.rendered * WideRows::rowBytes, std::size_t(16) << 20)
            << table.rendered << " of " << WideRows::rowCount << " rows";
    }
}

TEST(WriteReports, FullFileSystemIsAnIncompleteReport) {
    const ScratchDir dir;
    const PrivateMount small(dir.path(), MountKind::FullAfterOnePage);
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << small.error();
    }
    const TextTable big(std::vector<std::vector<std::string>>(200, {std::string(100, 'x')}));
    const std::string bigPath = dir / "big.csv";
    try {
        writeTable(bigPath, big, ",");
        ADD_FAILURE() << "writeTable raised nothing";
    } catch (const CannotWriteFileException& error) {
        EXPECT_EQ(error.what(), "Unable to write file: " + bigPath);
    }
    // The same file system still takes a report that fits.
    fs::remove(bigPath);
    const TextTable fits(std::vector<std::vector<std::string>>{{"a", "b"}});
    writeTable(dir / "small.csv", fits, ",");
    EXPECT_EQ(readFile(dir / "small.csv"), "a,b\r\n");
}

} // namespace
} // namespace zkv::test
