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

// Bytes of a log or a path that would drive a terminal (ESC, BEL, C1 controls)
// reach stdout and stderr as \xNN, so a server named ESC ] 0 ; ... BEL cannot
// retitle the window or clear it. Tab, UTF-8 text and other bytes from 0xa0
// pass; UTF-8's own C1 controls (C2 80 to C2 9F) show as both their bytes. The
// reports and their names keep every byte.
TEST(OddPath, ControlBytesReachTheTerminalAsEscapes) {
    using namespace std::string_literals;
    // ESC and a colour, UTF-8 é and €, UTF-8 CSI, a lone CSI, a lone NBSP, a
    // lone 0xff, DEL, a tab, and a cut UTF-8 sequence (E2 82 without its end).
    const std::string base = "a\x1b[31m é€ \xc2\x9b \x9b \xa0\xff\x7f\t\xe2\x82!";
    const std::string shownBase =
        R"(a\x1b[31m é€ \xc2\x9b \x9b )"s + "\xa0\xff" + R"(\x7f)" + "\t\xe2" + R"(\x82!)";
    const std::string server = "\x1b]0;title\x07\x1b[2J\x1b[31m";
    const std::string shownServer = R"(\x1b]0;title\x07\x1b[2J\x1b[31m)";
    const std::vector<std::string> names = reportNames("report_log", base);
    const std::vector<std::string> shownNames = reportNames("report_log", shownBase);
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool oldSummary; // a report of the same name is there before
        int status;
        std::string out;
        std::string err;
    } rows[] = {
        {"the written reports", {base + ".log", "out"}, false, 0, listing("out", shownNames), ""},
        {"the overwrite question",
         {base + ".log", "out"},
         true,
         3,
         "",
         question + "out/" + shownNames[0] + "\n" + notOverwritten},
        {"a server's name",
         {base + ".log", "other.log", "out"},
         false,
         1,
         "",
         "zkvlogreader-cli: Logs of different servers: other.log is of " + shownServer + ", " +
             shownBase + ".log of rb-srv\n"},
        {"a warning",
         {"--quiet", "b\x1b[2J.log", "out"},
         false,
         0,
         "",
         "zkvlogreader-cli: no license events found in b\\x1b[2J.log: is it a ZKV report log or "
         "ISV debug log?\n"},
        {"a missing log",
         {"x\ny\r.log", "out"},
         false,
         1,
         "",
         "zkvlogreader-cli: Unable to open file: x\\x0ay\\x0d.log: No such file or directory\n"},
        {"a bad option value",
         {"--period", "\x1b[2J", "server.log", "out"},
         false,
         2,
         "",
         "zkvlogreader-cli: --period must be hour, day, week or month, not \"\\x1b[2J\"\n"
         "Try 'zkvlogreader-cli --help'\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        const fs::path out = work.path() / "out";
        fs::create_directory(out);
        fs::copy_file(casesDir / "report_log" / "server.log", work.path() / (base + ".log"));
        writeFile(work.path() / "other.log",
                  "ZKV Report Log Format 3\nSTART " + server + " 10/06/2022 08:00:00\n");
        writeFile(work.path() / "b\x1b[2J.log", "no log (a/b) 08:00\n");
        if (row.oldSummary) {
            writeFile(out / names[0], "an old report\r\n");
        }

        const CliRun run = runCli(work.path(), row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        if (row.status == 0 && row.args[0] == base + ".log") {
            EXPECT_EQ(entryNames(out), sorted(names));
            expectReports(out, "report_log", base, base + ".log");
        }
    }
}

} // namespace
} // namespace zkv::test
