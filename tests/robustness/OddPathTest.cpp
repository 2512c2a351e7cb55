// Paths as people type them: UTF-8 names, spaces at either end, "#", "%" and
// "?", names of 255 bytes, folders deeper than 1024 bytes, a leading dash. The
// bytes of a path are never decoded: the reports land under the base name and
// the summary names the log exactly as it was given.
#include "RobustnessTestSupport.h"

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// Folders of 60 bytes, nested until the path is longer than `bytes`.
std::string deepFolder(std::size_t bytes) {
    std::string path = "deep";
    while (path.size() <= bytes) {
        path += "/" + std::string(59, 'd');
    }
    return path;
}

struct OddPath {
    const char* name;
    std::string log;    // the log's path, relative to the working folder
    std::string outDir; // the output folder's path, relative too
    std::string base;   // the base name the reports carry
    int status = 0;
    std::string err{};
    std::vector<std::string> options{}; // words before the two paths
};

const std::string longestFittingBase(237, 'b'); // 237 + "_UsageOverTime.csv" = 255 bytes
const std::string tooLongBase(251, 'n');        // 251 + ".log" = 255, a report name cannot be

const OddPath oddPaths[] = {
    {"é in both names", "journal é.log", "rapports é", "journal é"},
    {"€ in both names", "€ licences.log", "€", "€ licences"},
    {"CJK in both names", "服务器日志.log", "报告", "服务器日志"},
    {"spaces at both ends of both names", "  server.log  ", " out ", "  server"},
    {"#, % and ?", "a#b%c?d.log", "#%?", "a#b%c?d"},
    {"a leading dash after --", "-server.log", "-out", "-server", 0, "", {"--"}},
    {"a log name that is only an extension", ".log", "out", ""},
    {"a backslash in the log's name ends a folder", "logs\\server.log", "out", "server"},
    {"the longest base name whose reports still fit", longestFittingBase + ".log", "out",
     longestFittingBase},
    {"an output folder name of 255 bytes", "server.log", std::string(255, 'o'), "server"},
    {"log and output folder deeper than 1024 bytes", deepFolder(1024) + "/server.log",
     deepFolder(1024) + "/out", "server"},
    {"a log name of 255 bytes leaves no room for report names", tooLongBase + ".log", "out",
     tooLongBase, 1,
     "zkvlogreader-cli: Unable to open file: out/" + tooLongBase +
         "_Summary.txt: File name too long\n"},
};

TEST(OddPath, ReportsLandUnderTheBaseNameAndTheSummaryNamesTheLogByteForByte) {
    for (const OddPath& row : oddPaths) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        const fs::path log = work.path() / row.log;
        const fs::path out = work.path() / row.outDir;
        fs::create_directories(log.parent_path());
        fs::create_directories(out);
        fs::copy_file(casesDir / "report_log" / "server.log", log);
        const FileState logState(log);

        std::vector<std::string> args = row.options;
        args.push_back(row.log);
        args.push_back(row.outDir);
        const CliRun run = runCli(work.path(), args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err, row.err);
        logState.expectUnchanged();
        if (row.status != 0) {
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(fs::is_empty(out));
            continue;
        }
        const std::vector<std::string> names = reportNames("report_log", row.base);
        EXPECT_EQ(run.out, listing(row.outDir, names));
        EXPECT_EQ(entryNames(out), sorted(names));
        expectReports(out, "report_log", row.base, row.log);
    }
}

// An absolute path is taken as it stands, too: the summary carries it whole.
TEST(OddPath, AbsolutePathsAreKeptWhole) {
    const ScratchDir work;
    const fs::path log = work.path() / " logs é" / "server.log";
    const fs::path out = work.path() / "out €";
    fs::create_directories(log.parent_path());
    fs::create_directories(out);
    fs::copy_file(casesDir / "report_log" / "server.log", log);

    const CliRun run = runCli(work.path(), {log.string(), out.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, listing(out.string(), reportNames("report_log", "server")));
    expectReports(out, "report_log", "server", log.string());
}

} // namespace
} // namespace zkv::test
