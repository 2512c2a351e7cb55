// Buffered, byte-exact output for the report files: every line ends with CR LF
// on every platform. The path form writes a whole report or none, and raises
// when the file cannot be made or cannot be completely written.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zkv {

class JobControl;

class LineWriter {
public:
    explicit LineWriter(std::ostream& out);
    ~LineWriter(); // flushes what is left; errors show on the stream, a stop not at all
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
        ++lines_;
        if (buffer_.size() >= flushSize) {
            flush();
        }
    }
    // Room to format into directly.
    std::string& buffer() { return buffer_; }
    // Hands the lines on. Into the report file of a job that was asked to
    // stop, it raises JobCancelledException instead; into one that a write
    // already failed, CannotWriteFileException.
    void flush() { handOn(true); }

private:
    static constexpr std::size_t flushSize = std::size_t(1) << 20;
    void handOn(bool mayRaise);

    std::ostream& out_;
    std::string buffer_;
    std::size_t lines_ = 0; // ended since the last hand-over
};

// How a report that is a regular file is replaced: through an unnamed file in
// its folder where the file system has them, else through a hidden name.
enum class ReportTemporary { Unnamed, Hidden };

// Writes the report at `path` through `write`, raising CannotOpenFileException
// or CannotWriteFileException with the path (and the system's error number).
// A report is written beside the old one and put in its place only when
// complete: a failed or cancelled job leaves the old report, or none, and no
// part of the new one. A link named like the report keeps pointing where it
// did, and the replaced file's mode stays. A FIFO or a device named like a
// report is written where it stands; so is a report whose folder refuses new
// files (not one that is full), if the report itself may be written.
// With a control, its lines are the job's progress, and a stop ends the report
// at the next block, the old one left in place, with JobCancelledException. A
// write that fails ends the report at the next block too.
// `beforeReplacing`, if given, is called once the report is complete, before it
// replaces the old one (for a report written where it stands, before that
// begins): what it raises leaves the old report as it was.
void writeReportFile(const std::string& path, const std::function<void(std::ostream&)>& write,
                     JobControl* control = nullptr,
                     ReportTemporary temporary = ReportTemporary::Unnamed,
                     const std::function<void()>& beforeReplacing = {});

} // namespace zkv
