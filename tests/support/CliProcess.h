// The command-line tool run as a child process: arguments in; exit status,
// stdout and stderr out, captured in files. Its stdin is /dev/null, or a
// pseudo-terminal the test types into while it runs; its stderr may be a
// pseudo-terminal too, whose output is captured. POSIX only; the tool's path
// comes from the test target as ZKV_CLI_PATH.
#pragma once

#include "TestFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#ifndef ZKV_CLI_PATH
#error "ZKV_CLI_PATH must name the command-line tool"
#endif

extern char** environ;

namespace zkv::test {

struct CliRun {
    int status = -1; // the exit status; -1 when the tool did not exit normally
    std::string out{};
    std::string err{};
};

// A pseudo-terminal for the tool's stdin; what the test types, the tool reads.
class Terminal {
public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            ADD_FAILURE() << "cannot open a pseudo-terminal";
            return;
        }
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) {
            ADD_FAILURE() << "cannot open the pseudo-terminal's slave side";
        }
    }
    ~Terminal() {
        for (const int fd : {slave_, master_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(std::string_view text) {
        EXPECT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size()))
            << "cannot type into the pseudo-terminal";
    }
    int input() const { return slave_; }

    // For a terminal the tool writes to: output bytes as written (no CR added
    // before LF), read without waiting.
    void showAsWritten() {
        termios mode{};
        if (::tcgetattr(slave_, &mode) != 0) {
            ADD_FAILURE() << "cannot read the pseudo-terminal's mode";
            return;
        }
        ::cfmakeraw(&mode);
        EXPECT_EQ(::tcsetattr(slave_, TCSANOW, &mode), 0);
        EXPECT_EQ(::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK), 0);
    }
    // Appends what the tool wrote since the last call.
    void readInto(std::string& text) {
        char block[4096];
        ssize_t got = 0;
        while ((got = ::read(master_, block, sizeof block)) > 0) {
            text.append(block, std::size_t(got));
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

struct CliStreams {
    bool terminal = false;          // stdin is a pseudo-terminal, else /dev/null
    const char* stdoutTo = nullptr; // stdout goes to this file, else it is captured
    bool errTerminal = false;       // stderr is a pseudo-terminal, else a file
};

class CliProcess {
public:
    // A tool still running after this long is taken to hang: it is killed and
    // the test fails, instead of the whole suite waiting for it.
    static constexpr std::chrono::seconds hangLimit{120};

    CliProcess(const fs::path& workDir, const std::vector<std::string>& args,
               CliStreams streams = {}) {
        writeFile(outPath(), "");
        writeFile(errPath(), "");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        if (streams.terminal) {
            terminal_.emplace();
            posix_spawn_file_actions_adddup2(&actions, terminal_->input(), 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        const std::string out = streams.stdoutTo != nullptr ? streams.stdoutTo : outPath();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY, 0);
        if (streams.errTerminal) {
            errTerminal_.emplace();
            errTerminal_->showAsWritten();
            posix_spawn_file_actions_adddup2(&actions, errTerminal_->input(), 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, errPath().c_str(), O_WRONLY, 0);
        }

        std::string program = ZKV_CLI_PATH;
        std::vector<std::string> words = args;
        std::vector<char*> argv{program.data()};
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program;
            pid_ = -1;
        }
    }
    ~CliProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void type(std::string_view text) {
        ASSERT_TRUE(terminal_.has_value()) << "stdin is no terminal";
        terminal_->type(text);
    }

    // Waits until stderr holds `text`; false when the tool ended or hung first.
    bool waitForErr(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (err().find(text) != std::string::npos) {
                return true;
            }
            if (!running()) {
                return err().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void signal(int number) {
        ASSERT_TRUE(running()) << "the tool ended before the signal";
        ::kill(pid_, number);
    }

    // Waits for the tool to end and reads what it wrote.
    CliRun finish() {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            if (errTerminal_) {
                errTerminal_->readInto(terminalErr_); // a full terminal would make it wait
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (running()) {
            ADD_FAILURE() << "the tool still runs after " << hangLimit.count() << " s: killed";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &wait_, 0);
            pid_ = -1;
        }
        CliRun run;
        if (WIFEXITED(wait_)) {
            run.status = WEXITSTATUS(wait_);
        }
        run.out = readFile(outPath());
        run.err = err();
        return run;
    }

private:
    std::string err() {
        if (!errTerminal_) {
            return readFile(errPath());
        }
        errTerminal_->readInto(terminalErr_);
        return terminalErr_;
    }

    bool running() {
        if (pid_ < 0) {
            return false;
        }
        if (::waitpid(pid_, &wait_, WNOHANG) == 0) {
            return true;
        }
        pid_ = -1;
        return false;
    }
    std::string outPath() const { return streams_ / "stdout"; }
    std::string errPath() const { return streams_ / "stderr"; }

    ScratchDir streams_;
    std::optional<Terminal> terminal_;
    std::optional<Terminal> errTerminal_;
    std::string terminalErr_;
    pid_t pid_ = -1;
    int wait_ = -1;
};

// Runs the tool in `workDir` to its end. Its stdin is /dev/null, which is not a
// terminal, unless `typed` is given: then it is a terminal on which that was typed.
inline CliRun runCli(const fs::path& workDir, const std::vector<std::string>& args,
                     const char* typed = nullptr) {
    CliProcess cli(workDir, args, {.terminal = typed != nullptr});
    if (typed != nullptr) {
        cli.type(typed);
    }
    return cli.finish();
}

} // namespace zkv::test
