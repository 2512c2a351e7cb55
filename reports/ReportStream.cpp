#include "ReportStream.h"

#include "Errors.h"
#include "JobControl.h"
#include "SecondThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zkv {

// Most reports are small: a large one grows the buffer to the flush size once.
LineWriter::LineWriter(std::ostream& out) : out_(out) {
    buffer_.reserve(std::size_t(64) << 10);
}

LineWriter::~LineWriter() {
    handOn(false);
}

LineWriter& LineWriter::operator<<(std::size_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    buffer_.append(digits, result.ptr);
    return *this;
}

namespace {

// A stream buffer over an open file that hands full blocks to a writer thread:
// the reports are formatted on one core while the system copies the previous
// blocks into the file on another. The file stays open for its owner.
class ReportFile : public std::streambuf {
public:
    ReportFile(int fd, const std::string& path, JobControl* control)
        : fd_(fd), path_(path), control_(control) {
        block_.reserve(blockSize);
    }
    // Without `finish`, what is still queued is dropped: the report failed.
    ~ReportFile() override {
        failed_ = true;
        stopWriter();
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Writes what is left and waits for it; whether every byte reached the file.
    bool finish() {
        if (writer_.joinable()) {
            submit();
            stopWriter();
        } else if (!block_.empty()) {
            writeAll(block_.data(), block_.size());
        }
        return !failed_;
    }
    // The errno value of the write that failed, if one did.
    int error() const { return error_; }

    // Takes the bytes of `text`, `lines` lines, as the next ones of the file,
    // leaving it empty. At a stop of the job, or once a write has failed,
    // `mayRaise` raises instead: formatting the rest of a table that can no
    // longer reach the file would take as long as the report.
    void takeBlock(std::string& text, std::size_t lines, bool mayRaise) {
        if (control_ != nullptr) {
            control_->addDone(lines);
            if (mayRaise && control_->stopRequested()) {
                failed_ = true;
            }
        }
        if (failed_) {
            text.clear();
            if (mayRaise) {
                if (control_ != nullptr) {
                    control_->throwIfStopped();
                }
                throw CannotWriteFileException(path_, error_);
            }
            return;
        }
        if (block_.empty()) {
            block_.swap(text);
        } else {
            block_.append(text);
            text.clear();
        }
        submit();
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        if (failed_) {
            return 0;
        }
        block_.append(data, std::size_t(size));
        if (block_.size() >= blockSize) {
            submit();
        }
        return size;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    static constexpr std::size_t blockSize = std::size_t(1) << 20;
    static constexpr std::size_t queuedBlocks = 4; // bounds the memory ahead of the disk
    // Larger writes let the page cache take large folios, which need free
    // memory in large runs; a virtual machine may have handed exactly those
    // back to its host. Written 1 MiB at a time, 2.3 GB of reports took 7 to
    // 16 s there, and at times still 5 s at 128 KiB; 0.6 s at 64 KiB.
    static constexpr std::size_t writeSize = std::size_t(64) << 10;

    // Queues the current block and continues in a spare one.
    void submit() {
        if (block_.empty()) {
            return;
        }
        if constexpr (oneThread) {
            writeAll(block_.data(), block_.size());
            block_.clear();
            return;
        }
        if (!writer_.joinable()) {
            writer_ = std::thread([this] { writeQueued(); });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return full_.size() < queuedBlocks; });
        full_.push_back(std::move(block_));
        if (spare_.empty()) {
            block_ = std::string();
            block_.reserve(blockSize);
        } else {
            block_ = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
    }

    void writeQueued() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return !full_.empty() || closing_; });
            if (full_.empty()) {
                return;
            }
            std::string block = std::move(full_.front());
            full_.pop_front();
            lock.unlock();
            writeAll(block.data(), block.size());
            block.clear();
            lock.lock();
            spare_.push_back(std::move(block));
            changed_.notify_all();
        }
    }

    // Lets the writer finish what is queued and waits for it.
    void stopWriter() {
        if (!writer_.joinable()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }

    void writeAll(const char* data, std::size_t size) {
        while (size > 0 && !failed_) {
            const ssize_t written = ::write(fd_, data, std::min(size, writeSize));
            if (written > 0) {
                data += written;
                size -= std::size_t(written);
            } else if (written == 0 || errno != EINTR) {
                error_ = written == 0 ? EIO : errno;
                failed_ = true;
            }
        }
    }

    int fd_;
    const std::string& path_;
    JobControl* control_;
    std::atomic<bool> failed_ = false;
    std::atomic<int> error_ = 0;
    std::string block_; // being filled by the formatting thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_; // waiting for the writer, in file order
    std::vector<std::string> spare_;
    bool closing_ = false;
    std::thread writer_;
};

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes the file; the errno value when that fails, else 0.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Streams `write` into the open file and checks that every byte reached it.
void streamInto(int fd, const std::string& path, const std::function<void(std::ostream&)>& write,
                JobControl* control) {
    ReportFile file(fd, path, control);
    std::ostream out(&file);
    write(out);
    if (!file.finish() || !out) {
        throw CannotWriteFileException(path, file.error());
    }
}

// Things that are no regular file (a FIFO, a device) take the report where they
// stand, as a plain write does. It opens without blocking: a FIFO named like a
// report fails at once when no one reads it, instead of waiting for a reader.
void writeInPlace(const std::string& path, const std::function<void(std::ostream&)>& write,
                  JobControl* control) {
    Descriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (file.get() < 0) {
        throw CannotOpenFileException(path, errno);
    }
    // A FIFO that has a reader may make the writes wait; that is fine.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw CannotWriteFileException(path, errno);
    }
    streamInto(file.get(), path, write, control);
    if (const int error = file.close()) {
        throw CannotWriteFileException(path, error);
    }
}

// Where the report really goes: symbolic links are followed to the name they
// end at, so that a link named like a report keeps working once the report
// replaces what it points to. A loop of links is left to fail as it would.
std::string linkTarget(const std::string& path) {
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return target;
        }
        std::string link(std::size_t(PATH_MAX), '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0 || std::size_t(length) == link.size()) {
            return path;
        }
        link.resize(std::size_t(length));
        const std::size_t slash = target.rfind('/');
        target = link.starts_with('/') || slash == std::string::npos
                     ? link
                     : target.substr(0, slash + 1) + link;
    }
    return path;
}

// A hidden name beside the report, kept within the longest name a folder
// takes: ".<report name>.zkvtmp-" and six letters or digits.
constexpr std::string_view temporaryMark = ".zkvtmp-";
constexpr std::size_t nameMax = 255;
constexpr std::size_t randomLetters = 6;

std::string temporaryPrefix(std::string_view reportName) {
    const std::size_t room = nameMax - 1 - temporaryMark.size() - randomLetters;
    std::string prefix = ".";
    prefix.append(reportName.substr(0, room)).append(temporaryMark);
    return prefix;
}

std::string randomLettersText() {
    static std::atomic<std::uint64_t> counter = 0;
    std::uint64_t bits = std::uint64_t(::getpid()) << 32 ^ counter.fetch_add(1) ^
                         std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    // splitmix64: neighbouring inputs give unrelated names.
    bits += 0x9e3779b97f4a7c15;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111eb;
    bits ^= bits >> 31;
    static constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (std::size_t i = 0; i < randomLetters; ++i) {
        text.push_back(letters[bits % letters.size()]);
        bits /= letters.size();
    }
    return text;
}

// Removes the hidden files that jobs killed before they were done left beside
// the report. A job that is still writing holds a lock on its own until it is
// renamed into place.
void clearStaleTemporaries(const std::string& dir, const std::string& prefix) {
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
        return;
    }
    const int dirFd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (!std::string_view(entry->d_name).starts_with(prefix)) {
            continue;
        }
        // Opened for writing: over NFS an exclusive lock needs it.
        Descriptor stale(
            ::openat(dirFd, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (stale.get() >= 0 && ::fstat(stale.get(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::flock(stale.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

bool unnamedFilesLinkable() {
    // Linking a file by its descriptor goes through /proc without the right to
    // link any file by descriptor, which only some administrators have.
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

// The new report, written beside the one it replaces and put in its place
// only when it is complete. Until then the folder shows nothing of it, or a
// hidden name that is removed if the job fails and cleared by the next one if
// it is killed.
class Replacement {
public:
    Replacement(const std::string& target, ReportTemporary kind) : target_(target) {
        const std::size_t slash = target.rfind('/');
        dir_ = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        prefix_ = temporaryPrefix(slash == std::string::npos
                                      ? std::string_view(target)
                                      : std::string_view(target).substr(slash + 1));
        clearStaleTemporaries(dir_, prefix_);
        if (kind == ReportTemporary::Unnamed && unnamedFilesLinkable()) {
            file_.reset(::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (file_.get() >= 0) {
                ::flock(file_.get(), LOCK_EX);
                return;
            }
            // A file system without unnamed files: a hidden name instead.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                error_ = errno;
                return;
            }
        }
        createHidden();
    }
    ~Replacement() {
        file_.reset();
        if (!hiddenPath_.empty()) {
            ::unlink(hiddenPath_.c_str());
        }
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    int fd() const { return file_.get(); }
    // Why no file could be made, when none was.
    int error() const { return error_; }

    // Takes over the mode and, where allowed, the owner of the file it replaces.
    void keepAttributesOf(const struct stat& old) {
        struct stat now {};
        if (::fstat(file_.get(), &now) == 0 &&
            (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
            // Only an administrator may give a file away; otherwise it stays the writer's.
            [[maybe_unused]] const int ignored = ::fchown(file_.get(), old.st_uid, old.st_gid);
        }
        ::fchmod(file_.get(), old.st_mode & 07777);
    }

    // Puts the complete file in the report's place; the errno value on failure.
    int commit() {
        if (hiddenPath_.empty() && !linkUnnamed()) {
            return errno;
        }
        // The lock stays on until the rename: unlocked, the hidden name is
        // another job's to sweep away. Closing a second descriptor still tells
        // of a write the file system only failed at the close (NFS), before
        // the old report is gone.
        const Descriptor locked(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
        if (locked.get() < 0) {
            return errno;
        }
        if (const int error = file_.close()) {
            return error;
        }
        if (::rename(hiddenPath_.c_str(), target_.c_str()) != 0) {
            return errno;
        }
        hiddenPath_.clear();
        return 0;
    }

private:
    void createHidden() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = dir_ + prefix_ + randomLettersText();
            file_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (file_.get() < 0) {
                if (errno == EEXIST) {
                    continue;
                }
                error_ = errno;
                return;
            }
            // Another job may have taken the name for a stale one before the
            // lock; where files cannot be locked, none is ever taken for stale.
            ::flock(file_.get(), LOCK_EX);
            struct stat info {};
            if (::fstat(file_.get(), &info) == 0 && info.st_nlink > 0) {
                hiddenPath_ = path;
                return;
            }
        }
        file_.reset();
        error_ = EEXIST;
    }

    bool linkUnnamed() {
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file_.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = dir_ + prefix_ + randomLettersText();
            if (::linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, path.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                hiddenPath_ = path;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    std::string target_;
    std::string dir_; // with its "/"
    std::string prefix_;
    Descriptor file_;
    std::string hiddenPath_;
    int error_ = 0;
};

} // namespace

void LineWriter::handOn(bool mayRaise) {
    const std::size_t lines = std::exchange(lines_, 0);
    // A report file takes the block itself: no copy of a megabyte per flush.
    if (auto* file = dynamic_cast<ReportFile*>(out_.rdbuf())) {
        file->takeBlock(buffer_, lines, mayRaise);
        return;
    }
    if (buffer_.empty()) {
        return;
    }
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

void writeReportFile(const std::string& path, const std::function<void(std::ostream&)>& write,
                     JobControl* control, ReportTemporary temporary,
                     const std::function<void()>& beforeReplacing) {
    const auto inPlace = [&] {
        if (beforeReplacing) {
            beforeReplacing();
        }
        writeInPlace(path, write, control);
    };
    const std::string target = linkTarget(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Only a writable regular file, or none yet, is replaced; whatever else
    // stands there takes the report, or refuses it, as a plain write would.
    if (exists
            ? !S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0
            : errno != ENOENT) {
        inPlace();
        return;
    }
    Replacement replacement(target, temporary);
    if (replacement.fd() < 0) {
        // A folder that refuses this user new files may still let the report be
        // rewritten. A full one may not: the old report would be lost to a new
        // one that does not fit.
        const int error = replacement.error();
        if (exists && (error == EACCES || error == EPERM)) {
            inPlace();
            return;
        }
        throw CannotOpenFileException(path, error);
    }
    streamInto(replacement.fd(), path, write, control);
    if (exists) {
        replacement.keepAttributesOf(old);
    }
    if (beforeReplacing) {
        beforeReplacing();
    }
    if (const int error = replacement.commit()) {
        throw CannotWriteFileException(path, error);
    }
}

} // namespace zkv
