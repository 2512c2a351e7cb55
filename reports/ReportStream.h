// Buffered, byte-exact output for the report files: every line ends with CR LF
// on every platform. The path form opens, writes and closes, and raises when the
// file cannot be opened or cannot be completely written.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zkv {

class LineWriter {
public:
    explicit LineWriter(std::ostream& out);
    ~LineWriter(); // flushes what is left; errors show on the stream
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    LineWriter& operator<<(std::string_view text) {
        buffer_.append(text);
        return *this;
    }
    LineWriter& operator<<(char c) {
        buffer_.push_back(c);
        return *this;
    }
    LineWriter& operator<<(std::size_t number);
    void endLine() {
        buffer_.append("\r\n");
        if (buffer_.size() >= flushSize) {
            flush();
        }
    }
    // Room to format into directly.
    std::string& buffer() { return buffer_; }
    void flush();

private:
    static constexpr std::size_t flushSize = std::size_t(1) << 20;
    std::ostream& out_;
    std::string buffer_;
};

// Opens `path` for writing (created or truncated), runs `write`, closes, and
// checks: CannotOpenFileException or CannotWriteFileException with the path.
void writeReportFile(const std::string& path, const std::function<void(std::ostream&)>& write);

} // namespace zkv
