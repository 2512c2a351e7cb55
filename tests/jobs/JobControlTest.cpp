// A job with a control, from reading the log to its last report: the progress
// it shows, and a stop at every stage. A stop ends the job at the next look
// for one (the progress moves once more at most, from a second thread or the
// report being dropped), raises JobCancelledException on the caller's thread
// with every helper thread ended, and leaves the output folder as it was but
// for the reports completed before it. Logs come from the log generator, large
// enough that every loop over the events looks for a stop more than once.
#include "JobControl.h"

#include "Errors.h"
#include "LogAnalyzer.h"
#include "LogGenerator.h"
#include "ReportSet.h"
#include "TestFiles.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

AnalysisOptions withControl(JobControl& control) {
    AnalysisOptions options;
    options.control = &control;
    return options;
}

using bench::GeneratedFormat;

const std::string oldBytes = "an old report\r\n";
const std::vector<std::string> reportLogReports = {"server_Summary.txt", "server_UsageOverTime.csv",
                                                   "server_UsageDuration.csv",
                                                   "server_TotalDuration.csv"};
const std::vector<std::string> isvLogReports = {"server_Summary.txt", "server_UsageOverTime.csv"};

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Over 65 536 events, so that every loop over them looks for a stop twice.
const std::string& generated(GeneratedFormat format) {
    static const std::string reportLog = bench::generateLog(
        {.format = GeneratedFormat::ReportLog, .targetBytes = 8000000, .seed = 3});
    static const std::string isvLog =
        bench::generateLog({.format = GeneratedFormat::IsvLog, .targetBytes = 8000000, .seed = 3});
    return format == GeneratedFormat::ReportLog ? reportLog : isvLog;
}

std::string withCarriageReturns(std::string_view log, std::size_t copies = 1) {
    std::string text;
    text.reserve((log.size() + log.size() / 50) * copies);
    for (std::size_t i = 0; i < copies; ++i) {
        for (const char c : log) {
            if (c == '\n') {
                text.push_back('\r');
            }
            text.push_back(c);
        }
        text.push_back('\n');
    }
    return text;
}

// The report `name` of a job without a control on the generated log at `logPath`.
std::string plainReport(GeneratedFormat format, const std::string& name,
                        const std::string& logPath) {
    static std::map<std::pair<GeneratedFormat, std::string>, std::string> made;
    if (made.empty()) {
        for (const GeneratedFormat kind : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
            const ScratchDir out;
            zkv::ReportSet(
                LogAnalyzer(LogText::fromBytes(generated(kind)), "server.log", out.path().string()))
                .writeAll();
            for (const std::string& file : entryNames(out.path())) {
                made[{kind, file}] = readFile(out.path() / file);
            }
        }
    }
    std::string bytes = made.at({format, name});
    // The summary names the log as it was given.
    if (name.ends_with("_Summary.txt")) {
        const std::string line = "\r\nserver.log\r\n";
        bytes.replace(bytes.find(line), line.size(), "\r\n" + logPath + "\r\n");
    }
    return bytes;
}

// Every move of the progress, as the job's threads made them.
struct Recorder {
    std::mutex mutex;
    std::vector<JobProgress> moves;
    void listen(JobControl& control) {
        control.setListener([this, &control] {
            const std::lock_guard lock(mutex);
            moves.push_back(control.progress());
        });
    }
};

const char* stageName(JobStage stage) {
    switch (stage) {
    case JobStage::Reading:
        return "Reading";
    case JobStage::Analysing:
        return "Analysing";
    case JobStage::Writing:
        return "Writing";
    }
    return "?";
}

// The stages come in order, each from 0 to 1 without going back; every report
// is named while it is written, in order; the reports are those of a plain job.
TEST(JobControl, TheProgressOfAWholeJob) {
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        const bool reportLog = format == GeneratedFormat::ReportLog;
        SCOPED_TRACE(reportLog ? "report log" : "ISV log");
        const ScratchDir work;
        writeFile(work / "server.log", generated(format));
        fs::create_directory(work.path() / "out");
        JobControl control;
        Recorder recorder;
        recorder.listen(control);
        zkv::ReportSet(LogAnalyzer(work / "server.log", work / "out", withControl(control)))
            .writeAll();

        const std::vector<std::string>& names = reportLog ? reportLogReports : isvLogReports;
        std::vector<std::string> named;
        JobStage stage = JobStage::Reading;
        double fraction = 0;
        for (const JobProgress& move : recorder.moves) {
            SCOPED_TRACE(std::string(stageName(move.stage)) + " " + std::to_string(move.fraction));
            ASSERT_GE(int(move.stage), int(stage));
            if (move.stage != stage) {
                stage = move.stage;
                fraction = 0;
            }
            EXPECT_GE(move.fraction, fraction);
            EXPECT_LE(move.fraction, 1.0);
            fraction = move.fraction;
            if (move.stage == JobStage::Writing) {
                EXPECT_EQ(move.reportCount, names.size());
                if (named.size() == move.reportIndex) {
                    named.push_back(move.report);
                }
                EXPECT_EQ(named.size(), move.reportIndex + 1);
            }
        }
        // The lines counted before writing are the lines written.
        const JobProgress last = control.progress();
        EXPECT_EQ(last.stage, JobStage::Writing);
        EXPECT_EQ(last.fraction, 1.0);
        EXPECT_EQ(named, names);

        EXPECT_EQ(entryNames(work.path() / "out"), sorted(names));
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(readFile(work.path() / "out" / name) ==
                        plainReport(format, name, work / "server.log"));
        }
    }
}

struct StopCase {
    const char* name;
    GeneratedFormat format;
    std::size_t crCopies; // 0: the log as generated, LF only; else that many copies with CR LF
    // Whether to stop at this move, the `count`th of its stage, counted from 1.
    std::function<bool(const JobProgress& move, std::size_t count)> at;
    std::size_t reportsCompleted = 0; // before the stop; all of them: the job succeeds
};

const StopCase stopCases[] = {
    {"reading a mapped log", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) { return m.stage == JobStage::Reading; }},
    {"reading a log with CRs in blocks", GeneratedFormat::ReportLog, 1,
     [](const JobProgress& m, std::size_t n) { return m.stage == JobStage::Reading && n == 3; }},
    {"reading a large log with CRs in two halves at once", GeneratedFormat::ReportLog, 9,
     [](const JobProgress& m, std::size_t n) { return m.stage == JobStage::Reading && n == 4; }},
    {"extracting the events of a report log", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Analysing && m.fraction > 0.3;
     }},
    {"replaying usage while the checkout endings are found", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Analysing && m.fraction >= 0.6;
     }},
    {"reading the event times on two threads", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Analysing && m.fraction >= 0.8;
     }},
    {"making the checkout periods", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Analysing && m.fraction >= 0.92;
     }},
    {"extracting the events of an ISV log", GeneratedFormat::IsvLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Analysing && m.fraction > 0.3;
     }},
    {"replaying ISV usage on two threads", GeneratedFormat::IsvLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Analysing && m.fraction >= 0.75;
     }},
    // The summary is smaller than a block: it is finished before the stop is seen.
    {"writing the summary", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Writing && m.reportIndex == 0;
     },
     1},
    {"writing usage over time", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Writing && m.reportIndex == 1;
     },
     1},
    {"writing the usage durations", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Writing && m.reportIndex == 2;
     },
     2},
    {"writing ISV usage over time", GeneratedFormat::IsvLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Writing && m.reportIndex == 1;
     },
     1},
    // A stop that comes after the last look changes nothing: the job is done.
    {"writing the total durations", GeneratedFormat::ReportLog, 0,
     [](const JobProgress& m, std::size_t) {
         return m.stage == JobStage::Writing && m.reportIndex == 3;
     },
     4},
};

void PrintTo(const StopCase& row, std::ostream* out) {
    *out << row.name;
}

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, AStopEndsTheJobAtItsNextLook) {
    {
        const StopCase& row = GetParam();
        const bool reportLog = row.format == GeneratedFormat::ReportLog;
        const std::vector<std::string>& names = reportLog ? reportLogReports : isvLogReports;
        const std::string log = row.crCopies == 0
                                    ? generated(row.format)
                                    : withCarriageReturns(generated(row.format), row.crCopies);
        const ScratchDir work;
        writeFile(work / "server.log", log);
        const fs::path out = work.path() / "out";
        fs::create_directory(out);
        for (const std::string& name : names) {
            writeFile(out / name, oldBytes);
        }

        JobControl control;
        std::mutex mutex;
        JobStage stage = JobStage::Reading;
        std::size_t count = 0;
        std::size_t movesAfterStop = 0;
        JobStage stoppedIn = JobStage::Reading;
        control.setListener([&] {
            const JobProgress move = control.progress();
            const std::lock_guard lock(mutex);
            if (control.stopRequested()) {
                ++movesAfterStop;
                return;
            }
            count = move.stage == stage ? count + 1 : 1;
            stage = move.stage;
            if (row.at(move, count)) {
                stoppedIn = move.stage;
                control.requestStop();
            }
        });
        bool cancelled = false;
        try {
            const LogAnalyzer analyzer(work / "server.log", out.string(), withControl(control));
            zkv::ReportSet(analyzer).writeAll();
        } catch (const JobCancelledException& stop) {
            cancelled = true;
            EXPECT_STREQ(stop.what(), "Cancelled");
        }
        EXPECT_TRUE(control.stopRequested()) << "the stop never came";
        EXPECT_EQ(cancelled, row.reportsCompleted < names.size());
        EXPECT_LE(movesAfterStop, 1u);
        // Not a stage further, where the next look might be far away.
        EXPECT_EQ(int(control.progress().stage), int(stoppedIn));

        EXPECT_EQ(entryNames(out), sorted(names));
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const std::string bytes = readFile(out / names[i]);
            EXPECT_TRUE(i < row.reportsCompleted
                            ? bytes == plainReport(row.format, names[i], work / "server.log")
                            : bytes == oldBytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtEveryStage, StopTest, testing::ValuesIn(stopCases),
                         [](const testing::TestParamInfo<StopCase>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// With the usage statistics their walk makes the last part of the analysis:
// on a second thread beside a report log's checkout periods, or after an ISV
// log's replay with its events fed ahead by another. It moves the progress
// forward from its share's start and sees a stop at its next look, with every
// thread it started ended and no report touched.
struct StatisticsCase {
    const char* name;
    GeneratedFormat format;
    double walkFrom; // where the walk's share of the analysis begins
    std::vector<std::string> reports;
};

TEST(JobControl, TheStatisticsWalkMovesTheProgressAndSeesAStop) {
    const std::vector<std::string> statisticsReports = {
        "server_UsageStatistics.csv", "server_Concurrency.csv", "server_Denials.csv"};
    const auto with = [&](std::vector<std::string> names) {
        names.insert(names.end(), statisticsReports.begin(), statisticsReports.end());
        return names;
    };
    const StatisticsCase cases[] = {
        {"report log", GeneratedFormat::ReportLog, 0.92, with(reportLogReports)},
        {"ISV log", GeneratedFormat::IsvLog, 0.9, with(isvLogReports)},
    };
    for (const StatisticsCase& row : cases) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        writeFile(work / "server.log", generated(row.format));
        const fs::path out = work.path() / "out";
        fs::create_directory(out);
        const auto optionsOf = [](JobControl& control) {
            AnalysisOptions options = withControl(control);
            options.statistics.enabled = true;
            return options;
        };
        // Just below the share's start, as the progress units round it.
        const double walkFrom = row.walkFrom - 1e-9;

        JobControl control;
        Recorder recorder;
        recorder.listen(control);
        zkv::ReportSet(LogAnalyzer(work / "server.log", out.string(), optionsOf(control)))
            .writeAll();
        EXPECT_EQ(entryNames(out), sorted(row.reports));
        double fraction = 0;
        std::size_t walkMoves = 0;
        for (const JobProgress& move : recorder.moves) {
            if (move.stage != JobStage::Analysing) {
                continue;
            }
            SCOPED_TRACE(move.fraction);
            EXPECT_GE(move.fraction, fraction);
            EXPECT_LE(move.fraction, 1.0);
            fraction = move.fraction;
            walkMoves += move.fraction >= walkFrom ? 1 : 0;
        }
        // One move per look of the walk: at its first event and 65 536 on at least.
        EXPECT_GE(walkMoves, 2u);

        for (const std::string& name : row.reports) {
            writeFile(out / name, oldBytes);
        }
        JobControl stopping;
        std::mutex mutex;
        std::size_t movesAfterStop = 0;
        stopping.setListener([&] {
            const JobProgress move = stopping.progress();
            const std::lock_guard lock(mutex);
            if (stopping.stopRequested()) {
                ++movesAfterStop;
            } else if (move.stage == JobStage::Analysing && move.fraction >= walkFrom) {
                stopping.requestStop();
            }
        });
        EXPECT_THROW(LogAnalyzer(work / "server.log", out.string(), optionsOf(stopping)),
                     JobCancelledException);
        EXPECT_TRUE(stopping.stopRequested()) << "the walk never moved the progress";
        EXPECT_LE(movesAfterStop, 1u);
        EXPECT_EQ(int(stopping.progress().stage), int(JobStage::Analysing));
        EXPECT_EQ(entryNames(out), sorted(row.reports));
        for (const std::string& name : row.reports) {
            SCOPED_TRACE(name);
            EXPECT_EQ(readFile(out / name), oldBytes);
        }
    }
}

// A stop asked for before the job starts ends it before any report is touched.
TEST(JobControl, AStopBeforeTheJobEndsItAtOnce) {
    for (const bool withCrs : {false, true}) {
        SCOPED_TRACE(withCrs ? "log with CRs" : "log without CRs");
        const ScratchDir work;
        const std::string& log = generated(GeneratedFormat::ReportLog);
        writeFile(work / "server.log", withCrs ? withCarriageReturns(log) : log);
        JobControl control;
        control.requestStop();
        EXPECT_THROW(LogAnalyzer(work / "server.log", work.path().string(), withControl(control)),
                     JobCancelledException);
        EXPECT_EQ(entryNames(work.path()), std::vector<std::string>{"server.log"});
    }
    // CRs dropped from bytes in memory, in pieces.
    JobControl control;
    control.requestStop();
    const std::string bytes = withCarriageReturns(generated(GeneratedFormat::IsvLog));
    auto data = std::make_unique_for_overwrite<char[]>(bytes.size());
    std::memcpy(data.get(), bytes.data(), bytes.size());
    EXPECT_THROW(LogText::adopt(std::move(data), bytes.size(), &control), JobCancelledException);
}

} // namespace
} // namespace zkv::test
