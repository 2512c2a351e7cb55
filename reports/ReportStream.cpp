#include "ReportStream.h"

#include "Errors.h"
#include "SecondThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zkv {

// Most reports are small: a large one grows the buffer to the flush size once.
LineWriter::LineWriter(std::ostream& out) : out_(out) {
    buffer_.reserve(std::size_t(64) << 10);
}

LineWriter::~LineWriter() {
    flush();
}

LineWriter& LineWriter::operator<<(std::size_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    buffer_.append(digits, result.ptr);
    return *this;
}

namespace {

// A stream buffer over a file descriptor that hands full blocks to a writer
// thread: the reports are formatted on one core while the system copies the
// previous blocks into the file on another. It opens without blocking: a FIFO
// named like a report fails at once when no one reads it, instead of waiting
// for a reader.
class ReportFile : public std::streambuf {
public:
    explicit ReportFile(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666)) {
        // A FIFO that has a reader may make the writes wait; that is fine.
        if (fd_ >= 0) {
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                failed_ = true;
            }
        }
        block_.reserve(blockSize);
    }
    ~ReportFile() override {
        stopWriter();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Writes what is left, closes the file; whether every byte reached it.
    bool close() {
        if (writer_.joinable()) {
            submit();
            stopWriter();
        } else if (!block_.empty()) {
            writeAll(block_.data(), block_.size());
        }
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 && !failed_;
    }

    // Takes the bytes of `text` as the next ones of the file, leaving it empty.
    void takeBlock(std::string& text) {
        if (failed_) {
            text.clear();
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
                failed_ = true;
            }
        }
    }

    int fd_;
    std::atomic<bool> failed_ = false;
    std::string block_; // being filled by the formatting thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_; // waiting for the writer, in file order
    std::vector<std::string> spare_;
    bool closing_ = false;
    std::thread writer_;
};

} // namespace

void LineWriter::flush() {
    if (buffer_.empty()) {
        return;
    }
    // A report file takes the block itself: no copy of a megabyte per flush.
    if (auto* file = dynamic_cast<ReportFile*>(out_.rdbuf())) {
        file->takeBlock(buffer_);
        return;
    }
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

void writeReportFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
    ReportFile file(path);
    if (!file.isOpen()) {
        throw CannotOpenFileException(path);
    }
    std::ostream out(&file);
    write(out);
    if (!file.close() || !out) {
        throw CannotWriteFileException(path);
    }
}

} // namespace zkv
