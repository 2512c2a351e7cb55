#include "LogText.h"

#include "Errors.h"
#include "SecondThread.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkv {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(const std::string& path, int flags = 0)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // Open, and not a directory: a directory opens on this platform but holds no text.
    bool readable() const {
        struct stat info {};
        return fd_ >= 0 && ::fstat(fd_, &info) == 0 && !S_ISDIR(info.st_mode);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr std::size_t blockSize = std::size_t(1) << 20;
constexpr std::size_t splitReadSize = std::size_t(64) << 20;

// Reads up to `size` bytes at `offset`, stopping early only at the end of the
// file; -1 on a read error.
ssize_t readAt(int fd, char* into, std::size_t size, std::size_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = std::min(blockSize, size - done);
        const ssize_t got = ::pread(fd, into + done, want, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += std::size_t(got);
    }
    return ssize_t(done);
}

// A large file is read as two halves at once: copying the bytes out of the
// page cache into fresh memory is most of the cost, and it shares out over two
// cores. Returns how many bytes stand in `into` from the start of the file, as
// one sequential read would have found them; the caller reads on from there.
std::size_t readInTwoHalves(int fd, char* into, std::size_t size, const std::string& path) {
    const std::size_t half = size / 2 / blockSize * blockSize;
    ssize_t second = 0;
    SecondThread reader([&] { second = readAt(fd, into + half, size - half, half); });
    const ssize_t first = readAt(fd, into, half, 0);
    reader.join();
    if (first < 0 || second < 0) {
        throw CannotOpenFileException(path);
    }
    // A file cut short while it was read ends where the first gap is.
    const std::size_t used =
        std::size_t(first) < half ? std::size_t(first) : half + std::size_t(second);
    if (::lseek(fd, off_t(used), SEEK_SET) < 0) {
        throw CannotOpenFileException(path);
    }
    return used;
}

// Whether `bytes` hold a CR; a large text is searched as two halves at once,
// since the search stands alone between mapping the log and reading it.
bool holdsCarriageReturn(std::string_view bytes) {
    if (bytes.size() < splitReadSize) {
        return bytes.find('\r') != std::string_view::npos;
    }
    const std::size_t half = bytes.size() / 2;
    bool inSecond = false;
    SecondThread searcher([&] { inSecond = bytes.substr(half).find('\r') != bytes.npos; });
    const bool inFirst = bytes.substr(0, half).find('\r') != bytes.npos;
    searcher.join();
    return inFirst || inSecond;
}

} // namespace

LogText LogText::fromBytes(std::string bytes) {
    auto data = std::make_unique_for_overwrite<char[]>(bytes.size());
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return adopt(std::move(data), bytes.size());
}

LogText LogText::adopt(std::unique_ptr<char[]> data, std::size_t size) {
    LogText text;
    char* const begin = data.get();
    char* end = begin + size;
    // Most logs hold no CR at all, or one before each LF: find the first, then compact.
    if (auto* cr = static_cast<char*>(std::memchr(begin, '\r', size))) {
        end = std::remove(cr, end, '\r');
    }
    text.size_ = std::size_t(end - begin);
    text.data_ = begin;
    text.owned_ = std::move(data);
    return text;
}

std::vector<std::string_view> LogText::lines() const {
    std::vector<std::string_view> result;
    result.reserve(lineCount());
    forEachLine([&](std::size_t, std::string_view line) { result.push_back(line); });
    return result;
}

LogText readLines(const std::string& path) {
    FileDescriptor file(path);
    if (!file.readable()) {
        throw CannotOpenFileException(path);
    }
    struct stat info {};
    ::fstat(file.get(), &info);
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // What the file holds at open is the log; a server may go on appending.
        if (auto mapped = MappedFile::map(file.get(), std::size_t(info.st_size))) {
            const std::string_view bytes = mapped->bytes();
            if (!holdsCarriageReturn(bytes)) {
                LogText text;
                text.data_ = bytes.data();
                text.size_ = bytes.size();
                text.mapped_ = std::move(mapped);
                text.mayEndUnfinished_ = true;
                return text;
            }
        }
    }
    // The size at open is a hint only: a server may still be appending.
    std::size_t capacity = info.st_size > 0 ? std::size_t(info.st_size) + 1 : blockSize;
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t used = 0;
    if (S_ISREG(info.st_mode) && std::size_t(info.st_size) >= splitReadSize) {
        used = readInTwoHalves(file.get(), bytes.get(), std::size_t(info.st_size), path);
    }
    while (true) {
        if (used == capacity) {
            const std::size_t larger = capacity + std::max(blockSize, capacity / 4);
            auto grown = std::make_unique_for_overwrite<char[]>(larger);
            std::memcpy(grown.get(), bytes.get(), used);
            bytes = std::move(grown);
            capacity = larger;
        }
        const std::size_t want = std::min(blockSize, capacity - used);
        const ssize_t got = ::read(file.get(), bytes.get() + used, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CannotOpenFileException(path);
        }
        if (got == 0) {
            break;
        }
        used += std::size_t(got);
    }
    LogText text = LogText::adopt(std::move(bytes), used);
    text.mayEndUnfinished_ = true;
    return text;
}

// Without O_NONBLOCK a FIFO named like a report would wait for a writer that
// never comes; opened this way it counts as existing, like any other file.
bool canOpenForReading(const std::string& path) {
    return FileDescriptor(path, O_NONBLOCK).readable();
}

} // namespace zkv
