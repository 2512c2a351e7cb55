#include "WritingLock.h"

#include "JobControl.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zkv {

namespace {

// How often a job that waits for another looks for its own stop.
constexpr auto stopLook = std::chrono::milliseconds(20);

struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int release() { return std::exchange(fd, -1); }
    int fd;
};

enum class Locked { Yes, Impossible };

Locked lockWaiting(int fd, const JobControl* control) {
    while (true) {
        if (::flock(fd, control != nullptr ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) {
            return Locked::Yes;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || control == nullptr) {
            return Locked::Impossible;
        }
        control->throwIfStopped();
        std::this_thread::sleep_for(stopLook);
    }
}

// Whether `fd` still is the file at `path`: the job that held it before
// removes it, and one that opened it meanwhile locks a file no one else sees.
bool stillNamed(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

WritingLock::WritingLock(const std::string& dir, const std::string& baseName,
                         const JobControl* control)
    : path_(dir + "/." + baseName + ".zkvlock") {
    while (true) {
        // Not a link, nor a FIFO that would wait for a reader: only a file locks.
        OpenFile file(
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
        struct stat info {};
        if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return;
        }
        if (lockWaiting(file.fd, control) == Locked::Impossible) {
            // Where files cannot be locked, no job holds this one.
            ::unlink(path_.c_str());
            return;
        }
        if (stillNamed(file.fd, path_)) {
            fd_ = file.release();
            return;
        }
    }
}

WritingLock::~WritingLock() {
    if (fd_ >= 0) {
        // Removed while held, so that no job takes a lock on a file that goes.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
}

} // namespace zkv
