// What the robustness tests share: the fixtures and the tool's fixed texts,
// expected reports under any name, a snapshot that shows a file was left alone,
// and real mounts (a small or a read-only file system) in a mount namespace of
// the test's own. Mounting needs the right to do so; without it tests skip.
#pragma once

#include "CliProcess.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace zkv::test {

inline const fs::path casesDir = ZKV_ROBUSTNESS_CASES_DIR;

inline const std::string formatError =
    "zkvlogreader-cli: Log file format is invalid.  Only ZKV report and ISV logs are supported.  "
    "Consult the README file for more information.\n";
inline const std::string question = "Do you wish to overwrite the following files?\n\n";
inline const std::string notOverwritten = "Not overwritten: use --force to replace them.\n";

// Name endings of the reports, in the order they are written.
inline const std::vector<std::string> reportEndings = {"_Summary.txt", "_UsageOverTime.csv",
                                                       "_UsageDuration.csv", "_TotalDuration.csv"};

inline std::string fixtureLog(const char* caseName) {
    return readFile(casesDir / caseName / "server.log");
}

// The reports of fixture folder `caseName`, in writing order: its files but the log.
inline std::vector<std::string> fixtureReports(const char* caseName) {
    std::vector<std::string> names;
    for (const std::string& ending : reportEndings) {
        if (fs::exists(casesDir / caseName / ("server" + ending))) {
            names.push_back("server" + ending);
        }
    }
    return names;
}

// The reports written for `base`, as fixture `caseName` names them for "server".
inline std::vector<std::string> reportNames(const char* caseName, const std::string& base) {
    std::vector<std::string> names = fixtureReports(caseName);
    for (std::string& name : names) {
        name = base + name.substr(std::string("server").size());
    }
    return names;
}

// What the tool lists on stdout after writing `names` into `dir`.
inline std::string listing(const std::string& dir, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += dir + "/" + name + "\n";
    }
    return text;
}

inline std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The fixture's reports, found in `dir` under `base`; the summary's second line
// is the log path as the tool was given it, byte for byte.
inline void expectReports(const fs::path& dir, const char* caseName,
                          const std::string& base = "server",
                          const std::string& logPath = "server.log") {
    const std::string title = "Log Data Summary For:\r\n";
    for (const std::string& name : fixtureReports(caseName)) {
        const std::string ending = name.substr(std::string("server").size());
        SCOPED_TRACE(base + ending);
        std::string expected = readFile(casesDir / caseName / name);
        if (ending == "_Summary.txt") {
            const std::string fixtureTitle = title + "server.log\r\n";
            ASSERT_EQ(expected.substr(0, fixtureTitle.size()), fixtureTitle);
            expected = title + logPath + "\r\n" + expected.substr(fixtureTitle.size());
        }
        EXPECT_EQ(readFile(dir / (base + ending)), expected);
    }
}

// A file's bytes and modification time, taken to show later that it was left alone.
class FileState {
public:
    explicit FileState(const fs::path& path)
        : path_(path), bytes_(readFile(path)), time_(fs::last_write_time(path)) {}
    void expectUnchanged() const {
        SCOPED_TRACE(path_.string());
        EXPECT_EQ(readFile(path_), bytes_);
        EXPECT_EQ(fs::last_write_time(path_), time_);
    }

private:
    fs::path path_;
    std::string bytes_;
    fs::file_time_type time_;
};

enum class MountKind {
    FullAfterOnePage, // a tmpfs of a single page: the first file fills it
    ReadOnly,         // the folder itself, bound read-only over itself
};

// A mount seen only by this test process and the tools it starts, undone when
// the object goes. The first one moves the process into a mount namespace of
// its own, so nothing outside ever sees these mounts.
class PrivateMount {
public:
    PrivateMount(const fs::path& at, MountKind kind) : at_(at) {
        if (!ownNamespace()) {
            error_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        if (kind == MountKind::FullAfterOnePage) {
            mounted_ = ::mount("zkv-robust", at.c_str(), "tmpfs", 0, "size=4k") == 0;
        } else {
            mounted_ = ::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ && ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                    nullptr) != 0) {
                const int failure = errno;
                ::umount2(at.c_str(), MNT_DETACH);
                errno = failure;
                mounted_ = false;
            }
        }
        if (!mounted_) {
            error_ = std::string("cannot mount at ") + at.string() + ": " + std::strerror(errno);
        }
    }
    ~PrivateMount() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    static bool ownNamespace() {
        static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }

    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace zkv::test
