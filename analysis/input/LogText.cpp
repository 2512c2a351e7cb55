#include "LogText.h"

#include "Errors.h"
#include "GzipLog.h"
#include "LogFormat.h"
#include "SecondThread.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkv {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(const std::string& path, int flags = 0)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)), error_(fd_ < 0 ? errno : 0) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // Open, and not a directory: a directory opens on this platform but holds no text.
    bool readable() {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) != 0) {
            error_ = errno;
        } else if (fd_ >= 0 && S_ISDIR(info.st_mode)) {
            error_ = EISDIR;
        }
        return error_ == 0;
    }
    int get() const { return fd_; }
    // Why the file could not be opened, once `readable` said so.
    int error() const { return error_; }

private:
    int fd_;
    int error_;
};

constexpr std::size_t blockSize = std::size_t(1) << 20;
constexpr std::size_t splitReadSize = std::size_t(64) << 20;
// Passes over the bytes in memory look for a stop between pieces of this size.
constexpr std::size_t stopPiece = std::size_t(16) << 20;
constexpr ssize_t readFailed = -1;
constexpr ssize_t readStopped = -2;

// Reads up to `size` bytes at `offset`, stopping early only at the end of the
// file, or at a stop of the job; readFailed on a read error.
ssize_t readAt(int fd, char* into, std::size_t size, std::size_t offset, int& error,
               JobControl* control) {
    std::size_t done = 0;
    while (done < size) {
        if (control != nullptr && control->stopRequested()) {
            return readStopped;
        }
        const std::size_t want = std::min(blockSize, size - done);
        const ssize_t got = ::pread(fd, into + done, want, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return readFailed;
        }
        if (got == 0) {
            break;
        }
        done += std::size_t(got);
        if (control != nullptr) {
            control->addDone(std::uint64_t(got));
        }
    }
    return ssize_t(done);
}

// A large file is read as two halves at once: copying the bytes out of the
// page cache into fresh memory is most of the cost, and it shares out over two
// cores. Returns how many bytes stand in `into` from the start of the file, as
// one sequential read would have found them; the caller reads on from there.
std::size_t readInTwoHalves(int fd, char* into, std::size_t size, const std::string& path,
                            JobControl* control) {
    const std::size_t half = size / 2 / blockSize * blockSize;
    ssize_t second = 0;
    int secondError = 0;
    SecondThread reader(
        [&] { second = readAt(fd, into + half, size - half, half, secondError, control); });
    int firstError = 0;
    const ssize_t first = readAt(fd, into, half, 0, firstError, control);
    reader.join();
    if (first == readStopped || second == readStopped) {
        control->throwIfStopped();
    }
    if (first < 0 || second < 0) {
        throw CannotOpenFileException(path, first < 0 ? firstError : secondError);
    }
    // A file cut short while it was read ends where the first gap is.
    const std::size_t used =
        std::size_t(first) < half ? std::size_t(first) : half + std::size_t(second);
    if (::lseek(fd, off_t(used), SEEK_SET) < 0) {
        throw CannotOpenFileException(path, errno);
    }
    return used;
}

// A FIFO opened without waiting for its writer: waits until the writer has
// written or come and gone, as the open would have waited for it to come. A
// job that may be stopped looks for the stop meanwhile, so that Ctrl+C or
// Cancel ends the wait, which an open that waits could not see.
void awaitWriter(int fd, const JobControl* control) {
    pollfd ready{fd, POLLIN, 0};
    constexpr int lookEveryMs = 100;
    while (true) {
        if (control != nullptr) {
            control->throwIfStopped();
        }
        const int seen = ::poll(&ready, 1, control != nullptr ? lookEveryMs : -1);
        if (seen > 0 || (seen < 0 && errno != EINTR)) {
            return; // the reads that follow say what came
        }
    }
}

// Whether `bytes` hold a CR. With a control, in pieces between which a stop
// ends the search early (the caller raises).
bool findCarriageReturn(std::string_view bytes, const JobControl* control) {
    if (control == nullptr) {
        return bytes.find('\r') != std::string_view::npos;
    }
    for (std::size_t at = 0; at < bytes.size() && !control->stopRequested(); at += stopPiece) {
        if (bytes.substr(at, stopPiece).find('\r') != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Whether `bytes` hold a CR; a large text is searched as two halves at once,
// since the search stands alone between mapping the log and reading it.
bool holdsCarriageReturn(std::string_view bytes, const JobControl* control) {
    bool found = false;
    if (bytes.size() < splitReadSize) {
        found = findCarriageReturn(bytes, control);
    } else {
        const std::size_t half = bytes.size() / 2;
        bool inSecond = false;
        SecondThread searcher([&] { inSecond = findCarriageReturn(bytes.substr(half), control); });
        const bool inFirst = findCarriageReturn(bytes.substr(0, half), control);
        searcher.join();
        found = inFirst || inSecond;
    }
    if (control != nullptr) {
        control->throwIfStopped();
    }
    return found;
}

// Brings every page of the mapped log into memory, a piece at a time, with
// the bytes as progress; a file system that cannot do it leaves the pages to
// come in as they are first read. False, and no more pages brought in, when
// the first piece holds a CR: that log is read instead of mapped.
bool populateUnlessCarriageReturns(const MappedFile& mapped, JobControl& control) {
    constexpr std::size_t piece = std::size_t(64) << 20;
    const std::string_view bytes = mapped.bytes();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        control.throwIfStopped();
        const std::size_t size = std::min(piece, bytes.size() - at);
        if (!mapped.populate(at, size)) {
            return true;
        }
        control.addDone(size);
        if (at == 0 && bytes.substr(0, size).find('\r') != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

LogText copyOf(std::string_view bytes) {
    auto data = std::make_unique_for_overwrite<char[]>(bytes.size());
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return LogText::adopt(std::move(data), bytes.size());
}

} // namespace

LogText LogText::fromBytes(std::string bytes) {
    auto data = std::make_unique_for_overwrite<char[]>(bytes.size());
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return adopt(std::move(data), bytes.size());
}

char* dropCarriageReturns(char* const begin, char* end, const JobControl* control) {
    // Most logs hold no CR at all, or one before each LF: find the first, then compact.
    if (auto* cr = static_cast<char*>(std::memchr(begin, '\r', std::size_t(end - begin)))) {
        if (control == nullptr) {
            end = std::remove(cr, end, '\r');
        } else {
            // Each piece compacted in place, then moved down to where the text has come to.
            char* to = cr;
            for (char* piece = cr; piece < end;
                 piece += std::min(stopPiece, std::size_t(end - piece))) {
                control->throwIfStopped();
                char* const pieceEnd = piece + std::min(stopPiece, std::size_t(end - piece));
                char* const kept = std::remove(piece, pieceEnd, '\r');
                std::memmove(to, piece, std::size_t(kept - piece));
                to += kept - piece;
            }
            end = to;
        }
    }
    return end;
}

LogText LogText::adopt(std::unique_ptr<char[]> data, std::size_t size, const JobControl* control) {
    LogText text;
    char* const begin = data.get();
    text.size_ = std::size_t(dropCarriageReturns(begin, begin + size, control) - begin);
    text.data_ = begin;
    text.owned_ = std::move(data);
    return text;
}

LogText LogText::adopt(GrowingBuffer buffer, std::size_t size, const JobControl* control) {
    char* const begin = buffer.data();
    if (begin != nullptr) {
        size = std::size_t(dropCarriageReturns(begin, begin + size, control) - begin);
    }
    return adoptWithoutCarriageReturns(std::move(buffer), size);
}

LogText LogText::adoptWithoutCarriageReturns(GrowingBuffer buffer, std::size_t size) {
    LogText text;
    if (buffer.data() != nullptr) {
        text.data_ = buffer.data();
        text.size_ = size;
    }
    text.grown_ = std::move(buffer);
    return text;
}

std::vector<std::string_view> LogText::lines() const {
    std::vector<std::string_view> result;
    result.reserve(lineCount());
    forEachLine([&](std::size_t, std::string_view line) { result.push_back(line); });
    return result;
}

LogText readLines(const std::string& path, JobControl* control, const SharedSpill& spill,
                  Inflation inflation) {
    // Opened without waiting: a FIFO's writer is waited for below.
    FileDescriptor file(path, O_NONBLOCK);
    if (!file.readable()) {
        // With no path there is no file whose failure would be the reason.
        throw CannotOpenFileException(path, path.empty() ? 0 : file.error());
    }
    struct stat info {};
    ::fstat(file.get(), &info);
    // A device's bytes never end (zeros, random ones, a terminal's lines), nor
    // are they a log; a FIFO's end when its writer closes it.
    if (S_ISCHR(info.st_mode)) {
        throw CannotOpenFileException(path);
    }
    if (S_ISFIFO(info.st_mode)) {
        awaitWriter(file.get(), control);
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    const std::size_t fileSize = info.st_size > 0 ? std::size_t(info.st_size) : 0;
    if (control != nullptr) {
        control->beginStage(JobStage::Reading, S_ISREG(info.st_mode) ? fileSize : 0);
    }
    // Whether the format window (LogFormat.h) has been looked at.
    bool judged = false;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // What the file holds at open is the log; a server may go on appending.
        // A job that may be stopped brings the pages in itself, a piece at a
        // time; a large file's only once its window has decided.
        const bool windowOnly = fileSize > formatWindow;
        if (auto mapped =
                MappedFile::map(file.get(), fileSize, control == nullptr && !windowOnly)) {
            const std::string_view bytes = mapped->bytes();
            if (windowOnly && !isGzip(bytes)) {
                judged = true;
                FormatHead head;
                if (head.look(bytes) == FormatHead::Verdict::Refused) {
                    LogText text = copyOf(bytes.substr(0, head.linesEnd()));
                    if (mapped->cut()) {
                        throw CannotOpenFileException(path);
                    }
                    return text;
                }
                if (control == nullptr) {
                    mapped->populate(0, fileSize);
                }
            }
            if (isGzip(bytes)) {
                LogText text = inflateLog(bytes, path, control, true, spill, inflation);
                // Zeros read from a cut may still have ended the data well.
                if (mapped->cut()) {
                    throw CannotOpenFileException(path);
                }
                text.mayEndUnfinished_ = true;
                return text;
            }
            if ((control == nullptr || populateUnlessCarriageReturns(*mapped, *control)) &&
                !holdsCarriageReturn(bytes, control)) {
                LogText text;
                text.data_ = bytes.data();
                text.size_ = bytes.size();
                text.mapped_ = std::move(mapped);
                text.mayEndUnfinished_ = true;
                return text;
            }
        }
    }
    if (control != nullptr) {
        control->setDone(0);
    }
    // The size at open is a hint only: a server may still be appending.
    std::size_t capacity = info.st_size > 0 ? std::size_t(info.st_size) + 1 : blockSize;
    GrowingBuffer bytes(capacity, spill);
    capacity = bytes.capacity();
    std::size_t used = 0;
    // A log not judged by its mapping is judged as it comes: gzip data now
    // and then, by decompressing what has come, as a pipe's may never end.
    FormatHead head;
    std::size_t nextGzipLook = blockSize;
    const auto refusedHead = [&](bool whole) -> std::optional<LogText> {
        if (judged || used < 2) {
            return std::nullopt;
        }
        const std::string_view made(bytes.data(), used);
        FormatHead::Verdict verdict = FormatHead::Verdict::Open;
        LogText gzipHead;
        if (!isGzip(made)) {
            verdict = head.look(made);
        } else if (whole) {
            verdict = FormatHead::Verdict::Decided; // its decompression judges it
        } else if (used >= nextGzipLook) {
            nextGzipLook = used * 2;
            verdict = judgeGzipHead(made, gzipHead);
        }
        judged = verdict == FormatHead::Verdict::Decided;
        if (verdict != FormatHead::Verdict::Refused) {
            return std::nullopt;
        }
        return isGzip(made) ? std::move(gzipHead)
                            : LogText::adopt(std::move(bytes), head.linesEnd(), control);
    };
    if (S_ISREG(info.st_mode) && std::size_t(info.st_size) >= splitReadSize) {
        used = readInTwoHalves(file.get(), bytes.data(), std::size_t(info.st_size), path, control);
    }
    while (true) {
        if (auto refused = refusedHead(false)) {
            return std::move(*refused);
        }
        if (control != nullptr) {
            control->throwIfStopped();
        }
        if (used == capacity) {
            bytes.grow(capacity + std::max(blockSize, capacity / 4));
            capacity = bytes.capacity();
        }
        const std::size_t want = std::min(blockSize, capacity - used);
        const ssize_t got = ::read(file.get(), bytes.data() + used, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CannotOpenFileException(path, errno);
        }
        if (got == 0) {
            break;
        }
        used += std::size_t(got);
        if (control != nullptr) {
            control->addDone(std::uint64_t(got));
        }
    }
    if (auto refused = refusedHead(true)) {
        return std::move(*refused);
    }
    if (isGzip(std::string_view(bytes.data(), used))) {
        LogText text = inflateLog(std::string_view(bytes.data(), used), path, control, false, spill,
                                  inflation);
        text.mayEndUnfinished_ = true;
        return text;
    }
    LogText text = LogText::adopt(std::move(bytes), used, control);
    text.mayEndUnfinished_ = true;
    return text;
}

// Without O_NONBLOCK a FIFO named like a report would wait for a writer that
// never comes; opened this way it counts as existing, like any other file.
bool canOpenForReading(const std::string& path) {
    return FileDescriptor(path, O_NONBLOCK).readable();
}

} // namespace zkv
