// One complete analysis of one log, or of several logs of one server as one.
// Construction runs the stages in order (input, extraction, usage over time,
// checkout periods, statistics) and raises the first error; afterwards the
// object holds their results and only answers. Strings are 8-bit bytes as
// they stand in the file and in the paths.
#pragma once

#include "AnalysisOptions.h"
#include "ChartData.h"
#include "CheckoutPeriods.h"
#include "EventLog.h"
#include "JobControl.h"
#include "LogFormat.h"
#include "LogInput.h"
#include "LogText.h"
#include "UsageStatistics.h"
#include "UsageTables.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zkv {

std::string baseNameOf(std::string_view path);

// What is wrong with `name` as the reports' base name, as words that follow
// the name of the field or option that gave it; empty when nothing is. The
// name is joined to the output folder, so it must be a file name of its own:
// not empty, no "/" or "\" (nor a NUL, which would end it), not "." or "..".
std::string reportNameFault(std::string_view name);

// The warning of a log in which the analysis found no license event at all.
std::string noLicenseEventsWarning(std::string_view inputPath);
// The same for logs analysed as one, named in time order; of one log as above.
std::string noLicenseEventsWarning(std::span<const std::string> inputPaths);

// The warning of a gap between two logs that no log covers, from the counted
// time of the last dated event of one to that of the first of the next.
std::string missingLogWarning(const TimeSpan& gap);

class LogAnalyzer {
public:
    // Analyses the logs at `inputPaths`: one as it is, several of one server
    // as one log, in time order (see LogSet.h).
    LogAnalyzer(const std::vector<std::string>& inputPaths, std::string outputDir,
                AnalysisOptions options = {});
    LogAnalyzer(std::string inputPath, std::string outputDir, AnalysisOptions options = {});
    // Analyses bytes already in memory, as if read from `inputPath`; their last
    // line is weighed as unfinished only when `text` is marked so.
    LogAnalyzer(LogText text, std::string inputPath, std::string outputDir,
                AnalysisOptions options = {});

    LogAnalyzer(const LogAnalyzer&) = delete;
    LogAnalyzer& operator=(const LogAnalyzer&) = delete;

    const AnalysisOptions& options() const { return options_; }
    // What the user should hear of a job that succeeded, one line each, without
    // the program's name: the job's result stands, but something in the log was odd.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Every log analysed, in time order.
    const std::vector<std::string>& inputPaths() const { return input_.paths(); }
    // The reports' base name: the option's, else the newest log's name.
    const std::string& baseName() const { return baseName_; }
    const std::string& outputDir() const { return outputDir_; }
    LogFormat format() const { return events_.format(); }

    const LogInput& input() const { return input_; }
    const EventLog& events() const { return events_; }
    const UsageOverTimeTable& usageOverTime() const { return usageOverTime_; }
    // The checkout periods of a report log; empty for an ISV log.
    const CheckoutPeriods& checkoutPeriods() const { return checkoutPeriods_; }
    // The usage statistics when the options ask for them, else nullptr.
    const UsageStatistics* statistics() const { return statistics_ ? &*statistics_ : nullptr; }
    // What the HTML report draws, when the options ask for it, else nullptr.
    const ChartData* charts() const { return charts_ ? &*charts_ : nullptr; }

    // Runs `work` on the results: the log's bytes are read until the last
    // report is written, and what was made of them is refused if a log was
    // cut short meanwhile.
    template <class Work> void whileLogRead(Work&& work) const {
        input_.whileRead(std::forward<Work>(work));
    }

private:
    void runStages();
    void runAnalysis();
    // The statistics from the events' own times as read ahead, or read as they walk.
    void computeStatistics(std::span<const std::int64_t> times, const JobShare& share);

    AnalysisOptions options_;
    std::string baseName_;
    std::string outputDir_;
    SharedSpill spill_; // where the tables that grow with the log go
    std::vector<std::string> warnings_;
    LogInput input_;
    EventLog events_;
    UsageOverTimeTable usageOverTime_;
    CheckoutPeriods checkoutPeriods_;
    std::optional<UsageStatistics> statistics_;
    std::optional<ChartData> charts_;
};

} // namespace zkv
