#include "LogAnalyzer.h"

#include "CheckedAccess.h"
#include "Errors.h"
#include "JobControl.h"
#include "SecondThread.h"
#include "TextOps.h"

#include <exception>

namespace zkv {

std::string baseNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string noLicenseEventsWarning(std::string_view inputPath) {
    std::string text = "no license events found in ";
    text += inputPath;
    text += ": is it a ZKV report log or ISV debug log?";
    return text;
}

std::string noLicenseEventsWarning(std::span<const std::string> inputPaths) {
    if (inputPaths.size() == 1) {
        return noLicenseEventsWarning(inputPaths[0]);
    }
    std::string text = "no license events found in ";
    for (std::size_t k = 0; k < inputPaths.size(); ++k) {
        text.append(k == 0 ? "" : ", ").append(inputPaths[k]);
    }
    text += ": are they ZKV report logs or ISV debug logs?";
    return text;
}

namespace {

std::string reportNameOf(const AnalysisOptions& options, std::string_view inputPath) {
    return options.reportName.empty() ? baseNameOf(inputPath) : options.reportName;
}

SharedSpill spillFileFor(const std::string& outputDir, const AnalysisOptions& options) {
    return std::make_shared<SpillFile>(outputDir,
                                       options.memoryBudget.value_or(SpillFile::defaultBudget()));
}

} // namespace

LogAnalyzer::LogAnalyzer(std::string inputPath, std::string outputDir, AnalysisOptions options)
    : options_(std::move(options)), inputPath_(std::move(inputPath)),
      baseName_(reportNameOf(options_, inputPath_)), outputDir_(std::move(outputDir)),
      logs_(inputPath_) {
    spill_ = spillFileFor(outputDir_, options_);
    inflating_ =
        InflatingLog::open(inputPath_, options_.control, spill_, options_.inflateBesideAnalysis);
    if (!inflating_) {
        lines_ = readLines(inputPath_, options_.control, spill_);
    }
    readingTheLog([this] { runPipeline(); });
}

LogAnalyzer::LogAnalyzer(LogText text, std::string inputPath, std::string outputDir,
                         AnalysisOptions options)
    : options_(std::move(options)), inputPath_(std::move(inputPath)),
      baseName_(reportNameOf(options_, inputPath_)), outputDir_(std::move(outputDir)),
      logs_(inputPath_), lines_(std::move(text)) {
    spill_ = spillFileFor(outputDir_, options_);
    readingTheLog([this] { runPipeline(); });
}

LogAnalyzer::LogAnalyzer(const std::vector<std::string>& inputPaths, std::string outputDir,
                         AnalysisOptions options)
    : options_(std::move(options)), spill_(spillFileFor(outputDir, options_)),
      outputDir_(std::move(outputDir)), logs_(inputPaths, options_.control, spill_) {
    inputPath_ = logs_.paths().front();
    baseName_ = reportNameOf(options_, inputPath_);
    warnings_ = logs_.warnings();
    lines_ = logs_.takeText();
    readingTheLog([this] { logs_.namingLines(lines_.bytes(), [this] { runPipeline(); }); });
}

void LogAnalyzer::throwIfLogCut() const {
    if (const auto part = lines_.cutPart()) {
        throw CannotOpenFileException(logs_.paths().at(*part));
    }
}

void LogAnalyzer::runPipeline() {
    JobControl* const control = options_.control;
    if (control != nullptr) {
        control->beginStage(JobStage::Analysing, JobShare::units);
    }
    // A log still being decompressed has its bytes where it will end.
    texts_ = PackedTexts(inflating_ ? inflating_->room() : lines_.bytes());
    eventRows_.setSpill(spill_);
    denialRows_ = RowPositions(spill_);
    shutdownRows_ = RowPositions(spill_);
    startRows_ = RowPositions(spill_);
    readingWhileInflated([this] { detectFormat(); });
    buildOutputPaths();
    if (!inflating_) {
        unfinishedLine_ = UnfinishedLine(lines_.bytes(), lines_.mayEndUnfinished());
    }
    // Each step's share of the progress: about its share of the time on a
    // gigabyte of log.
    const bool reportLog = format_ == LogFormat::ReportLog;
    const double extracted = reportLog ? 0.6 : 0.75;
    // An ISV log's usage statistics walk after its replay.
    const double replayed = reportLog ? 0.8 : (options_.statistics.enabled ? 0.9 : 1.0);
    const double timesRead = 0.92;
    // Tokenizing is done line by line inside extraction, so that no token row
    // of the whole log is ever held at once.
    const std::uint64_t logBytes =
        inflating_ ? inflating_->compressedSize() : lines_.bytes().size();
    readingWhileInflated([&] { extractEvents(JobShare(control, logBytes, 0, extracted)); });
    if (unfinishedLine_.leftOut()) {
        // Only the newest log may still be written to.
        warnings_.push_back(UnfinishedLine::warning(logs_.paths().back()));
    }
    // The format test is loose: a program, an image or one of our own reports
    // may pass it, and then yields empty reports.
    if (eventRows_.empty()) {
        warnings_.push_back(noLicenseEventsWarning(logs_.paths()));
    }
    const std::size_t events = eventRows_.size();
    const JobShare replay(control, events, extracted, replayed);
    if (!reportLog) {
        computeUsageOverTime(replay);
        if (options_.statistics.enabled) {
            computeUsageStatistics({}, JobShare(control, events, replayed, 1));
        }
        return;
    }
    // The two statistics only read the event rows and fill members of their
    // own. While usage over time is replayed, a second core finds the checkout
    // endings; then both read the event times, and the periods follow. When
    // both statistics fail, usage over time's error still wins, as it would
    // have come first.
    // A stop ends both threads: the helper's steps end early or raise, and
    // the one on this thread raises once they are joined.
    DurationInputs durationInputs(events, spill_);
    std::exception_ptr endingsError;
    const JobShare stopOnly = JobShare::stopOnly(control);
    SecondThread helper([&] {
        try {
            findCheckoutEndings(durationInputs, stopOnly);
        } catch (...) {
            endingsError = std::current_exception();
        }
        readEventTimes(durationInputs, stopOnly);
    });
    try {
        computeUsageOverTime(replay);
    } catch (...) {
        durationInputs.nextBlock.store(events);
        helper.join();
        throw;
    }
    readEventTimes(durationInputs, JobShare(control, events, replayed, timesRead));
    helper.join();
    if (endingsError) {
        std::rethrow_exception(endingsError);
    }
    if (control != nullptr) {
        control->throwIfStopped();
    }
    const JobShare periodsShare(control, events, timesRead, 1);
    if (!options_.statistics.enabled) {
        computeUsageDurations(durationInputs, periodsShare);
        return;
    }
    // The usage statistics take the second core while the periods are made,
    // and move the progress as the longer of the two. Both are joined before
    // anything leaves; the periods' error (or stop) wins, as it would have
    // come first.
    std::exception_ptr statisticsError;
    SecondThread statistics([&] {
        try {
            computeUsageStatistics({durationInputs.times.data(), events}, periodsShare);
        } catch (...) {
            statisticsError = std::current_exception();
        }
    });
    try {
        computeUsageDurations(durationInputs, stopOnly);
    } catch (...) {
        statistics.join();
        throw;
    }
    statistics.join();
    if (statisticsError) {
        std::rethrow_exception(statisticsError);
    }
}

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

LogFormat LogAnalyzer::detectComingFormat() {
    // The first line that decides is the same in the log's first whole lines.
    for (std::size_t size = std::size_t(1) << 20;; size *= 2) {
        const InflatingLog::Bytes coming = inflating_->waitFor(size);
        if (coming.whole) {
            return detectLogFormat(coming.text, options_.control);
        }
        const std::size_t lf = coming.text.rfind('\n');
        if (lf != std::string_view::npos) {
            const LogFormat format = detectLogFormat(coming.text.substr(0, lf), options_.control);
            if (format != LogFormat::Unknown) {
                return format;
            }
        }
    }
}

void LogAnalyzer::detectFormat() {
    format_ = inflating_ ? detectComingFormat() : detectLogFormat(lines_.bytes(), options_.control);
    if (format_ == LogFormat::Unknown) {
        throw InvalidFileFormatException();
    }
}

void LogAnalyzer::buildOutputPaths() {
    const std::string stem = outputDir_ + "/" + baseName_;
    outputFiles_.push_back(stem + "_Summary.txt");
    outputFiles_.push_back(stem + "_AllEventData.txt");
    outputFiles_.push_back(stem + "_UsageOverTime.csv");
    if (format_ == LogFormat::ReportLog) {
        outputFiles_.push_back(stem + "_UsageDuration.csv");
        outputFiles_.push_back(stem + "_TotalDuration.csv");
    }
    if (options_.statistics.enabled) {
        outputFiles_.push_back(stem + "_UsageStatistics.csv");
        outputFiles_.push_back(stem + "_Concurrency.csv");
        outputFiles_.push_back(stem + "_Denials.csv");
        if (options_.htmlReport) {
            outputFiles_.push_back(stem + "_Report.html");
        }
    }
}

void LogAnalyzer::listExistingReports(std::string& list) const {
    for (const std::string& path : outputFiles_) {
        if (canOpenForReading(path)) {
            list.append(path).append("\n");
        }
    }
}

void LogAnalyzer::appendColumn(const EventRow& row, std::size_t c, std::string& out) const {
    if (c == 0) {
        out.append(keywordOf(row.kind));
        return;
    }
    out.append(field(row, c));
    if (c == column::date && row.year != EventRow::noYear) {
        out.append(years_[std::size_t(row.year)]);
    }
}

std::string LogAnalyzer::columnText(const EventRow& row, std::size_t c) const {
    std::string text;
    appendColumn(row, c, text);
    return text;
}

std::vector<std::string> LogAnalyzer::rowText(std::size_t eventIndex) const {
    const EventRow& row = at(eventRows_, eventIndex);
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.columnCount; ++c) {
        cells.push_back(columnText(row, c));
    }
    return cells;
}

} // namespace zkv
