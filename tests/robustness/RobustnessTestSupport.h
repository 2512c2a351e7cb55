// What the robustness tests share: the fixtures and the tool's fixed texts,
// expected reports under any name, and a snapshot that shows a file was left
// alone. Real mounts come from PrivateMount.h; without the right to mount,
// tests skip.
#pragma once

#include "CliProcess.h"
#include "PrivateMount.h"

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

} // namespace zkv::test
