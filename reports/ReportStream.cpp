#include "ReportStream.h"

#include "Errors.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <ostream>
#include <streambuf>
#include <unistd.h>

namespace zkv {

LineWriter::LineWriter(std::ostream& out) : out_(out) {
    buffer_.reserve(flushSize + 4096);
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

void LineWriter::flush() {
    if (!buffer_.empty()) {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
}

namespace {

// An unbuffered stream buffer over a file descriptor (the writers buffer whole
// blocks themselves). It opens without blocking: a FIFO named like a report
// fails at once when no one reads it, instead of waiting for a reader.
class ReportFile : public std::streambuf {
public:
    explicit ReportFile(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666)) {
        // A FIFO that has a reader may make the writes wait; that is fine.
        if (fd_ >= 0) {
            const int flags = ::fcntl(fd_, F_GETFL);
            failed_ = flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0;
        }
    }
    ~ReportFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Closes the file; whether every byte reached it.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 && !failed_;
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        return writeAll(data, std::size_t(size)) ? size : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return writeAll(&byte, 1) ? c : traits_type::eof();
    }

private:
    bool writeAll(const char* data, std::size_t size) {
        while (size > 0 && !failed_) {
            const ssize_t written = ::write(fd_, data, size);
            if (written > 0) {
                data += written;
                size -= std::size_t(written);
            } else if (written == 0 || errno != EINTR) {
                failed_ = true;
            }
        }
        return !failed_;
    }

    int fd_;
    bool failed_ = false;
};

} // namespace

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
