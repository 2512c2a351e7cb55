/*
 * Hands out page-rounded shared mappings of one unnamed file, reserving blocks at its end under
 * the mutex. If the file cannot be made, spilling is turned off for good. A failed reservation
 * refuses only that request.
 */
#include "SpillFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zkv {

std::size_t wholePages(std::size_t size) {
    static const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 5000 becomes 8192; 0 stays 0, which map refuses.
    return (size + page - 1) / page * page;
}

SpillFile::SpillFile(std::string directory, std::size_t threshold)
    : directory_(std::move(directory)), threshold_(threshold) {}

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
        // mkostemp fills in the X's. The name is unlinked at once, and the open descriptor keeps
        // the file.
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(path.c_str());
        }
    }
    return fd;
}

void* SpillFile::map(std::size_t bytes) {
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
            // end_ does not move, so the next request tries the same offset.
            return nullptr;
        }
        offset = end_;
        end_ += bytes;
    }
    // The range is already reserved through end_, so mapping it needs no lock.
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(offset));
    return at == MAP_FAILED ? nullptr : at;
}

void SpillFile::unmap(void* at, std::size_t bytes) {
    if (at != nullptr) {
        ::munmap(at, wholePages(bytes));
    }
}

} // namespace zkv
