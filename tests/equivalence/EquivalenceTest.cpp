// The fast core against the plain reading of the rules: the same error text,
// or the same bytes in every report, for the example logs, the kept fuzz corpus
// (many odd and broken logs) and generated logs of both formats.
#include "LogAnalyzer.h"
#include "LogGenerator.h"
#include "ReferenceAnalysis.h"
#include "Table.h"
#include "UsageTableRows.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace {

zkv::reference::Outcome analyseWithCore(const std::string& bytes, const std::string& inputPath) {
    zkv::reference::Outcome outcome;
    try {
        const zkv::LogAnalyzer analyzer(zkv::LogText::fromBytes(bytes), inputPath, "out");
        std::ostringstream summary;
        analyzer.writeSummary(summary);
        outcome.files["_Summary.txt"] = summary.str();
        std::ostringstream usage;
        zkv::writeTable(usage, zkv::UsageOverTimeRows(analyzer), ",");
        outcome.files["_UsageOverTime.csv"] = usage.str();
        // The writer takes rows pre-joined; the cells handed to other sinks must agree.
        std::string fromCells;
        for (const auto& row : zkv::collectRows(zkv::UsageOverTimeRows(analyzer))) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                fromCells.append(c ? "," : "").append(row[c]);
            }
            fromCells.append("\r\n");
        }
        EXPECT_EQ(fromCells, usage.str());
        if (analyzer.format() == zkv::LogFormat::ReportLog) {
            std::ostringstream durations;
            zkv::writeTable(durations, zkv::UsageDurationRows(analyzer), ",");
            outcome.files["_UsageDuration.csv"] = durations.str();
            std::ostringstream totals;
            analyzer.writeTotalDuration(totals);
            outcome.files["_TotalDuration.csv"] = totals.str();
        }
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void expectSameOutcome(const std::string& name, const std::string& bytes) {
    SCOPED_TRACE(name);
    const zkv::reference::Outcome expected = zkv::reference::analyse(bytes, "in.log");
    const zkv::reference::Outcome actual = analyseWithCore(bytes, "in.log");
    EXPECT_EQ(actual.error, expected.error);
    ASSERT_EQ(actual.files.size(), expected.files.size());
    for (const auto& [suffix, content] : expected.files) {
        EXPECT_EQ(actual.files.at(suffix), content) << suffix;
    }
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Equivalence, ExampleLogs) {
    const auto files = filesIn(ZKV_EXAMPLES_DIR);
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        expectSameOutcome(path.filename().string(), readFile(path));
    }
}

TEST(Equivalence, FuzzCorpus) {
    const auto files = filesIn(ZKV_FUZZ_CORPUS_DIR);
    ASSERT_FALSE(files.empty());
    std::size_t reports = 0;
    for (const auto& path : files) {
        const std::string bytes = readFile(path);
        expectSameOutcome(path.filename().string(), bytes);
        reports += zkv::reference::analyse(bytes, "in.log").error.empty() ? 1u : 0u;
    }
    // The corpus must reach the writers, not only the errors.
    EXPECT_GT(reports, 0u);
}

// Busy servers, restarts, a new year, reused handles, checkouts never checked
// in, and many names: every shape the generator knows, a few seeds each.
TEST(Equivalence, GeneratedLogs) {
    using zkv::bench::GeneratedFormat;
    using zkv::bench::LogShape;
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        for (const LogShape shape :
             {LogShape::Busy, LogShape::NeverCheckedIn, LogShape::ManyNames}) {
            for (std::uint64_t seed = 1; seed <= 3; ++seed) {
                zkv::bench::LogOptions options;
                options.format = format;
                options.shape = shape;
                options.targetLines = shape == LogShape::ManyNames ? 600 : 3000;
                options.seed = seed;
                expectSameOutcome("format " + std::to_string(int(format)) + " shape " +
                                      std::to_string(int(shape)) + " seed " + std::to_string(seed),
                                  zkv::bench::generateLog(options));
            }
        }
    }
}

// Long enough for several chunks of event rows, batches of lines and blocks of
// event times, which the core shares out between threads.
TEST(Equivalence, GeneratedLogsOfManyBlocks) {
    using zkv::bench::GeneratedFormat;
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        zkv::bench::LogOptions options;
        options.format = format;
        options.targetLines = 80000;
        options.seed = 4;
        expectSameOutcome("format " + std::to_string(int(format)),
                          zkv::bench::generateLog(options));
    }
}

} // namespace
