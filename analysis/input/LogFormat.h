// The two kinds of log the analysis reads, and the test that tells them. A log
// is judged by its first formatWindow bytes as read (decompressed, CR bytes
// counted): when it is longer and no line that ends in them decides, it is
// refused without reading on, so that an endless input (a pipe of zeros, a
// gzip of gigabytes of nothing) is never read to the end of the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zkv {

class JobControl;

enum class LogFormat { Unknown = 0, ReportLog = 1, IsvLog = 2 };

// Far more than any log's lines before its first deciding one.
inline constexpr std::size_t formatWindow = std::size_t(64) << 20;

// The format the first deciding line gives, or Unknown when none decides (or
// the bytes are compressed); of a text longer than formatWindow only the lines
// that end in its first formatWindow bytes are read. With a control, a stop
// ends the search by JobCancelledException.
LogFormat detectLogFormat(std::string_view text, JobControl* control = nullptr);

// The format test over a log's first bytes while they are still coming: told
// the bytes so far each time more have come, it says whether a line of the
// window decides, or, once the bytes pass the window, that none did. Each
// byte is looked at once; a line is looked at without its CR bytes, as the
// text will hold it.
class FormatHead {
public:
    enum class Verdict { Open, Decided, Refused };

    // `made`: the log's bytes from its start, as read; longer than at the
    // call before, the bytes already told unchanged.
    Verdict look(std::string_view made);
    // Once refused: how many of the bytes hold the window's whole lines, up
    // to the last LF in it (not included).
    std::size_t linesEnd() const { return linesEnd_; }

private:
    Verdict verdict_ = Verdict::Open;
    std::size_t lineStart_ = 0; // of the first line not yet looked at
    std::size_t searched_ = 0;  // no LF before this from lineStart_
    std::size_t linesEnd_ = 0;
    bool compressed_ = false; // the log begins as compressed data: no line decides
    std::string withoutCarriageReturns_;
};

} // namespace zkv
