// Logs as they arrive from servers and from people: empty, binary, compressed,
// cut off, with odd line ends, impossible dates, stray quotes, a line of 100 MB
// and a log still being written. Each run of the real tool ends in the
// documented error or in the right reports, and leaves nothing else behind.
#include "LogAnalyzer.h"
#include "ReportSet.h"
#include "RobustnessTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const std::string missingData = "zkvlogreader-cli: Missing data on line ";
const std::string subscript = "zkvlogreader-cli: invalid vector<T> subscript\n";
const std::string leftOut =
    "zkvlogreader-cli: the last line of server.log is incomplete and was left out\n";
const std::string noEvents = "zkvlogreader-cli: no license events found in server.log: is it a "
                             "ZKV report log or ISV debug log?\n";
const std::string damagedGzip = "zkvlogreader-cli: Unable to open file: server.log\n";
const std::string badLexicalCast =
    "zkvlogreader-cli: bad lexical cast: source type value could not be interpreted as target\n";

// `text` with its first `from` replaced by `to`; the fixture must hold `from`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "no " << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// `text` up to the end of its first `through`, as if the copy stopped there.
std::string cutAfter(const std::string& text, const std::string& through) {
    const std::size_t at = text.find(through);
    EXPECT_NE(at, std::string::npos) << "no " << through;
    return text.substr(0, at == std::string::npos ? 0 : at + through.size());
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string lineEndsToCr(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// A gzip header, then bytes of every value but the four that together make a
// line pass the ISV test: no deflate data, so the gzip data is damaged.
std::string binaryBytes() {
    std::string bytes = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03";
    std::uint32_t state = 12345;
    while (bytes.size() < 8192) {
        state = state * 1103515245u + 12345u;
        const char c = static_cast<char>(state >> 24);
        if (c != '/' && c != ':' && c != '(' && c != ')') {
            bytes.push_back(c);
        }
    }
    return bytes;
}

struct BadInput {
    const char* name;
    std::string bytes;
    int status = 0;
    std::string err{};
    const char* reports = nullptr; // the fixture folder whose reports are written
};

std::vector<BadInput> badInputs() {
    const std::string report = fixtureLog("report_log");
    const std::string isv = fixtureLog("isv_log");
    const std::string firstCheckout = "03/14 08:30:00";
    const std::string startDate = "START rb-srv 03/14/2023";
    return {
        {"empty file", "", 1, formatError},
        {"NUL bytes only", std::string(65536, '\0'), 1, formatError},
        {"binary bytes behind a gzip header", binaryBytes(), 1, damagedGzip},
        {"a compressed report log", fixtureLog("zipped_report_log"), 0, "", "report_log"},
        {"a report log ending in NUL bytes, as a server that crashed may leave it",
         report + std::string(4096, '\0'), 0, "", "report_log"},
        {"a byte-order mark before the report-log header", "\xef\xbb\xbf" + report, 0, "",
         "report_log"},
        {"a compressed log whose bytes would pass the ISV test", fixtureLog("zipped_isv_log"), 0,
         "", "isv_log"},

        {"report log cut inside its last time: the shortened time stands",
         report.substr(0, report.size() - 4), 0, "", "report_cut_in_time"},
        {"report log cut inside a checkout: too few tokens, so the line is left out",
         cutAfter(report, "OUT alpha 1.0 floating bob ws-bob /dev/pts/2 1 2"), 0, leftOut,
         "report_cut_in_checkout"},
        {"report log cut after a checkout's hour: a time without minutes is left out",
         cutAfter(report, "03/14 09:"), 0, leftOut, "report_cut_in_checkout"},
        {"report log cut inside a checkout, then a line end: too few tokens",
         cutAfter(report, "OUT alpha 1.0 floating bob ws-bob /dev/pts/2 1 2") + "\n", 1,
         missingData + "5\n"},
        {"ISV log cut inside a host: the host is shortened", cutAfter(isv, "bob@ws-b"), 0, "",
         "isv_cut_in_host"},
        {"ISV log cut behind a user's @: no host, so the line is left out", cutAfter(isv, "bob@"),
         0, leftOut, "isv_cut_behind_at"},
        {"ISV log cut behind a user's @, then a line end: no host", cutAfter(isv, "bob@") + "\r\n",
         1, subscript},
        {"ISV log cut inside its server start: too few tokens, so the line is left out",
         cutAfter(isv, "Server started on"), 0, leftOut + noEvents, "isv_cut_in_start"},

        {"report log with CR LF line ends", replacedAll(report, "\n", "\r\n"), 0, "", "report_log"},
        {"report log with CR line ends is one line without events", lineEndsToCr(report), 0,
         noEvents, "report_cr_only"},
        {"ISV log with CR line ends is one line: only the start counts", lineEndsToCr(isv), 0, "",
         "isv_cr_only"},
        {"an ISV line before a report-log header: analysed as an ISV log", isv + report, 0, "",
         "isv_log"},

        {"year before 1400", replaced(report, startDate, "START rb-srv 03/14/1300"), 1,
         "zkvlogreader-cli: Year is out of valid range: 1400..9999\n"},
        {"year after 9999", replaced(report, startDate, "START rb-srv 03/14/10000"), 1,
         "zkvlogreader-cli: Year is out of valid range: 1400..9999\n"},
        {"year beyond the date library's numbers",
         replaced(report, startDate, "START rb-srv 03/14/99999"), 1, badLexicalCast},
        {"month 13", replaced(report, firstCheckout, "13/14 08:30:00"), 1,
         "zkvlogreader-cli: Month number is out of range 1..12\n"},
        {"month 0", replaced(report, firstCheckout, "00/14 08:30:00"), 1,
         "zkvlogreader-cli: Month number is out of range 1..12\n"},
        {"day 32", replaced(report, firstCheckout, "03/32 08:30:00"), 1,
         "zkvlogreader-cli: Day of month value is out of range 1..31\n"},
        {"February 29 of a common year", replaced(report, firstCheckout, "02/29 08:30:00"), 1,
         "zkvlogreader-cli: Day of month is not valid for year\n"},
        {"a letter in the month", replaced(report, firstCheckout, "0x/14 08:30:00"), 1,
         badLexicalCast},
        {"a time without a colon", replaced(report, firstCheckout, "03/14 0830"), 1, subscript},
        {"two-token line with a garbage year",
         replaced(report, "PRODUCT", "03/14/20x3 DATESTAMP\nPRODUCT"), 1, badLexicalCast},
        {"two-token line that is no date leaves the year alone",
         replaced(report, "PRODUCT", "garbage DATESTAMP\nPRODUCT"), 0, "", "report_log"},

        {"unmatched quote before a checkout's product swallows the line",
         replaced(report, "OUT alpha 1.0 floating bob", "OUT \"alpha 1.0 floating bob"), 1,
         missingData + "5\n"},
        {"unmatched quote before a checkout's last token",
         replaced(report, "03/14 09:00:00", "03/14 \"09:00:00"), 0, "", "report_log"},
        {"unmatched quote before an ISV user and host",
         replaced(isv, "floating bob@ws-bob", "floating \"bob@ws-bob"), 0, "", "isv_log"},
        {"unmatched quote opening ISV checkin details",
         replaced(isv, "IN: (INACTIVE)", "IN: \"(INACTIVE)"), 1, subscript},
    };
}

// The folder after the run: the log, untouched, and the reports of `reports`.
void expectAftermath(const ScratchDir& work, const FileState& log, const char* reports) {
    log.expectUnchanged();
    EXPECT_EQ(entryNames(work.path()), (std::vector<std::string>{"out", "server.log"}));
    const std::vector<std::string> names =
        reports != nullptr ? fixtureReports(reports) : std::vector<std::string>{};
    EXPECT_EQ(entryNames(work.path() / "out"), sorted(names));
    if (reports != nullptr) {
        expectReports(work.path() / "out", reports);
    }
}

// Runs the tool on server.log in `work` (reports to "out") and checks its
// status, its output, the reports and that the log was left alone.
void expectOutcome(const ScratchDir& work, int status, const std::string& err,
                   const char* reports) {
    const FileState log(work.path() / "server.log");

    const CliRun run = runCli(work.path(), {"server.log", "out"});
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.err, err);
    const std::vector<std::string> names =
        reports != nullptr ? fixtureReports(reports) : std::vector<std::string>{};
    EXPECT_EQ(run.out, listing("out", names));
    expectAftermath(work, log, reports);
}

TEST(BadInput, EndsInTheDocumentedErrorOrInTheRightReports) {
    for (const BadInput& row : badInputs()) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        fs::create_directory(work.path() / "out");
        writeFile(work.path() / "server.log", row.bytes);
        expectOutcome(work, row.status, row.err, row.reports);
    }
}

// Written in blocks, so that neither the test nor the file system holds the
// line as one string; the tool itself must take it whole.
void writeWithHugeLine(const fs::path& path, const std::string& before, const std::string& after) {
    constexpr std::size_t hugeLine = std::size_t(100) << 20;
    std::string block;
    while (block.size() < (std::size_t(1) << 20)) {
        block += std::string(99, 'x') + ' ';
    }
    std::ofstream out(path, std::ios::binary);
    out << before;
    for (std::size_t written = 0; written < hugeLine; written += block.size()) {
        out.write(block.data(), std::streamsize(std::min(block.size(), hugeLine - written)));
    }
    out << '\n' << after;
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
}

TEST(BadInput, ALineOf100MegabytesIsTakenWhole) {
    const std::string report = fixtureLog("report_log");
    const std::size_t headerEnd = report.find('\n') + 1;
    const struct {
        const char* name;
        std::string before;
        std::string after;
        int status;
        std::string err;
        const char* reports;
    } rows[] = {
        {"alone, it decides no format", "", "", 1, formatError, nullptr},
        {"behind a report-log header, it yields no event", report.substr(0, headerEnd),
         report.substr(headerEnd), 0, "", "report_log"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScratchDir work;
        fs::create_directory(work.path() / "out");
        writeWithHugeLine(work.path() / "server.log", row.before, row.after);
        expectOutcome(work, row.status, row.err, row.reports);
    }
}

// Every line of the growing log is exactly this long, so no line straddles a
// page of the file: the writer's appends then become visible whole.
constexpr std::size_t lineLength = 128;

std::string paddedLine(std::string line) {
    EXPECT_LT(line.size(), lineLength);
    line.resize(lineLength - 1, ' ');
    return line + '\n';
}

std::string checkoutLine(std::size_t n) {
    char user[16];
    std::snprintf(user, sizeof user, "u%06zu", n);
    return paddedLine("OUT alpha 1.0 floating " + std::string(user) + " ws /dev/pts/1 1 " +
                      std::to_string(n) + " 0 h" + std::to_string(n) + " 0 0 0 0 0 03/14 09:00:00");
}

std::size_t userCount(const std::string& summary) {
    const std::string heading = "Users(s): (";
    const std::size_t at = summary.find(heading);
    return at == std::string::npos ? 0 : std::stoul(summary.substr(at + heading.size()));
}

// A server appends checkouts, each by a new user, while the tool reads the log.
// The reports must be exactly those of the log cut after some whole line.
TEST(BadInput, AGrowingLogIsReadAsAPrefixOfWholeLines) {
    const ScratchDir work;
    fs::create_directory(work.path() / "out");
    const fs::path logPath = work.path() / "server.log";
    constexpr std::size_t firstLines = 20000;
    constexpr std::size_t mostAppended = 200000;
    std::string start =
        paddedLine("ZKV Report Log Format 3") + paddedLine("START rb-srv 03/14/2023 08:00:00");
    for (std::size_t n = 0; n < firstLines; ++n) {
        start += checkoutLine(n);
    }
    writeFile(logPath, start);

    std::atomic<bool> stop{false};
    std::size_t appended = 0;
    std::thread server([&] {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        while (!stop && appended < mostAppended) {
            const std::string line = checkoutLine(firstLines + appended);
            ASSERT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
            ++appended;
        }
        ::close(fd);
    });
    CliRun run = runCli(work.path(), {"server.log", "out"});
    stop = true;
    server.join();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, listing("out", reportNames("report_log", "server")));
    const std::string summary = readFile(work.path() / "out" / "server_Summary.txt");
    const std::size_t seen = userCount(summary);
    ASSERT_GE(seen, firstLines);
    ASSERT_LE(seen, firstLines + appended);

    // The same analysis of the first lines seen, in memory.
    const std::string whole = readFile(logPath);
    const ScratchDir expected;
    const LogAnalyzer prefix(LogText::fromBytes(whole.substr(0, (seen + 2) * lineLength)),
                             "server.log", expected.path().string());
    zkv::ReportSet(prefix).writeAll();
    for (const std::string& name : reportNames("report_log", "server")) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(work.path() / "out" / name), readFile(expected.path() / name));
    }
    EXPECT_EQ(entryNames(work.path()), (std::vector<std::string>{"out", "server.log"}));
}

// A server writes each line in two writes, so a log read meanwhile mostly ends
// inside a line; the cut falls into a different field of each line. Every run
// of the tool must succeed, leaving out the unfinished line where it would stop
// the analysis.
TEST(BadInput, ALogWrittenInTwoWritesPerLineIsAnalysedWhileItGrows) {
    const ScratchDir work;
    fs::create_directory(work.path() / "out");
    const fs::path logPath = work.path() / "server.log";
    writeFile(logPath, "ZKV Report Log Format 3\nSTART rb-srv 03/14/2023 08:00:00\n"
                       "PRODUCT alpha 1.0 floating 9\n");
    const auto lineOf = [](std::size_t n) {
        const std::string user = "u" + std::to_string(n / 3);
        const std::string handle = "h" + std::to_string(n / 3);
        const std::string time = "09:" + std::to_string(10 + n % 50) + ":00";
        switch (n % 3) {
        case 0:
            return "OUT alpha 1.0 floating " + user + " ws /dev/pts/1 1 1 0 " + handle +
                   " 0 0 0 0 0 03/14 " + time + "\n";
        case 1:
            return "DENY alpha 1.0 " + user + " ws /dev/pts/1 -4 1 0 03/14 " + time + "\n";
        default:
            return "IN USER_CHECKIN alpha 1.0 " + user + " ws /dev/pts/1 1 0 0 " + handle +
                   " 03/14 " + time + "\n";
        }
    };
    std::atomic<bool> stop{false};
    std::thread server([&] {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (std::size_t n = 0; !stop; ++n) {
            const std::string line = lineOf(n);
            const std::size_t cut = 1 + n * 7 % (line.size() - 1);
            ASSERT_EQ(::write(fd, line.data(), cut), ssize_t(cut));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            ASSERT_EQ(::write(fd, line.data() + cut, line.size() - cut),
                      ssize_t(line.size() - cut));
        }
        ::close(fd);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::size_t runs = 0;
    std::size_t warned = 0;
    while (runs < 40 && (runs < 5 || std::chrono::steady_clock::now() < until)) {
        const CliRun run = runCli(work.path(), {"--force", "--quiet", "server.log", "out"});
        ++runs;
        SCOPED_TRACE("run " + std::to_string(runs));
        EXPECT_EQ(run.status, 0);
        if (run.err == leftOut) {
            ++warned;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    stop = true;
    server.join();
    // Most of the time the log ends inside a line that cannot be analysed yet.
    EXPECT_GT(warned, 0u) << "of " << runs << " runs";
}

} // namespace
} // namespace zkv::test
