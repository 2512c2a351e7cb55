// How a report replaces the one before it: only once it is complete. A write
// that fails or stops half-way leaves the old report and no part of the new
// one; links named like a report keep working; the old file's mode stays; the
// hidden files of a killed job are cleared by the next one, never a live one's.
// Each case runs with both kinds of temporary file.
#include "Errors.h"
#include "PrivateMount.h"
#include "ReportStream.h"
#include "TestFiles.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// The two contents differ, so each read below tells which report is in place; both end in CRLF,
// like the reports.
const std::string oldBytes = "an old report\r\n";
const std::string newBytes = "a new report\r\n";

// Every test loops over both entries, so each rule of replacement is checked once with an unnamed
// temporary and once with a hidden one.
struct Kind {
    const char* name;
    ReportTemporary temporary;
};
const Kind kinds[] = {{"unnamed temporary", ReportTemporary::Unnamed},
                      {"hidden temporary", ReportTemporary::Hidden}};

// Writes `bytes`, then `more` blocks of a megabyte, then fails if asked.
std::function<void(std::ostream&)> writing(const std::string& bytes, int more = 0,
                                           bool failing = false) {
    // The lambda captures its arguments by copy, so the writer it returns stays usable after
    // writing() returns. One block is 1 << 20 = 1048576 bytes, so more = 3 writes about three
    // megabytes after the first line before any throw.
    return [=](std::ostream& out) {
        out << bytes;
        const std::string block(std::size_t(1) << 20, 'x');
        for (int i = 0; i < more; ++i) {
            out << block;
        }
        if (failing) {
            // The failing-write test catches exactly this type and text, so writeReportFile has to
            // let the writer's own exception pass through unchanged.
            throw std::out_of_range("invalid vector<T> subscript");
        }
    };
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits of st_mode, so the result compares directly with a value given to chmod.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The old report is written first, so the check inside the writer can tell whether the new bytes
// reached the report's name before the write ended.
TEST(ReportReplacement, AReportStaysHiddenUntilItIsComplete) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ScratchDir out;
        const std::string path = out / "server_Summary.txt";
        writeFile(path, oldBytes);
        std::vector<std::string> seenWhileWriting;
        writeReportFile(
            path,
            [&](std::ostream& stream) {
                stream << newBytes;
                // The flush pushes the new line out of the stream before the folder is listed, so
                // the listing and the read see the folder in the middle of a write rather than
                // before it.
                stream.flush();
                seenWhileWriting = entryNames(out.path());
                EXPECT_EQ(readFile(path), oldBytes);
            },
            nullptr, kind.temporary);
        EXPECT_EQ(readFile(path), newBytes);
        EXPECT_EQ(entryNames(out.path()), std::vector<std::string>{"server_Summary.txt"});
        // An unnamed temporary adds no name to the folder. A hidden one adds a second entry,
        // expected first: the prefix ".server_Summary.txt.zkvtmp-" is 27 characters, plus six
        // more, so 33 in all.
        if (kind.temporary == ReportTemporary::Unnamed) {
            EXPECT_EQ(seenWhileWriting, std::vector<std::string>{"server_Summary.txt"});
        } else {
            ASSERT_EQ(seenWhileWriting.size(), 2u);
            EXPECT_TRUE(seenWhileWriting[0].starts_with(".server_Summary.txt.zkvtmp-"))
                << seenWhileWriting[0];
            EXPECT_EQ(seenWhileWriting[0].size(),
                      std::string(".server_Summary.txt.zkvtmp-").size() + 6);
        }
    }
}

// The error passes unchanged; the folder is as it was before the write.
TEST(ReportReplacement, AFailingWriteLeavesTheOldReportAndNoTemporary) {
    for (const Kind& kind : kinds) {
        // Four cases per test: both kinds of temporary, each with an old report present and with
        // none.
        for (const bool oldReport : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (oldReport ? ", old report" : ", no report"));
            const ScratchDir out;
            const std::string path = out / "server_UsageOverTime.csv";
            if (oldReport) {
                writeFile(path, oldBytes);
            }
            // Any temporary left behind, or a report created when none existed, would change this
            // listing.
            const auto before = entryNames(out.path());
            try {
                // About three megabytes follow the first line before the throw, so the failure
                // comes well after writing has begun.
                writeReportFile(path, writing(newBytes, 3, true), nullptr, kind.temporary);
                ADD_FAILURE() << "nothing raised";
            } catch (const std::out_of_range& error) {
                EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
            }
            EXPECT_EQ(entryNames(out.path()), before);
            if (oldReport) {
                EXPECT_EQ(readFile(path), oldBytes);
            }
        }
    }
}

TEST(ReportReplacement, AFullFileSystemLeavesTheOldReportAndNoTemporary) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ScratchDir dir;
        // The mount gives the folder room for about one page of data, so any report larger than
        // that cannot be written there.
        const PrivateMount small(dir.path(), MountKind::FullAfterOnePage);
        if (!small.mounted()) {
            // Where the small file system cannot be mounted, the test is skipped rather than
            // failed.
            GTEST_SKIP() << "cannot mount a small file system here: " << small.error();
        }
        const std::string path = dir / "server_UsageOverTime.csv";
        writeFile(path, oldBytes); // takes the one page
        try {
            // The old report already holds the page, so the new line plus one megabyte cannot fit.
            // The failure is expected as CannotWriteFileException carrying ENOSPC and the report's
            // path.
            writeReportFile(path, writing(newBytes, 1), nullptr, kind.temporary);
            ADD_FAILURE() << "nothing raised";
        } catch (const CannotWriteFileException& error) {
            EXPECT_EQ(error.what(), "Unable to write file: " + path);
            EXPECT_EQ(error.systemError(), ENOSPC);
        }
        // Only the old report remains: the partly written temporary is gone, and the old bytes are
        // intact.
        EXPECT_EQ(entryNames(dir.path()), std::vector<std::string>{"server_UsageOverTime.csv"});
        EXPECT_EQ(readFile(path), oldBytes);
    }
}

// A file system with room but no free file takes no temporary. The old report
// stays, rather than being rewritten in place by one that does not fit.
TEST(ReportReplacement, AFileSystemWithoutAFreeFileKeepsTheOldReport) {
    const ScratchDir dir;
    // This mount has data room but only a few files, so the filler loop below can use up every
    // free file.
    const PrivateMount few(dir.path(), MountKind::FewFiles);
    if (!few.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << few.error();
    }
    const std::string path = dir / "server_UsageOverTime.csv";
    writeFile(path, oldBytes);
    bool filled = false;
    // Creates new files (O_EXCL) until one fails, trying at most 32. That first failure must be
    // ENOSPC, which shows that no free file is left.
    for (int n = 0; n < 32 && !filled; ++n) {
        const std::string filler = dir / ("filler" + std::to_string(n));
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        filled = fd < 0;
        if (filled) {
            ASSERT_EQ(errno, ENOSPC);
        } else {
            ::close(fd);
        }
    }
    // If all 32 fillers were created, the mount had more files than the test can use up, and the
    // checks below would prove nothing.
    ASSERT_TRUE(filled);
    const auto before = entryNames(dir.path());
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        try {
            // The failure is expected when the temporary is opened, as CannotOpenFileException
            // with ENOSPC and the report's path, not as a write error.
            writeReportFile(path, writing(newBytes, 1), nullptr, kind.temporary);
            ADD_FAILURE() << "nothing raised";
        } catch (const CannotOpenFileException& error) {
            EXPECT_EQ(error.what(), "Unable to open file: " + path);
            EXPECT_EQ(error.systemError(), ENOSPC);
        }
        // Nothing changes on failure, so the same listing taken before the loop serves both kinds.
        EXPECT_EQ(entryNames(dir.path()), before);
        EXPECT_EQ(readFile(path), oldBytes);
    }
}

// A link keeps pointing where it did; the file it names gets the report.
TEST(ReportReplacement, ALinkNamedLikeAReportKeepsWorking) {
    // Each row gives the text of the report's link, the file under the folder that should receive
    // the report, and whether that file existed before.
    const struct {
        const char* name;
        std::function<std::string(const ScratchDir&)> link; // what the report's link names
        const char* target;                                 // the file that gets the report
        bool targetExists;
    } rows[] = {
        {"relative, to an old report", [](const ScratchDir&) { return "kept/old.txt"; },
         "kept/old.txt", true},
        {"absolute, to an old report",
         [](const ScratchDir& out) { return (out.path() / "kept/old.txt").string(); },
         "kept/old.txt", true},
        {"to a link to an old report", [](const ScratchDir&) { return "second"; }, "kept/old.txt",
         true},
        {"dangling, into an existing folder", [](const ScratchDir&) { return "kept/new.txt"; },
         "kept/new.txt", false},
    };
    for (const Kind& kind : kinds) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(kind.name) + ", " + row.name);
            const ScratchDir out;
            fs::create_directory(out.path() / "kept");
            writeFile(out.path() / "kept/old.txt", oldBytes);
            // "second" is itself a link to kept/old.txt, so the third row follows a chain of two
            // links.
            fs::create_symlink("kept/old.txt", out.path() / "second");
            const std::string path = out / "server_Summary.txt";
            const std::string link = row.link(out);
            // The report's own name is the link, so writeReportFile has to write through it
            // instead of replacing the link with a plain file.
            fs::create_symlink(link, path);

            writeReportFile(path, writing(newBytes), nullptr, kind.temporary);
            // The link keeps its exact text, relative or absolute, and reading through it gives
            // the new report.
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(fs::read_symlink(path).string(), link);
            EXPECT_EQ(readFile(path), newBytes);
            EXPECT_EQ(readFile(out.path() / row.target), newBytes);
            EXPECT_EQ(entryNames(out.path()),
                      (std::vector<std::string>{"kept", "second", "server_Summary.txt"}));
            // In the dangling row the report creates kept/new.txt next to old.txt; in the other
            // rows kept holds only the old file, now rewritten.
            const std::vector<std::string> kept =
                row.targetExists ? std::vector<std::string>{"old.txt"}
                                 : std::vector<std::string>{"new.txt", "old.txt"};
            EXPECT_EQ(entryNames(out.path() / "kept"), kept);
        }
    }
}

TEST(ReportReplacement, TheReplacedFileKeepsItsMode) {
    for (const Kind& kind : kinds) {
        // Three common modes are tried; each must survive replacement exactly, including the
        // group-write bit of 0664.
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
            SCOPED_TRACE(std::string(kind.name) + ", mode " + std::to_string(mode));
            const ScratchDir out;
            const std::string path = out / "server_Summary.txt";
            writeFile(path, oldBytes);
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            writeReportFile(path, writing(newBytes), nullptr, kind.temporary);
            EXPECT_EQ(modeOf(path), mode);
        }
        // A new report gets what the umask leaves of 0666, as a plain write does.
        const ScratchDir out;
        // A umask of 027 clears group write and all bits for others: 0666 & ~027 = 0640. The old
        // mask is restored at once, so later tests keep the process's own umask.
        const mode_t mask = ::umask(027);
        writeReportFile(out / "fresh.txt", writing(newBytes), nullptr, kind.temporary);
        ::umask(mask);
        EXPECT_EQ(modeOf(out / "fresh.txt"), mode_t(0640));
    }
}

// A hidden file that no one holds is a killed job's and goes; one that a
// running job holds locked stays; other names are never touched.
TEST(ReportReplacement, TheNextJobClearsWhatAKilledOneLeft) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ScratchDir out;
        const std::string prefix = ".server_Summary.txt.zkvtmp-";
        // A hidden temporary of this very report that no process holds locked stands for one left
        // by a killed job; only this file is expected to go.
        writeFile(out / (prefix + "kill01"), "half a report");
        writeFile(out / (prefix + "live01"), "another job's report");
        // This name follows the hidden pattern but belongs to another report, so clearing for
        // server_Summary.txt leaves it.
        writeFile(out / ".server_UsageOverTime.csv.zkvtmp-kill02", "not this report's");
        // Without the leading dot the name is not a hidden temporary, so it stays even though the
        // rest of it matches.
        writeFile(out / "server_Summary.txt.zkvtmp-kill03", "not hidden");
        // The exclusive flock on an open descriptor stands for a running job that holds its
        // temporary, so this file must survive the clearing.
        const int live = ::open((out / (prefix + "live01")).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(live, 0);
        ASSERT_EQ(::flock(live, LOCK_EX), 0);

        writeReportFile(out / "server_Summary.txt", writing(newBytes), nullptr, kind.temporary);
        ::close(live);
        EXPECT_EQ(
            entryNames(out.path()),
            (std::vector<std::string>{".server_Summary.txt.zkvtmp-live01",
                                      ".server_UsageOverTime.csv.zkvtmp-kill02",
                                      "server_Summary.txt", "server_Summary.txt.zkvtmp-kill03"}));
        EXPECT_EQ(readFile(out / "server_Summary.txt"), newBytes);
    }
}

// Jobs replacing the same report at once each succeed, and leave one of their
// reports whole: a temporary on its way into place is no killed job's to clear.
TEST(ReportReplacement, JobsReplacingTheSameReportAtOnceEachSucceed) {
    // Four threads make up to 60 replacements each, stopping at a deadline five seconds away so a
    // slow machine ends early rather than running long.
    constexpr int writers = 4;
    constexpr int rounds = 60;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ScratchDir out;
        const std::string path = out / "server_Summary.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::mutex mutex;
        std::vector<std::string> failures;
        std::vector<std::thread> jobs;
        for (int job = 0; job < writers; ++job) {
            jobs.emplace_back([&, job] {
                const std::string bytes = "report of job " + std::to_string(job) + "\r\n";
                for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline;
                     ++round) {
                    try {
                        writeReportFile(path, writing(bytes), nullptr, kind.temporary);
                    } catch (const std::exception& error) {
                        // The mutex guards the shared failures list. Each thread records its first
                        // error, with its system error number, and then stops.
                        const std::lock_guard lock(mutex);
                        failures.push_back(error.what() +
                                           (": " + std::to_string(systemErrorOf(error))));
                        return;
                    }
                }
            });
        }
        for (std::thread& job : jobs) {
            job.join();
        }
        EXPECT_EQ(failures, std::vector<std::string>{});
        // After all threads have joined, only the report remains, and it holds one job's text
        // whole, not a mix of two.
        EXPECT_EQ(entryNames(out.path()), std::vector<std::string>{"server_Summary.txt"});
        EXPECT_TRUE(readFile(path).starts_with("report of job ")) << readFile(path);
    }
}

// The hidden name keeps within the longest name a folder takes.
TEST(ReportReplacement, AReportNameOfTheLongestLengthIsReplaced) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const ScratchDir out;
        // 237 characters plus the 18 of "_UsageOverTime.csv" give 255, the longest single name
        // most Linux file systems take. So a hidden temporary name for this report cannot simply
        // be this name with more characters added.
        const std::string name = std::string(237, 'b') + "_UsageOverTime.csv";
        ASSERT_EQ(name.size(), 255u);
        writeFile(out / name, oldBytes);
        writeReportFile(out / name, writing(newBytes), nullptr, kind.temporary);
        EXPECT_EQ(readFile(out / name), newBytes);
        EXPECT_EQ(entryNames(out.path()), std::vector<std::string>{name});
    }
}

} // namespace
} // namespace zkv::test
