#include "LogInput.h"

#include "InflatingLog.h"
#include "TextOps.h"

#include <algorithm>

namespace zkv {

LogInput::LogInput(const std::vector<std::string>& paths, JobControl* control,
                   const SharedSpill& spill, std::optional<bool> inflateBesideAnalysis) {
    if (paths.size() == 1) {
        logs_ = LogSet(paths[0]);
        inflating_ = InflatingLog::open(paths[0], control, spill, inflateBesideAnalysis);
        if (!inflating_) {
            text_ = readLines(paths[0], control, spill);
        }
        return;
    }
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

} // namespace

LogFormat detectLogFormat(std::string_view text, JobControl* control) {
    if (isCompressed(text)) {
        return LogFormat::Unknown;
    }
    // A log in which no line decides is searched to its end.
    constexpr std::size_t stopInterval = std::size_t(1) << 20;
    const JobShare stopOnly = JobShare::stopOnly(control);
    std::size_t nextStopCheck = stopInterval;
    std::size_t start = 0;
    while (true) {
        if (start >= nextStopCheck) {
            stopOnly.reached(0);
            nextStopCheck = start + stopInterval;
        }
        const std::size_t lf = text.find('\n', start);
        const std::string_view line =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (contains(line, "ZKV Report Log Format")) {
            return LogFormat::ReportLog;
        }
        if (contains(line, '/') && contains(line, ':') && contains(line, '(') &&
            contains(line, ')') && !contains(line, "(zkv)")) {
            return LogFormat::IsvLog;
        }
        if (lf == std::string_view::npos) {
            return LogFormat::Unknown;
        }
        start = lf + 1;
    }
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

std::uint64_t LogInput::progressAt(std::size_t offset) const {
    return inflating_ ? inflating_->consumedFor(offset) : offset;
}

LogInput::Coming LogInput::waitFor(std::size_t size) {
    const InflatingLog::Bytes coming = inflating_->waitFor(size);
    return {coming.text, coming.whole};
}

void LogInput::finish() {
    if (inflating_) {
        text_ = inflating_->finish();
        inflating_.reset();
    }
}

void LogInput::waitForEnd() {
    if (inflating_) {
        inflating_->waitForEnd();
    }
}

void LogInput::throwIfCut() const {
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
