/*
 * Reads one log, or several joined by LogSet, into one text, and tells the log's format from its
 * first deciding line. A single path is first offered to InflatingLog; only when it declines is
 * the file read whole into text_. While inflating_ is held, room, progress and waiting are
 * answered by it, and finish() moves its text into text_ and drops it; otherwise text_ answers
 * them. FormatHead applies the same line test as bytes arrive, looking at each byte once and
 * giving up past formatWindow.
 */
#include "LogInput.h"

#include "InflatingLog.h"
#include "TextOps.h"

#include <algorithm>
#include <cstring>

namespace zkv {

LogInput::LogInput(const std::vector<std::string>& paths, JobControl* control,
                   const SharedSpill& spill, std::optional<bool> inflateBesideAnalysis) {
    if (paths.size() == 1) {
        // With one path, text_ stays empty while inflating_ holds the log, until finish() moves
        // its bytes in.
        logs_ = LogSet(paths[0]);
        inflating_ = InflatingLog::open(paths[0], control, spill, inflateBesideAnalysis);
        if (!inflating_) {
            text_ = readLines(paths[0], control, spill);
        }
        return;
    }
    // Several paths are read, checked and joined by LogSet; they are never decompressed beside the
    // analysis.
    logs_ = LogSet(paths, control, spill);
    text_ = logs_.takeText();
}

LogInput::LogInput(LogText text, std::string path)
    : logs_(std::move(path)), text_(std::move(text)) {}

LogInput::~LogInput() = default;

namespace {

// A log compressed or archived by mistake is no log, even when its bytes happen
// to pass the ISV test: such a file would give empty reports and a success.
bool isCompressed(std::string_view bytes) {
    static constexpr std::string_view signatures[] = {
        std::string_view("\x1f\x8b", 2),           // gzip
        std::string_view("PK\x03\x04", 4),         // zip
        std::string_view("BZh", 3),                // bzip2
        std::string_view("\xfd\x37zXZ\x00", 6),    // xz
        std::string_view("\x28\xb5\x2f\xfd", 4),   // zstd
        std::string_view("7z\xbc\xaf\x27\x1c", 6), // 7-Zip
    };
    for (const std::string_view signature : signatures) {
        if (bytes.starts_with(signature)) {
            return true;
        }
    }
    return false;
}

// The format a line decides, or Unknown.
LogFormat formatOfLine(std::string_view line) {
    if (contains(line, "ZKV Report Log Format")) {
        return LogFormat::ReportLog;
    }
    // The report test runs first, so a line that passes both tests is a report log; a line holding
    // "(zkv)" never counts as ISV, whatever else it holds.
    if (contains(line, '/') && contains(line, ':') && contains(line, '(') && contains(line, ')') &&
        !contains(line, "(zkv)")) {
        return LogFormat::IsvLog;
    }
    return LogFormat::Unknown;
}

} // namespace

LogFormat detectLogFormat(std::string_view text, JobControl* control) {
    if (isCompressed(text)) {
        return LogFormat::Unknown;
    }
    // A longer text is cut at the last LF within its first formatWindow bytes, that LF excluded;
    // with no LF there, nothing is left and the result is Unknown.
    if (text.size() > formatWindow) {
        const std::size_t lf = text.rfind('\n', formatWindow - 1);
        text = text.substr(0, lf == std::string_view::npos ? 0 : lf);
    }
    constexpr std::size_t stopInterval = std::size_t(1) << 20;
    const JobShare stopOnly = JobShare::stopOnly(control);
    std::size_t nextStopCheck = stopInterval;
    std::size_t start = 0;
    while (true) {
        // A stop is looked for once per MiB of lines passed, not on every line.
        if (start >= nextStopCheck) {
            stopOnly.reached(0);
            nextStopCheck = start + stopInterval;
        }
        const std::size_t lf = text.find('\n', start);
        const std::string_view line =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (const LogFormat format = formatOfLine(line); format != LogFormat::Unknown) {
            return format;
        }
        if (lf == std::string_view::npos) {
            return LogFormat::Unknown;
        }
        start = lf + 1;
    }
}

FormatHead::Verdict FormatHead::look(std::string_view made) {
    const std::size_t end = std::min(made.size(), formatWindow);
    while (verdict_ == Verdict::Open) {
        // The LF search resumes where the previous call left off, so across calls each byte is
        // scanned once.
        const std::size_t from = std::max(lineStart_, searched_);
        const void* lf = from < end ? std::memchr(made.data() + from, '\n', end - from) : nullptr;
        if (lf == nullptr) {
            searched_ = end;
            // With no LF left in the window, a log still within formatWindow stays Open for more
            // bytes; a longer one had no deciding line in the window.
            if (made.size() > formatWindow) {
                verdict_ = Verdict::Refused;
            }
            break;
        }
        const auto lineEnd = std::size_t(static_cast<const char*>(lf) - made.data());
        std::string_view line = made.substr(lineStart_, lineEnd - lineStart_);
        if (line.find('\r') != std::string_view::npos) {
            withoutCarriageReturns_.assign(line);
            std::erase(withoutCarriageReturns_, '\r');
            line = withoutCarriageReturns_;
        }
        // Only the first line is tested for a compressed signature; once it matches, compressed_
        // stays true and no later line decides.
        if (lineStart_ == 0) {
            compressed_ = isCompressed(line);
        }
        if (!compressed_ && formatOfLine(line) != LogFormat::Unknown) {
            verdict_ = Verdict::Decided;
        }
        // Ends at the LF of the last line looked at, so a refusal reports the window's last whole
        // line.
        linesEnd_ = lineEnd;
        lineStart_ = lineEnd + 1;
    }
    return verdict_;
}

LogFormat LogInput::detectFormat(JobControl* control) {
    LogFormat format = LogFormat::Unknown;
    whileArriving([&] {
        if (!inflating_) {
            format = detectLogFormat(text_.bytes(), control);
            return;
        }
        // The first line that decides is the same in the log's first whole lines.
        for (std::size_t size = std::size_t(1) << 20;; size *= 2) {
            const Coming coming = waitFor(size);
            if (coming.whole) {
                format = detectLogFormat(coming.text, control);
                return;
            }
            // Past the window the lines that decide have all come.
            if (coming.text.size() > formatWindow) {
                format = detectLogFormat(coming.text, control);
                return;
            }
            // Bytes after the last LF may be a line still growing, so they wait for a later round.
            const std::size_t lf = coming.text.rfind('\n');
            if (lf != std::string_view::npos) {
                format = detectLogFormat(coming.text.substr(0, lf), control);
                if (format != LogFormat::Unknown) {
                    return;
                }
            }
        }
    });
    if (format == LogFormat::Unknown) {
        throw InvalidFileFormatException();
    }
    return format;
}

std::string_view LogInput::room() const {
    return inflating_ ? inflating_->room() : text_.bytes();
}

std::uint64_t LogInput::progressSize() const {
    return inflating_ ? inflating_->compressedSize() : text_.bytes().size();
}

// While decompressing, an offset maps to the compressed bytes consumed, as InflatingLog recorded
// per piece; otherwise the offset itself.
std::uint64_t LogInput::progressAt(std::size_t offset) const {
    return inflating_ ? inflating_->consumedFor(offset) : offset;
}

LogInput::Coming LogInput::waitFor(std::size_t size) {
    // Only while arriving(): inflating_ is used unchecked.
    const InflatingLog::Bytes coming = inflating_->waitFor(size);
    return {coming.text, coming.whole};
}

void LogInput::finish() {
    if (inflating_) {
        text_ = inflating_->finish();
        // From here arriving() is false, and every query reads text_.
        inflating_.reset();
    }
}

void LogInput::waitForEnd() {
    if (inflating_) {
        inflating_->waitForEnd();
    }
}

void LogInput::throwIfCut() const {
    // The part's index is also the index of its path, the text's parts being in paths() order; a
    // cut mapped file is part 0.
    if (const auto part = text_.cutPart()) {
        throw CannotOpenFileException(logs_.paths().at(*part));
    }
}

std::string LogInput::lineAt(std::size_t offset) const {
    std::string line = "line ";
    const std::string_view log = text_.bytes();
    if (logs_.joined()) {
        const LogSet::Place place = logs_.placeOfOffset(log, offset);
        line.append(std::to_string(place.line)).append(" of ").append(*place.log);
    } else {
        const auto lfs = std::count(log.data(), log.data() + offset, '\n');
        line.append(std::to_string(std::size_t(lfs) + 1));
    }
    return line;
}

} // namespace zkv
