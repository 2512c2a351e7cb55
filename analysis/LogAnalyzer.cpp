#include "LogAnalyzer.h"

#include "EventExtraction.h"
#include "EventTime.h"
#include "FirstError.h"
#include "JobControl.h"
#include "UsageOverTime.h"
#include "UsageStatisticsFeed.h"

#include <algorithm>
#include <string>
#include <utility>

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

std::string reportNameFault(std::string_view name) {
    if (name.empty()) {
        return "needs a name for the reports";
    }
    const std::string quoted = "\"" + std::string(name) + "\"";
    for (const char separator : {'/', '\\'}) {
        if (name.find(separator) != std::string_view::npos) {
            return "must be a file name without \"" + std::string(1, separator) + "\", not " +
                   quoted;
        }
    }
    // A path ends at its first NUL: what follows would be lost, not written.
    if (name.find('\0') != std::string_view::npos) {
        return "must be a file name without a NUL character";
    }
    if (name == "." || name == "..") {
        return "must be a file name, not " + quoted;
    }
    return {};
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

std::string missingLogWarning(const TimeSpan& gap) {
    std::string text = "no log covers ";
    appendDateTimeOf(gap.from, text);
    text += " \u2013 ";
    appendDateTimeOf(gap.to, text);
    // Days, then the clock: "4 days 12:59:52", "1 day 02:00:00", "02:00:00".
    const std::int64_t seconds = gap.to - gap.from;
    const std::int64_t days = seconds / 86400;
    text += " (";
    if (days > 0) {
        text.append(std::to_string(days)).append(days == 1 ? " day " : " days ");
    }
    const auto twoDigits = [&text](std::int64_t value) {
        text.push_back(char('0' + value / 10));
        text.push_back(char('0' + value % 10));
    };
    twoDigits(seconds % 86400 / 3600);
    text.push_back(':');
    twoDigits(seconds % 3600 / 60);
    text.push_back(':');
    twoDigits(seconds % 60);
    text += "): it counts as not observed";
    return text;
}

namespace {

SharedSpill spillFileFor(const std::string& outputDir, const AnalysisOptions& options) {
    return std::make_shared<SpillFile>(outputDir,
                                       options.memoryBudget.value_or(SpillFile::defaultBudget()));
}

} // namespace

LogAnalyzer::LogAnalyzer(const std::vector<std::string>& inputPaths, std::string outputDir,
                         AnalysisOptions options)
    : options_(std::move(options)), outputDir_(std::move(outputDir)),
      spill_(spillFileFor(outputDir_, options_)),
      input_(inputPaths, options_.control, spill_, options_.inflateBesideAnalysis) {
    runStages();
}

LogAnalyzer::LogAnalyzer(std::string inputPath, std::string outputDir, AnalysisOptions options)
    : LogAnalyzer(std::vector<std::string>{std::move(inputPath)}, std::move(outputDir),
                  std::move(options)) {}

LogAnalyzer::LogAnalyzer(LogText text, std::string inputPath, std::string outputDir,
                         AnalysisOptions options)
    : options_(std::move(options)), outputDir_(std::move(outputDir)),
      spill_(spillFileFor(outputDir_, options_)), input_(std::move(text), std::move(inputPath)) {
    runStages();
}

void LogAnalyzer::runStages() {
    baseName_ =
        options_.reportName.empty() ? baseNameOf(input_.paths().back()) : options_.reportName;
    warnings_ = input_.warnings();
    input_.whileRead([this] { input_.namingLines([this] { runAnalysis(); }); });
    if (std::string elsewhere = spill_->warning(); !elsewhere.empty()) {
        warnings_.push_back(std::move(elsewhere));
    }
}

void LogAnalyzer::runAnalysis() {
    JobControl* const control = options_.control;
    if (control != nullptr) {
        control->beginStage(JobStage::Analysing, JobShare::units);
    }
    const LogFormat format = input_.detectFormat(control);
    // Each stage's share of the progress: about its share of the time on a
    // gigabyte of log.
    const bool reportLog = format == LogFormat::ReportLog;
    const bool statistics = options_.statistics.enabled;
    const double extracted = reportLog ? 0.6 : 0.75;
    // An ISV log's usage statistics walk after its replay.
    const double replayed = reportLog ? 0.8 : (statistics ? 0.9 : 1.0);
    const double timesRead = 0.92;
    // A plain job reads no kind's times beyond the checkout periods' own; the
    // statistics read every dated event's.
    events_ = extractEvents(input_, format, statistics ? datedKinds : EventKindSet{}, spill_,
                            JobShare(control, input_.progressSize(), 0, extracted));
    if (events_.unfinishedLineLeftOut()) {
        // Only the newest log may still be written to.
        warnings_.push_back(UnfinishedLine::warning(input_.paths().back()));
    }
    // The format test is loose: a program, an image or one of our own reports
    // may pass it, and then yields empty reports.
    if (events_.rows().empty()) {
        warnings_.push_back(noLicenseEventsWarning(input_.paths()));
    }
    const std::size_t events = events_.rows().size();
    const JobShare replay(control, events, extracted, replayed);
    if (!reportLog) {
        usageOverTime_ = computeUsageOverTime(events_, spill_, control, replay);
        if (statistics) {
            computeStatistics({}, JobShare(control, events, replayed, 1));
        }
        return;
    }
    // While usage over time is replayed, a second core finds the checkout
    // endings; then both read the event times, and the periods follow. A stop
    // ends both threads: the helper's steps end early or raise, and the one on
    // this thread raises once they are joined.
    CheckoutInputs inputs(events_, statistics, spill_);
    const JobShare stopOnly = JobShare::stopOnly(control);
    runBeside(
        [&] {
            usageOverTime_ = computeUsageOverTime(events_, spill_, control, replay);
            inputs.readTimes(JobShare(control, events, replayed, timesRead));
        },
        [&] {
            inputs.findEndings(stopOnly);
            inputs.readTimes(stopOnly);
        },
        [&] { inputs.abandon(); });
    if (control != nullptr) {
        control->throwIfStopped();
    }
    const JobShare periodsShare(control, events, timesRead, 1);
    if (!statistics) {
        checkoutPeriods_ = inputs.periods(periodsShare);
        return;
    }
    // The usage statistics take the second core while the periods are made,
    // and move the progress as the longer of the two; the periods' error comes
    // first, as it would with one after the other.
    runBeside([&] { checkoutPeriods_ = inputs.periods(stopOnly); },
              [&] { computeStatistics(inputs.times(), periodsShare); });
}

void LogAnalyzer::computeStatistics(std::span<const std::int64_t> times, const JobShare& share) {
    const std::vector<std::size_t> joins = input_.joins();
    StatisticsResults results =
        computeUsageStatistics(events_, usageOverTime_, times, joins, options_.statistics,
                               options_.htmlReport, spill_, options_.control, share);
    statistics_ = std::move(results.statistics);
    charts_ = std::move(results.charts);
    // Each names its line; in the order of the lines.
    std::vector<std::pair<std::uint64_t, std::string_view>> oddTimes;
    if (const auto backwards = statistics_->firstBackwards()) {
        oddTimes.emplace_back(*backwards, ": the time runs backwards by more than an hour; the "
                                          "usage statistics count such events at the time before "
                                          "them");
    }
    if (const auto forwards = statistics_->firstForwards()) {
        oddTimes.emplace_back(*forwards, ": the time runs forwards by more than a year; the usage "
                                         "statistics count all the time between as observed");
    }
    std::sort(oddTimes.begin(), oddTimes.end());
    for (const auto& [position, text] : oddTimes) {
        warnings_.push_back(input_.lineAt(events_.offsetOf(position)).append(text));
    }
    for (const TimeSpan& gap : statistics_->missingLogs()) {
        warnings_.push_back(missingLogWarning(gap));
    }
}

} // namespace zkv
