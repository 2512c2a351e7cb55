#include "SpillFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace zkv {

std::size_t wholePages(std::size_t size) {
    static const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

SpillFile::SpillFile(std::string directory, std::size_t budget, std::string fallback)
    : budget_(budget) {
    if (directory.empty()) {
        return;
    }
    folders_[folderCount_++] = std::move(directory);
    if (!fallback.empty() && fallback != folders_[0]) {
        folders_[folderCount_++] = std::move(fallback);
    }
}

bool SpillFile::keepInMemory(std::size_t bytes) {
    std::size_t used = inMemory_.load(std::memory_order_relaxed);
    do {
        if (bytes > budget_ || used > budget_ - bytes) {
            return false;
        }
    } while (!inMemory_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void SpillFile::givenBack(std::size_t bytes) {
    inMemory_.fetch_sub(bytes, std::memory_order_relaxed);
}

namespace {

// The first number in the file at `path`, or nullopt.
std::optional<std::uint64_t> numberIn(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) {
        return value;
    }
    return std::nullopt;
}

// What the process's memory cgroup still lets it have, if it has a limit.
std::optional<std::uint64_t> cgroupRoom() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // "0::/path" for version 2; "N:memory:/path" (or with more
        // controllers) for version 1.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::optional<std::uint64_t> limit;
        std::optional<std::uint64_t> usage;
        if (controllers.empty()) {
            limit = numberIn("/sys/fs/cgroup" + path + "/memory.max"); // "max" reads as none
            usage = numberIn("/sys/fs/cgroup" + path + "/memory.current");
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            limit = numberIn("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
            usage = numberIn("/sys/fs/cgroup/memory" + path + "/memory.usage_in_bytes");
        }
        if (limit && usage) {
            return *limit > *usage ? *limit - *usage : 0;
        }
    }
    return std::nullopt;
}

// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> systemRoom() {
    std::ifstream info("/proc/meminfo");
    std::string name;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (info >> name >> kilobytes >> unit) {
        if (name == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    return std::nullopt;
}

} // namespace

std::size_t SpillFile::defaultBudget() {
    // Where nothing can be read, a budget that any machine running the job has.
    std::uint64_t room = std::uint64_t(1) << 30;
    if (const auto system = systemRoom()) {
        room = *system;
    }
    if (const auto group = cgroupRoom()) {
        room = std::min(room, *group);
    }
    return std::size_t(room / 4);
}

std::string SpillFile::temporaryFolder() {
    if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    std::error_code error; // the system's own, which the standard library knows
    return std::filesystem::temp_directory_path(error).string();
}

SpillFile::~SpillFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

namespace {

// An unnamed file in `folder`, or -1 with errno saying why.
int openUnnamedIn(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, gone at once.
        std::string path = folder + "/.zkvlogreader-spill-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(path.c_str());
        }
    }
    return fd;
}

// Reserves the blocks of `bytes` at `offset`, so that a write to their
// mapping can never find the disk full; the errno value where the disk will
// not, else 0.
int reserve(int fd, std::size_t offset, std::size_t bytes) {
    while (::fallocate(fd, 0, off_t(offset), off_t(bytes)) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace

void SpillFile::leaveFolder(int error) {
    errors_[inUse_++] = error;
    if (fd_ >= 0) {
        ::close(fd_); // its mappings stay
        fd_ = -1;
        end_ = 0;
    }
}

bool SpillFile::haveFile() {
    while (fd_ < 0 && inUse_ < folderCount_) {
        fd_ = openUnnamedIn(folders_[inUse_]);
        if (fd_ < 0) {
            leaveFolder(errno);
        }
    }
    return fd_ >= 0;
}

int SpillFile::openReserved(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    while (inUse_ < folderCount_) {
        const int fd = openUnnamedIn(folders_[inUse_]);
        const int error = fd < 0 ? errno : reserve(fd, 0, bytes);
        if (error == 0) {
            return fd;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        leaveFolder(error);
    }
    return -1;
}

void* SpillFile::map(std::size_t bytes) {
    return mapAt(nullptr, bytes);
}

void* SpillFile::mapAt(char* at, std::size_t bytes) {
    bytes = wholePages(bytes);
    if (bytes == 0) {
        return nullptr;
    }
    // Mapped under the lock too: leaving a folder closes the file.
    const std::lock_guard lock(mutex_);
    while (haveFile()) {
        if (const int error = reserve(fd_, end_, bytes)) {
            leaveFolder(error);
            continue;
        }
        void* mapped = ::mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | (at ? MAP_FIXED : 0),
                              fd_, off_t(end_));
        end_ += bytes;
        if (mapped == MAP_FAILED && at != nullptr) {
            // A failed fixed mapping may have taken the caller's pages with it.
            ::mmap(at, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        }
        return mapped == MAP_FAILED ? nullptr : mapped;
    }
    return nullptr;
}

std::string SpillFile::warning() const {
    const std::lock_guard lock(mutex_);
    if (inUse_ == 0) {
        return {};
    }
    const auto why = [this](std::size_t k) {
        return " (" + std::generic_category().message(errors_[k]) + ")";
    };
    std::string text = "the output folder " + folders_[0] +
                       " cannot hold the job's tables beyond its memory budget" + why(0);
    if (inUse_ < folderCount_) {
        return text + ": they were kept in " + folders_[inUse_] + " instead";
    }
    if (folderCount_ > 1) {
        text += ", nor can " + folders_[1] + why(1);
    }
    return text + ": they were kept in memory";
}

void SpillFile::unmap(void* at, std::size_t bytes) {
    if (at != nullptr) {
        ::munmap(at, wholePages(bytes));
    }
}

} // namespace zkv
