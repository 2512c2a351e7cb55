#include "SpillFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace zkv {

std::size_t wholePages(std::size_t size) {
    static const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

SpillFile::SpillFile(std::string directory, std::size_t budget)
    : directory_(std::move(directory)), budget_(budget) {}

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

SpillFile::~SpillFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int SpillFile::openUnnamed() const {
    if (directory_.empty()) {
        return -1;
    }
    int fd = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, gone at once.
        std::string path = directory_ + "/.zkvlogreader-spill-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(path.c_str());
        }
    }
    return fd;
}

void* SpillFile::map(std::size_t bytes) {
    return mapAt(nullptr, bytes);
}

void* SpillFile::mapAt(char* at, std::size_t bytes) {
    bytes = wholePages(bytes);
    std::size_t offset = 0;
    {
        std::lock_guard lock(mutex_);
        if (failed_ || bytes == 0) {
            return nullptr;
        }
        if (fd_ < 0) {
            fd_ = openUnnamed();
            if (fd_ < 0) {
                failed_ = true;
                return nullptr;
            }
        }
        // Reserved now, so that a write to the mapping can never find the disk full.
        if (::fallocate(fd_, 0, off_t(end_), off_t(bytes)) != 0) {
            return nullptr;
        }
        offset = end_;
        end_ += bytes;
    }
    void* mapped = ::mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | (at ? MAP_FIXED : 0), fd_,
                          off_t(offset));
    if (mapped == MAP_FAILED && at != nullptr) {
        // A failed fixed mapping may have taken the caller's pages with it.
        ::mmap(at, bytes, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    }
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void SpillFile::unmap(void* at, std::size_t bytes) {
    if (at != nullptr) {
        ::munmap(at, wholePages(bytes));
    }
}

} // namespace zkv
