// Report folders that fail for real: a file system that fills up, a read-only
// folder, things named like reports that are no files, a folder that goes away
// while the question waits. Each failure names its path in one message, the
// reports written before it stay whole, and the log is never touched.
#include "RobustnessTestSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <thread>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

const std::string summary = "server_Summary.txt";
const std::string usageOverTime = "server_UsageOverTime.csv";
const std::string usageDuration = "server_UsageDuration.csv";
const std::string cannotOpen = "zkvlogreader-cli: Unable to open file: out/";
const std::string cannotWrite = "zkvlogreader-cli: Unable to write file: out/";
const std::string oldBytes = "an old report\r\n";

// A working folder holding the fixture log and the folder `out`.
struct Workplace {
    explicit Workplace(const char* log = "report_log") {
        fs::create_directory(out);
        fs::copy_file(casesDir / log / "server.log", work.path() / "server.log");
    }
    ScratchDir work;
    fs::path out = work.path() / "out";
};

// The reports of `written` are whole, the names of `left` are there too,
// nothing else is in `out`, and the log is as it was.
void expectAftermath(const Workplace& place, const FileState& log,
                     const std::vector<std::string>& written,
                     const std::vector<std::string>& left = {}) {
    log.expectUnchanged();
    EXPECT_EQ(entryNames(place.work.path()), (std::vector<std::string>{"out", "server.log"}));
    std::vector<std::string> present = written;
    present.insert(present.end(), left.begin(), left.end());
    EXPECT_EQ(entryNames(place.out), sorted(present));
    for (const std::string& name : written) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(place.out / name), readFile(casesDir / "report_log" / name));
    }
}

// Leaves a Unix socket file at `path`; no one listens on it any more.
void bindSocket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

struct Obstacle {
    const char* name;
    std::function<void(const fs::path& out)> place; // puts the obstacle into `out`
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> written{}; // complete reports afterwards
    std::vector<std::string> left{};    // other names in `out` afterwards
};

const std::vector<Obstacle> obstacles = {
    {"a folder named like a report counts as absent, and cannot be written",
     [](const fs::path& out) { fs::create_directory(out / usageDuration); },
     {"server.log", "out"},
     1,
     cannotOpen + usageDuration + ": Is a directory\n",
     {summary, usageOverTime},
     {usageDuration}},
    {"a dangling link named like a report, into a missing folder",
     [](const fs::path& out) { fs::create_symlink("missing/summary.txt", out / summary); },
     {"server.log", "out"},
     1,
     cannotOpen + summary + ": No such file or directory\n",
     {},
     {summary}},
    {"a dangling link named like a report counts as absent; the report goes where it points",
     [](const fs::path& out) { fs::create_symlink("linked.txt", out / summary); },
     {"server.log", "out"},
     0,
     "",
     {summary, usageOverTime, usageDuration, "server_TotalDuration.csv"},
     {"linked.txt"}},
    {"a FIFO named like a report is asked about, without waiting for a writer",
     [](const fs::path& out) { ASSERT_EQ(::mkfifo((out / summary).c_str(), 0600), 0); },
     {"server.log", "out"},
     3,
     question + "out/" + summary + "\n" + notOverwritten,
     {},
     {summary}},
    {"a socket named like a report counts as absent, and cannot be written",
     [](const fs::path& out) { bindSocket(out / summary); },
     {"server.log", "out"},
     1,
     cannotOpen + summary + ": No such device or address\n",
     {},
     {summary}},
    {"a FIFO named like a report that no one reads fails at once, not waiting for a reader",
     [](const fs::path& out) { ASSERT_EQ(::mkfifo((out / usageOverTime).c_str(), 0600), 0); },
     {"--force", "server.log", "out"},
     1,
     cannotOpen + usageOverTime + ": No such device or address\n",
     {summary},
     {usageOverTime}},
};

TEST(FileSystemFault, ThingsNamedLikeReports) {
    for (const Obstacle& row : obstacles) {
        SCOPED_TRACE(row.name);
        const Workplace place;
        const FileState log(place.work.path() / "server.log");
        row.place(place.out);

        const CliRun run = runCli(place.work.path(), row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.out, row.status == 0 ? listing("out", row.written) : "");
        expectAftermath(place, log, row.written, row.left);
    }
}

TEST(FileSystemFault, AFileSystemThatFillsUp) {
    const Workplace place;
    const PrivateMount full(place.out, MountKind::FullAfterOnePage);
    if (!full.mounted()) {
        GTEST_SKIP() << full.error();
    }
    const FileState log(place.work.path() / "server.log");

    // The summary takes the one page; the next report finds no room, and no
    // part of it is left behind.
    const CliRun run = runCli(place.work.path(), {"server.log", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, cannotWrite + usageOverTime + ": No space left on device\n");
    EXPECT_EQ(run.out, "");
    expectAftermath(place, log, {summary});
}

TEST(FileSystemFault, AReadOnlyFolder) {
    const std::string readOnlyReason = ": Read-only file system\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* typed;
        int status;
        std::string err;
    } rows[] = {
        {"answered No, the old report is kept",
         {"server.log", "out"},
         "n\n",
         3,
         question + "out/" + summary + "\n[y/N] "},
        {"answered Yes, the first report cannot be opened",
         {"server.log", "out"},
         "y\n",
         1,
         question + "out/" + summary + "\n[y/N] " + cannotOpen + summary + readOnlyReason},
        {"with --force, the first report cannot be opened",
         {"--force", "server.log", "out"},
         nullptr,
         1,
         cannotOpen + summary + readOnlyReason},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Workplace place;
        writeFile(place.out / summary, oldBytes);
        const FileState log(place.work.path() / "server.log");
        const FileState old(place.out / summary);
        const PrivateMount readOnly(place.out, MountKind::ReadOnly);
        if (!readOnly.mounted()) {
            GTEST_SKIP() << readOnly.error();
        }

        const CliRun run = runCli(place.work.path(), row.args, row.typed);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.out, "");
        old.expectUnchanged();
        expectAftermath(place, log, {}, {summary});
    }
}

// The list of written reports goes to stdout; when stdout cannot take it, the
// run fails with one message although the reports themselves are written.
TEST(FileSystemFault, AStdoutThatCannotBeWritten) {
    const std::string lost =
        "zkvlogreader-cli: Unable to write file: standard output: No space left on device\n";
    const std::vector<std::string> all = fixtureReports("report_log");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<std::string> written;
    } rows[] = {
        {"the list of reports is lost", {"server.log", "out"}, 1, lost, all},
        {"--quiet has nothing to lose", {"--quiet", "server.log", "out"}, 0, "", all},
        {"--version is lost", {"--version"}, 1, lost, {}},
        {"--help is lost", {"--help"}, 1, lost, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Workplace place;
        const FileState log(place.work.path() / "server.log");

        CliProcess cli(place.work.path(), row.args, {.stdoutTo = "/dev/full"});
        const CliRun run = cli.finish();
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err, row.err);
        expectAftermath(place, log, row.written);
    }
}

// A FIFO named like a report that someone reads takes the report like a file,
// also when the reader is slow and the pipe fills up on the way.
TEST(FileSystemFault, AFifoWithAReaderReceivesTheWholeReport) {
    const Workplace place;
    std::string log = "ZKV Report Log Format 3\nSTART rb-srv 03/14/2023 08:00:00\n";
    for (int n = 0; n < 5000; ++n) {
        const std::string id = std::to_string(n);
        log += "OUT alpha 1.0 floating u" + id + " ws /dev/pts/1 1 " + id + " 0 h" + id +
               " 0 0 0 0 0 03/14 09:00:00\n";
    }
    writeFile(place.work.path() / "server.log", log);
    const CliRun plain = runCli(place.work.path(), {"server.log", "out"});
    ASSERT_EQ(plain.status, 0);
    const std::string expected = readFile(place.out / usageOverTime);
    ASSERT_GT(expected.size(), std::size_t(1) << 16) << "the report must not fit into a pipe";
    fs::remove(place.out / usageOverTime);
    ASSERT_EQ(::mkfifo((place.out / usageOverTime).c_str(), 0600), 0);

    // Open before the tool runs, without waiting for it; read only once it wrote.
    const int fd = ::open((place.out / usageOverTime).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string received;
    std::thread reader([&] {
        pollfd ready{fd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + CliProcess::hangLimit;
        bool started = false;
        while (std::chrono::steady_clock::now() < deadline && ::poll(&ready, 1, 100) >= 0) {
            if ((ready.revents & POLLIN) != 0 && !started) {
                started = true; // let the tool fill the pipe before the first read
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            char block[4096];
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got > 0) {
                received.append(block, std::size_t(got));
            } else if (started && (ready.revents & POLLHUP) != 0 && got == 0) {
                return;
            }
        }
    });
    const CliRun run = runCli(place.work.path(), {"--force", "server.log", "out"});
    reader.join();
    ::close(fd);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Sizes first: a report of this length is no readable failure message.
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// The question waits at a terminal; the folder goes before the answer comes.
TEST(FileSystemFault, TheFolderIsRemovedWhileTheQuestionWaits) {
    const Workplace place;
    writeFile(place.out / summary, oldBytes);
    const FileState log(place.work.path() / "server.log");

    CliProcess cli(place.work.path(), {"server.log", "out"}, {.terminal = true});
    const std::string asked = question + "out/" + summary + "\n[y/N] ";
    ASSERT_TRUE(cli.waitForErr(asked));
    fs::remove_all(place.out);
    cli.type("y\n");
    const CliRun run = cli.finish();

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, asked + cannotOpen + summary + ": No such file or directory\n");
    EXPECT_EQ(run.out, "");
    log.expectUnchanged();
    EXPECT_EQ(entryNames(place.work.path()), std::vector<std::string>{"server.log"});
}

// A log handed over through a pipe, as a shell's process substitution does:
// opening it waits for the writer, and it is read to its end like a file.
TEST(FileSystemFault, ALogReadFromAPipe) {
    const ScratchDir work;
    fs::create_directory(work.path() / "out");
    const fs::path pipe = work.path() / "server.log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        // Without a reader a non-blocking open fails at once: try until the tool opens.
        const auto deadline = std::chrono::steady_clock::now() + CliProcess::hangLimit;
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(fd, 0) << "the tool never opened the pipe";
        ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
        const std::string bytes = fixtureLog("report_log");
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    });
    const CliRun run = runCli(work.path(), {"server.log", "out"});
    writer.join();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, listing("out", fixtureReports("report_log")));
    expectReports(work.path() / "out", "report_log");
}

} // namespace
} // namespace zkv::test
