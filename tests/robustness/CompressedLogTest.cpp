// Compressed logs through the real tool: gzip data is the log it holds and
// names the .gz in its reports; damaged gzip data is a log that cannot be
// opened, whatever is wrong with it, and leaves nothing; other compressed
// formats stay the format error.
#include "GzipFiles.h"
#include "RobustnessTestSupport.h"

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

TEST(CompressedLog, GzipIsReadAsItsLogAndTheReportsNameTheGzipFile) {
    const std::string report = fixtureLog("report_log");
    const ScratchDir work;
    fs::create_directory(work.path() / "out");
    writeFile(work.path() / "server.log.gz", gzipMembers(report, {report.size() / 3, 200}));
    const CliRun run = runCli(work.path(), {"server.log.gz", "out"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, listing("out", reportNames("report_log", "server.log")));
    expectReports(work.path() / "out", "report_log", "server.log", "server.log.gz");
}

TEST(CompressedLog, DamagedGzipIsALogThatCannotBeOpenedAndWritesNothing) {
    for (const DamagedGzip& row : damagedGzips(fixtureLog("report_log"))) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        fs::create_directory(work.path() / "out");
        writeFile(work.path() / "server.log.gz", row.bytes);
        const FileState log(work.path() / "server.log.gz");
        const CliRun run = runCli(work.path(), {"server.log.gz", "out"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zkvlogreader-cli: Unable to open file: server.log.gz\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(entryNames(work.path() / "out"), std::vector<std::string>{});
        log.expectUnchanged();
    }
}

// Their signatures before a line that would make an ISV log.
TEST(CompressedLog, OtherCompressedFormatsAreTheFormatError) {
    const std::string isvLine = "12/30/2012 08:00:00 (vend) Server started on srv for: a\n";
    const struct {
        const char* name;
        std::string signature;
    } formats[] = {
        {"zip", "PK\x03\x04"},
        {"bzip2", "BZh9"},
        {"xz", std::string("\xfd"
                           "7zXZ\x00",
                           6)},
        {"zstd", "\x28\xb5\x2f\xfd"},
        {"7-Zip", "7z\xbc\xaf\x27\x1c"},
    };
    for (const auto& row : formats) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        fs::create_directory(work.path() / "out");
        writeFile(work.path() / "server.log", row.signature + "\n" + isvLine);
        const CliRun run = runCli(work.path(), {"server.log", "out"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, formatError);
        EXPECT_EQ(entryNames(work.path() / "out"), std::vector<std::string>{});
    }
}

} // namespace
} // namespace zkv::test
