// A gzip-compressed log against the same log plain: every fixture log and
// generated logs of both formats, compressed whole, in members cut anywhere,
// at other levels and with zero padding, give the same error text, the same
// warnings and every report byte for byte, the statistics and the page too.
#include "GzipFiles.h"
#include "GzipLog.h"
#include "LogAnalyzer.h"
#include "LogGenerator.h"
#include "ReportSet.h"
#include "TestFiles.h"

#include <map>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

struct Outcome {
    std::string error;
    std::vector<std::string> warnings;
    std::map<std::string, std::string> reports;
};

// The log at `file` analysed under the name `inputPath`, so that the summaries
// of a plain and a compressed copy name the same log; reports into `out`.
Outcome analyse(const std::string& file, const std::string& inputPath, const fs::path& out,
                const AnalysisOptions& options) {
    Outcome outcome;
    fs::create_directory(out);
    try {
        const LogAnalyzer analyzer(readLines(file), inputPath, out.string(), options);
        zkv::ReportSet(analyzer).writeAll();
        outcome.warnings = analyzer.warnings();
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    for (const std::string& name : entryNames(out)) {
        outcome.reports[name] = readFile(out / name);
    }
    return outcome;
}

AnalysisOptions withEveryReport() {
    AnalysisOptions options;
    options.statistics.enabled = true;
    options.htmlReport = true;
    return options;
}

void expectSameAsPlain(const std::string& name, const std::string& log) {
    SCOPED_TRACE(name);
    const ScratchDir work;
    const std::string plain = work / "server.log";
    writeFile(plain, log);
    const std::size_t third = log.size() / 3;
    const struct {
        const char* name;
        std::string gzip;
    } variants[] = {
        {"one member", gzipMember(log)},
        {"three members cut at thirds", gzipMembers(log, {third, 2 * third + 1})},
        {"members cut after the first byte and before the last",
         gzipMembers(log, {1, log.size() - 1})},
        {"fastest level, then zero padding", gzipMember(log, 1) + std::string(100, '\0')},
    };
    for (const AnalysisOptions& options : {AnalysisOptions{}, withEveryReport()}) {
        SCOPED_TRACE(options.statistics.enabled ? "every report" : "the classic reports");
        const Outcome expected = analyse(plain, plain, work.path() / "plain", options);
        for (const auto& variant : variants) {
            SCOPED_TRACE(variant.name);
            const std::string gzip = work / "server.log.gz";
            writeFile(gzip, variant.gzip);
            const fs::path out = work.path() / "gzip";
            const Outcome actual = analyse(gzip, plain, out, options);
            EXPECT_EQ(actual.error, expected.error);
            EXPECT_EQ(actual.warnings, expected.warnings);
            EXPECT_EQ(actual.reports, expected.reports);
            fs::remove_all(out);
        }
        fs::remove_all(work.path() / "plain");
    }
}

TEST(CompressedLogEquivalence, EveryFixtureLog) {
    std::vector<fs::path> logs;
    for (const char* folder : {ZKV_TEST_DATA_DIR, ZKV_EXAMPLES_DIR}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".log") {
                logs.push_back(entry.path());
            }
        }
    }
    std::sort(logs.begin(), logs.end());
    ASSERT_FALSE(logs.empty());
    for (const fs::path& path : logs) {
        const std::string log = readFile(path);
        // A log kept compressed is a gzip inside a gzip here: see GzipLogTest.
        if (!isGzip(log)) {
            expectSameAsPlain(path.string(), log);
        }
    }
}

// Long enough for several batches and blocks of the analysis; once with CR LF
// line ends, which are dropped after decompressing.
TEST(CompressedLogEquivalence, GeneratedLogs) {
    using bench::GeneratedFormat;
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        bench::LogOptions options;
        options.format = format;
        options.targetLines = 30000;
        options.seed = 5;
        const std::string log = bench::generateLog(options);
        expectSameAsPlain("format " + std::to_string(int(format)), log);
        if (format == GeneratedFormat::ReportLog) {
            std::string crLf;
            for (const char c : log) {
                crLf += c == '\n' ? "\r\n" : std::string(1, c);
            }
            expectSameAsPlain("CR LF line ends", crLf);
        }
    }
}

} // namespace
} // namespace zkv::test
