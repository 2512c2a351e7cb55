// Loading a log into lines, detecting its format, and naming its reports.
#include "AnalysisTestSupport.h"
#include "ReportSet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

using test::raisedBy;

const std::string reportHeader = "ZKV Report Log Format 3, written by srv";
const std::string isvLine = "12/30/2012 07:59:58 (vend) ISV daemon started (pid 42)";
// The exact text raisedBy reports for a log neither format detects; it is compared whole, so its
// double spaces must match too.
const std::string formatError =
    "InvalidFileFormatException: Log file format is invalid.  Only ZKV report and ISV logs are "
    "supported.  Consult the README file for more information.";

// Copies the views so gtest compares and prints whole lines by value.
std::vector<std::string> asStrings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

struct LoadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// Each row is bytes and the lines expected: a final LF leaves an empty last line, so n LF bytes
// give n + 1 lines and an empty input gives one empty line; every CR is dropped wherever it
// stands, not only before an LF, and other bytes are kept as they are.
const std::vector<LoadCase> loadCases = {
    {"LF lines with trailing LF", "a\nb\n", {"a", "b", ""}},
    {"LF lines without trailing LF", "a\nb", {"a", "b"}},
    {"empty file", "", {""}},
    {"CR LF lines", "a\r\nb\r\n", {"a", "b", ""}},
    {"lone CRs are removed", "a\r\rb", {"ab"}},
    {"CR inside a line", "x\ry\nz\r", {"xy", "z"}},
    {"only LFs: n LF bytes give n + 1 lines", "\n\n\n", {"", "", "", ""}},
    {"empty lines stay in place", "a\n\n\nb", {"a", "", "", "b"}},
    {"bytes are kept as they are", " \t\xe9 x \x01\n", {" \t\xe9 x \x01", ""}},
    {"only CRs", "\r\r", {""}},
};

TEST(Loading, BytesBecomeLinesWithCarriageReturnsRemoved) {
    for (const LoadCase& row : loadCases) {
        SCOPED_TRACE(row.name);
        const LogText text = LogText::fromBytes(row.bytes);
        // lines(), lineCount() and forEachLine must agree on the same lines.
        EXPECT_EQ(asStrings(text.lines()), row.lines);
        EXPECT_EQ(text.lineCount(), row.lines.size());
        std::vector<std::string> visited;
        text.forEachLine([&](std::size_t index, std::string_view line) {
            // forEachLine must pass indices from 0 upward in the order it visits.
            EXPECT_EQ(index, visited.size());
            visited.emplace_back(line);
        });
        EXPECT_EQ(visited, row.lines);
    }
}

TEST(Loading, FilesReadTheSameAsBytes) {
    const test::ScratchDir dir;
    for (const LoadCase& row : loadCases) {
        SCOPED_TRACE(row.name);
        // Each row overwrites case.log in the one scratch folder, so every row reads only its own
        // bytes.
        const std::string path = dir.write("case.log", row.bytes);
        EXPECT_TRUE(canOpenForReading(path));
        const LogText text = readLines(path);
        EXPECT_EQ(asStrings(text.lines()), row.lines);
        EXPECT_EQ(text.lineCount(), row.lines.size());
    }
}

TEST(Loading, ALargeFileIsReadWhole) {
    const test::ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 300000; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    const LogText text = readLines(dir.write("big.log", bytes));
    ASSERT_EQ(text.lineCount(), 300001u);
    EXPECT_EQ(text.lines()[299999], "line 299999");
    EXPECT_EQ(text.lines()[300000], "");
}

// Files of 64 MiB and more are read as two halves at once; the bytes must come
// out as one sequential read gives them, CRs dropped across the seam too. (A
// log, as a file that large without a line deciding its format is read no
// further than its first 64 MiB.)
TEST(Loading, AFileReadInTwoHalvesIsWholeAndInOrder) {
    const test::ScratchDir dir;
    // The report header comes first, so the file has a line deciding its format and all 65 MiB are
    // expected back, not just the first 64 MiB.
    std::string bytes = "ZKV Report Log Format\r\n";
    bytes.reserve((std::size_t(65) << 20) + 64);
    // Grows past 65 MiB, above the 64 MiB at which a file is read as two halves.
    for (std::size_t i = 0; bytes.size() < (std::size_t(65) << 20); ++i) {
        // Every third line ends in CR LF, so CRs fall on both sides of the seam wherever it lands.
        bytes += "line " + std::to_string(i) + std::string(100, char('a' + i % 26)) +
                 (i % 3 == 0 ? "\r\n" : "\n");
    }
    const LogText text = readLines(dir.write("huge.log", bytes));
    std::string expected = bytes;
    std::erase(expected, '\r');
    // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing two 65 MiB texts; the
    // size check after it gives a readable figure.
    EXPECT_TRUE(text.bytes() == expected);
    EXPECT_EQ(text.bytes().size(), expected.size());

    // One CR, far into the second half, is still found and dropped.
    std::string oneCr = expected;
    // Three quarters of the way in lies inside the second half, so the half read second must find
    // its own CR.
    oneCr.insert(oneCr.size() / 4 * 3, "\r");
    const LogText dropped = readLines(dir.write("one-cr.log", oneCr));
    EXPECT_TRUE(dropped.bytes() == expected);
}

// A log without CRs is mapped. Cut short by another process while mapped, it
// reads as zeros from the cut on, instead of ending the program, and says so.
TEST(Loading, AMappedLogCutShortReadsZerosFromTheCutAndSaysSo) {
    const test::ScratchDir dir;
    std::string bytes;
    // Five pages of 4096 bytes of lines with no CR, so the log is mapped and not copied.
    for (int i = 0; bytes.size() < 5 * 4096; ++i) {
        bytes += "line " + std::to_string(i) + "\n";
    }
    const std::string path = dir.write("cut.log", bytes);
    const LogText text = readLines(path);
    EXPECT_FALSE(text.wasCut());
    // 5000 lies on the second page, so the cut leaves part of one page and drops the pages after
    // it.
    constexpr std::size_t cutAt = 5000;
    std::filesystem::resize_file(path, cutAt);
    // The read must come before wasCut is checked: it is this copy touching the lost bytes that
    // makes the text say it was cut.
    const std::string seen(text.bytes());
    EXPECT_TRUE(text.wasCut());
    // The text keeps its full size; only its content past the cut turns to zeros.
    ASSERT_EQ(seen.size(), bytes.size());
    EXPECT_EQ(seen.substr(0, cutAt), bytes.substr(0, cutAt));
    EXPECT_EQ(seen.find_first_not_of('\0', cutAt), std::string::npos);

    // A log with CRs is copied, so cutting the file leaves it whole.
    const std::string crPath = dir.write("cr.log", "a\r\n" + bytes);
    const LogText copied = readLines(crPath);
    // The file is emptied after the read, yet the copy must stay as read, CR gone, and report no
    // cut.
    std::filesystem::resize_file(crPath, 0);
    EXPECT_EQ(copied.bytes(), "a\n" + bytes);
    EXPECT_FALSE(copied.wasCut());
}

// A log cut short while it is analysed reads as zeros from the cut on: the
// times of the events read before the cut then fail one after another. The
// first that fails looks at the cut, and the job fails at once with the
// error of a log that could not be read, rather than after every event's
// time failed in turn: it never reaches the checkout periods, whose share
// of the progress begins at 0.92 (LogAnalyzer.cpp).
TEST(Loading, ALogCutShortWhileAnalysedFailsAtItsFirstUnreadableTime) {
    const test::ScratchDir dir;
    std::string bytes = reportHeader + "\nSTART srv 03/14/2023 08:00:00\n";
    // 150 000 OUT lines all at 09:00:00, enough events that progress passes 0.3 while they are
    // still being extracted.
    for (int n = 0; n < 150000; ++n) {
        const std::string id = std::to_string(n);
        bytes += "OUT cad 1.0 floating u" + std::to_string(n % 50) + " ws /dev/pts/1 1 1 0 h" + id +
                 " 0 0 0 0 0 03/14 09:00:00\n";
    }
    const std::string path = dir.write("cut.log", bytes);
    JobControl control;
    std::atomic<bool> cut = false;
    std::atomic<double> highest = 0;
    // The listener watches only the Analysing stage and records the highest fraction reached in
    // it.
    control.setListener([&] {
        const JobProgress now = control.progress();
        if (now.stage != JobStage::Analysing) {
            return;
        }
        highest.store(std::max(highest.load(), now.fraction));
        // Halfway through the extraction: every event it made reads zeros.
        if (now.fraction >= 0.3 && !cut.exchange(true)) {
            std::filesystem::resize_file(path, 0);
        }
    });
    AnalysisOptions options;
    options.control = &control;
    // The job must fail with the error of a file that could not be opened, naming the log.
    EXPECT_EQ(raisedBy([&] { LogAnalyzer(path, dir.path().string(), options); }),
              "CannotOpenFileException: Unable to open file: " + path);
    EXPECT_TRUE(cut.load());
    // Staying under 0.9 shows the job stopped before the checkout periods, which begin at 0.92.
    EXPECT_LT(highest.load(), 0.9);
}

// A SIGBUS that is not a mapped log's still ends the program.
TEST(LoadingDeathTest, OtherBusErrorsStillEndTheProgram) {
    const test::ScratchDir dir;
    // Two pages of an ordinary file, mapped below; the read at 4096 falls on the second page.
    const std::string path = dir.write("other.bin", std::string(8192, 'x'));
    // Reading a log that has no CR maps it, as above, so the handler is in place before the
    // foreign mapping fails.
    const LogText mapped = readLines(dir.write("mapped.log", "a\n")); // the handler is in place
    // Truncating the other file to 0 while it is mapped makes the read fault; the empty pattern
    // accepts any output as long as the program dies.
    EXPECT_DEATH(
        {
            const int fd = ::open(path.c_str(), O_RDONLY);
            auto* other =
                static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
            ::ftruncate(::open(path.c_str(), O_RDWR), 0);
            std::fprintf(stderr, "read %d\n", other[4096]);
        },
        "");
    // The death happens in gtest's child process; here the mapped log was never cut, and it must
    // still say so.
    EXPECT_FALSE(mapped.wasCut());
}

TEST(Loading, UnopenablePathsRaiseCannotOpenFile) {
    const test::ScratchDir dir;
    const std::string missing = dir.file("missing.log");
    const std::string directory = dir.path().string();
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    // A missing file, an empty path and a directory all fail; the empty path has its own message,
    // and a directory fails although it exists.
    const std::vector<Case> cases = {
        {"missing file", missing, "CannotOpenFileException: Unable to open file: " + missing},
        {"empty path", "", "CannotOpenFileException: No file selected"},
        {"directory", directory, "CannotOpenFileException: Unable to open file: " + directory},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // canOpenForReading, readLines and LogAnalyzer must agree on each path, the last two with
        // the same message.
        EXPECT_FALSE(canOpenForReading(row.path));
        EXPECT_EQ(raisedBy([&] { readLines(row.path); }), row.expected);
        EXPECT_EQ(raisedBy([&] { LogAnalyzer(row.path, dir.path().string()); }), row.expected);
    }
}

TEST(Loading, TheAnalyzerReadsTheFileAtItsInputPath) {
    const test::ScratchDir dir;
    // CR LF lines: the header, an empty line, START and the empty line after the final LF make
    // four lines.
    const std::string path =
        dir.write("srv.log", reportHeader + "\r\n\r\nSTART a 01/02/2013 0:0\r\n");
    const LogAnalyzer analyzer(path, "out");
    EXPECT_EQ(analyzer.inputPaths().front(), path);
    // The base name is the file name without its extension, srv from srv.log.
    EXPECT_EQ(analyzer.baseName(), "srv");
    EXPECT_EQ(analyzer.outputDir(), "out");
    EXPECT_EQ(analyzer.input().text().lineCount(), 4u);
    ASSERT_EQ(analyzer.events().rows().size(), 1u);
    // The row is START, date, time, then the server name, though the line gives the server first;
    // the time 0:0 is kept as written.
    EXPECT_EQ(analyzer.events().rowText(0),
              (std::vector<std::string>{"START", "01/02/2013", "0:0", "a"}));
}

struct DetectCase {
    const char* name;
    std::vector<std::string> lines;
    LogFormat format; // Unknown: the format error
};

// lineNumber - 1 filler lines, then the header, so the header sits on lineNumber; lineNumber must
// be at least 1.
std::vector<std::string> withHeaderOnLine(std::size_t lineNumber, const std::string& filler) {
    std::vector<std::string> lines(lineNumber - 1, filler);
    lines.push_back(reportHeader);
    return lines;
}

TEST(FormatDetection, TheFirstDecidingLineWins) {
    const std::vector<DetectCase> cases = {
        {"report header on line 1", {reportHeader}, LogFormat::ReportLog},
        {"header text inside a line", {"## ZKV Report Log Format ##"}, LogFormat::ReportLog},
        {"ISV line", {isvLine}, LogFormat::IsvLog},
        {"ISV line before a report header", {"x", isvLine, reportHeader}, LogFormat::IsvLog},
        {"report header before an ISV line", {reportHeader, isvLine}, LogFormat::ReportLog},
        {"header and ISV bytes on one line",
         {"12/30/2012 08:00 (v) ZKV Report Log Format"},
         LogFormat::ReportLog},
        {"the four ISV bytes in any order", {") ( : /"}, LogFormat::IsvLog},
        {"(zkv) never decides for ISV", {"12/30/2012 08:00 (zkv) up"}, LogFormat::Unknown},
        {"(zkv) beside another group", {"12/30/2012 08:00 (zkv) (vend)"}, LogFormat::Unknown},
        {"(zkv) line, then a report header",
         {"12/30/2012 08:00 (zkv) up", reportHeader},
         LogFormat::ReportLog},
        {"another word in parentheses", {"12/30/2012 08:00 (zkvx) up"}, LogFormat::IsvLog},
        {"(ZKV) differs in case", {"12/30/2012 08:00 (ZKV) up"}, LogFormat::IsvLog},
        {"header on line 200", withHeaderOnLine(200, "12/30/2012 08:00 no group"),
         LogFormat::ReportLog},
        {"no slash", {"12-30-2012 08:00 (vend)"}, LogFormat::Unknown},
        {"no colon", {"12/30/2012 0800 (vend)"}, LogFormat::Unknown},
        {"no opening parenthesis", {"12/30/2012 08:00 vend)"}, LogFormat::Unknown},
        {"no closing parenthesis", {"12/30/2012 08:00 (vend"}, LogFormat::Unknown},
        {"header in other case", {"zkv report log format"}, LogFormat::Unknown},
        {"header split over two lines", {"ZKV Report", "Log Format"}, LogFormat::Unknown},
        {"empty file", {""}, LogFormat::Unknown},
    };
    for (const DetectCase& row : cases) {
        SCOPED_TRACE(row.name);
        // An Unknown row expects the format error; the others expect the format detected.
        if (row.format == LogFormat::Unknown) {
            EXPECT_EQ(raisedBy([&] { test::analyzeLines(row.lines); }), formatError);
        } else {
            EXPECT_EQ(test::analyzeLines(row.lines)->format(), row.format);
        }
    }
}

TEST(FormatDetection, AnEmptyFileOnDiskIsOneEmptyLineAndTheFormatError) {
    const test::ScratchDir dir;
    const std::string path = dir.write("empty.log", "");
    // An empty file on disk reads as one empty line, which decides no format.
    EXPECT_EQ(readLines(path).lineCount(), 1u);
    EXPECT_EQ(raisedBy([&] { LogAnalyzer(path, dir.path().string()); }), formatError);
}

TEST(ReportNames, BaseNameIsTheFileNameWithoutItsLastExtension) {
    // Both slash and backslash separate directories, a dot in a directory name is no extension,
    // only the last extension goes, a name that is all extension or a trailing separator gives an
    // empty base, a trailing dot goes, and spaces stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\logs\\server.2012.log", "server.2012"},
        {"C:\\old.logs\\server", "server"},
        {".log", ""},
        {"C:\\logs\\.log", ""},
        {"/var/log/zkv/report.txt", "report"},
        {"C:\\logs/sub\\srv.log", "srv"},
        {"C:/logs\\sub/srv.log", "srv"},
        {"srv.log", "srv"},
        {"srv", "srv"},
        {"srv.", "srv"},
        {"dir\\", ""},
        {"", ""},
        {" a b .log", " a b "},
    };
    for (const auto& [path, base] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(baseNameOf(path), base);
    }
}

TEST(ReportNames, PathsAreJoinedWithSlashPerFormat) {
    const auto report = test::analyzeText(reportHeader, "C:\\logs\\server.log", "C:\\out");
    // The output folder and the base name are always joined with a slash; a report log has five
    // reports in this order.
    EXPECT_EQ(zkv::ReportSet(*report).paths(), (std::vector<std::string>{
                                                   "C:\\out/server_Summary.txt",
                                                   "C:\\out/server_AllEventData.txt",
                                                   "C:\\out/server_UsageOverTime.csv",
                                                   "C:\\out/server_UsageDuration.csv",
                                                   "C:\\out/server_TotalDuration.csv",
                                               }));
    const auto isv = test::analyzeText(isvLine, "C:\\logs\\server.log", "C:\\out");
    // An ISV log has only the first three reports, no duration reports.
    EXPECT_EQ(zkv::ReportSet(*isv).paths(), (std::vector<std::string>{
                                                "C:\\out/server_Summary.txt",
                                                "C:\\out/server_AllEventData.txt",
                                                "C:\\out/server_UsageOverTime.csv",
                                            }));
    const auto trailing = test::analyzeText(isvLine, "C:\\logs\\server.log", "C:\\out\\");
    // A separator already ending the folder is kept, so the joined path holds two.
    EXPECT_EQ(zkv::ReportSet(*trailing).paths().front(), "C:\\out\\/server_Summary.txt");
    const auto slashed = test::analyzeText(isvLine, "server.log", "/out/");
    EXPECT_EQ(zkv::ReportSet(*slashed).paths().front(), "/out//server_Summary.txt");
}

TEST(ReportNames, ListExistingReportsAppendsEachExistingPathAndLineFeed) {
    const test::ScratchDir dir;
    const std::string out = dir.path().string();
    const std::string stem = out + "/server";
    const auto report = test::analyzeText(reportHeader, "C:\\logs\\server.log", out);
    const auto isv = test::analyzeText(isvLine, "C:\\logs\\server.log", out);

    std::string none = "kept\n";
    // With no report on disk the text given is left as it is.
    zkv::ReportSet(*report).listExisting(none);
    EXPECT_EQ(none, "kept\n");

    // An empty file still counts as existing.
    dir.write("server_UsageOverTime.csv", "");
    std::string one;
    zkv::ReportSet(*report).listExisting(one);
    EXPECT_EQ(one, stem + "_UsageOverTime.csv\n");

    dir.write("server_TotalDuration.csv", "x");
    dir.write("server_AllEventData.txt", "x");
    dir.write("server_UsageDuration.csv", "x");
    // A directory in the Summary report's place is not listed, so only the four files follow, in
    // report order, after the kept text.
    std::filesystem::create_directory(dir.path() / "server_Summary.txt");
    std::string all = "kept\n";
    zkv::ReportSet(*report).listExisting(all);
    EXPECT_EQ(all, "kept\n" + stem + "_AllEventData.txt\n" + stem + "_UsageOverTime.csv\n" + stem +
                       "_UsageDuration.csv\n" + stem + "_TotalDuration.csv\n");

    // An ISV log has no duration reports, so existing ones are not its business.
    std::string isvList;
    // Of its three reports the ISV log lists two: its Summary path is the directory.
    zkv::ReportSet(*isv).listExisting(isvList);
    EXPECT_EQ(isvList, stem + "_AllEventData.txt\n" + stem + "_UsageOverTime.csv\n");
}

} // namespace
} // namespace zkv
