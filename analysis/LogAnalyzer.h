// One complete analysis of one log. Construction runs the whole pipeline
// (load, detect, tokenize and extract, usage over time, checkout periods) and
// raises the first error; afterwards the object only answers and writes.
// Strings are 8-bit bytes as they stand in the file and in the paths.
#pragma once

#include "AnalysisOptions.h"
#include "ChartData.h"
#include "ChunkedList.h"
#include "EventRow.h"
#include "InflatingLog.h"
#include "JobControl.h"
#include "LogFormat.h"
#include "LogSet.h"
#include "LogText.h"
#include "NameList.h"
#include "PackedText.h"
#include "RecordLayouts.h"
#include "SpillFile.h"
#include "SpillVector.h"
#include "TextOps.h"
#include "UnfinishedLine.h"
#include "UsageStatistics.h"
#include "UsageTables.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zkv {

struct NameHashes;

std::string baseNameOf(std::string_view path);

// The warning of a log in which the analysis found no license event at all.
std::string noLicenseEventsWarning(std::string_view inputPath);
// The same for logs analysed as one, named in time order; of one log as above.
std::string noLicenseEventsWarning(std::span<const std::string> inputPaths);

class LogAnalyzer {
public:
    LogAnalyzer(std::string inputPath, std::string outputDir, AnalysisOptions options = {});
    // Analyses bytes already in memory, as if read from `inputPath`; their last
    // line is weighed as unfinished only when `text` is marked so.
    LogAnalyzer(LogText text, std::string inputPath, std::string outputDir,
                AnalysisOptions options = {});
    // Analyses several logs of one server as one log, in time order (see
    // LogSet.h); the reports are named after the earliest. One path is
    // analysed as by the first constructor.
    LogAnalyzer(const std::vector<std::string>& inputPaths, std::string outputDir,
                AnalysisOptions options = {});

    LogAnalyzer(const LogAnalyzer&) = delete;
    LogAnalyzer& operator=(const LogAnalyzer&) = delete;

    // Appends each report path that can already be opened for reading, and "\n".
    void listExistingReports(std::string& list) const;
    // Writes the reports in order; the first failure ends it, earlier files stay.
    void writeReports() const;
    void writeSummary(const std::string& path) const;
    void writeSummary(std::ostream& out) const;
    void writeTotalDuration(const std::string& path) const;
    void writeTotalDuration(std::ostream& out) const;
    void writeHtmlReport(std::ostream& out) const;

    const AnalysisOptions& options() const { return options_; }
    // What the user should hear of a job that succeeded, one line each, without
    // the program's name: the job's result stands, but something in the log was odd.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The earliest log, with several.
    const std::string& inputPath() const { return inputPath_; }
    // Every log analysed, in time order.
    const std::vector<std::string>& inputPaths() const { return logs_.paths(); }
    const std::string& baseName() const { return baseName_; }
    const std::string& outputDir() const { return outputDir_; }
    LogFormat format() const { return format_; }
    const std::vector<std::string>& outputFiles() const { return outputFiles_; }
    const LogText& lines() const { return lines_; }
    using EventRows = zkv::EventRows;
    const EventRows& eventRows() const { return eventRows_; }
    // Positions in eventRows.
    using RowPositions = SpillVector<std::uint32_t>;
    const RowPositions& denialRows() const { return denialRows_; }
    const RowPositions& shutdownRows() const { return shutdownRows_; }
    const RowPositions& startRows() const { return startRows_; }
    const NameList& products() const { return products_; }
    const NameList& users() const { return users_; }
    std::string_view logYear() const { return std::string_view(years_[currentYear_]).substr(1); }
    std::string_view serverName() const { return serverName_; }
    const RecordLayouts& layouts() const { return layouts_; }
    const UsageOverTimeTable& usageOverTimeTable() const { return usageOverTimeTable_; }
    const UsageDurationTable& usageDurationTable() const { return usageDurationTable_; }
    const TotalDurations& totalDurations() const { return totalDurations_; }
    std::uint32_t lastEventIndex() const { return lastEventIndex_; }
    // The usage statistics when the options ask for them, else nullptr.
    const UsageStatistics* statistics() const { return statistics_ ? &*statistics_ : nullptr; }
    // What the HTML report draws, when the options ask for it, else nullptr.
    const ChartData* charts() const { return charts_ ? &*charts_ : nullptr; }

    // Column c >= 1 of an event row as it stood in the line (a date without its year).
    std::string_view field(const EventRow& row, std::size_t c) const {
        if (c == 0 || c >= row.columnCount) {
            throwSubscriptError();
        }
        return uncheckedField(row, c);
    }
    const PackedTexts& texts() const { return texts_; }
    // Column `c` of an event row as text, the date with its year when completed.
    void appendColumn(const EventRow& row, std::size_t c, std::string& out) const;
    std::string columnText(const EventRow& row, std::size_t c) const;
    std::vector<std::string> rowText(std::size_t eventIndex) const;

private:
    enum class LineFailure : std::uint8_t { None, MissingData, OutOfRange };

    // Column c >= 1 where the row is known to have it (or an absent one reads empty).
    std::string_view uncheckedField(const EventRow& row, std::size_t c) const {
        return texts_.unpack(row.fields[c - 1]);
    }

    void runPipeline();
    // The log's bytes are read until the last report is written. If the file
    // was cut short meanwhile, what was made of them is refused: the log could
    // not be read, whatever `work` raised or left behind.
    template <class Work> void readingTheLog(Work&& work) const {
        try {
            work();
        } catch (...) {
            throwIfLogCut();
            throw;
        }
        throwIfLogCut();
    }
    void throwIfLogCut() const;
    // Runs `work` on the log as it is decompressed: what a failed
    // decompression raised wins over what the work made of its bytes, as it
    // would have come first.
    template <class Work> void readingWhileInflated(Work&& work) {
        try {
            work();
        } catch (const JobCancelledException&) {
            throw;
        } catch (...) {
            if (inflating_) {
                inflating_->waitForEnd();
            }
            throw;
        }
    }
    LogFormat detectComingFormat();
    void detectFormat();
    void buildOutputPaths();
    // Each step's long loops move its share of the job's progress and raise
    // JobCancelledException at a stop.
    void extractEvents(const JobShare& share);
    using TokenRow = std::span<const std::string_view>;
    LineFailure extractLine(TokenRow row, const NameHashes& hashes, Tokens& parts);
    // What extraction has made so far, to take back a line's effects.
    struct ExtractionMark {
        std::size_t events, denials, shutdowns, starts, products, users, years, currentYear;
        bool lastDateWasNewYearsDay;
        std::string_view serverName;
        std::uint32_t lastEventIndex;
    };
    ExtractionMark markExtraction() const;
    void rollBack(const ExtractionMark& mark);
    // Extracts the log's unfinished last line, line `lineIndex`, unless it
    // would stop the analysis; then it is left out. `timesRead`: the kinds
    // whose times the job reads whatever else the log holds.
    void extractUnfinishedLine(std::uint32_t lineIndex, bool earlierLineFailed,
                               EventKindSet timesRead, Tokens& parts);
    bool timeWouldStop(std::size_t eventIndex, EventKindSet timesRead) const;
    bool checkoutOpenBefore(std::size_t eventIndex) const;
    bool buildEventRow(TokenRow row, const RecordLayout& layout, EventKind kind);
    LineFailure completeEventDate(Tokens& parts);
    void setLogYear(std::string_view year);
    void pushYear(std::string_view year);
    struct UsageReplay {
        std::size_t stepCount = 0;
        std::size_t snapshotCount = 0;
        std::size_t failedAt = SIZE_MAX; // the event whose step raised `error`
        std::exception_ptr error;
    };
    UsageReplay replayUsage(std::size_t share, std::size_t shares, const JobShare& progress);
    void computeUsageOverTime(const JobShare& share);
    // The checkout periods' inputs, made by steps that two threads share.
    struct DurationInputs {
        static constexpr std::int64_t unread = INT64_MIN; // no real time comes near it
        static constexpr std::size_t blockSize = 65536;
        DurationInputs(std::size_t events, const SharedSpill& spill);
        SpillVector<std::uint32_t> endings;     // per OUT, in log order
        SpillVector<std::int64_t> times;        // per event, or unread
        SpillVector<bool> plain;                // per event
        std::atomic<std::size_t> nextBlock = 0; // of times still to read
    };
    void findCheckoutEndings(DurationInputs& inputs, const JobShare& share) const;
    // Reads the times of blocks not yet taken; any number of threads at once.
    // It never raises: at a stop it leaves the blocks left unread.
    void readEventTimes(DurationInputs& inputs, const JobShare& share) const;
    void computeUsageDurations(const DurationInputs& inputs, const JobShare& share);
    // Own times by event, as read ahead (or unread), for the statistics.
    using ReadTimes = std::span<const std::int64_t>;
    void computeUsageStatistics(ReadTimes times, const JobShare& share);
    std::size_t lineNumberOf(std::size_t eventIndex) const;
    // Where in the log's bytes the row's first field that lies in them begins
    // (an earlier row's in the absurd case of none), or 0.
    std::size_t offsetOf(std::size_t eventIndex) const;
    // With `plain`, also whether the row's date and time are in the form that
    // appendDateTimeOf writes back.
    std::int64_t eventTimeOf(std::size_t eventIndex, bool* plain = nullptr) const;

    AnalysisOptions options_;
    SharedSpill spill_; // where the tables that grow with the log go
    std::vector<std::string> warnings_;
    std::string inputPath_;
    std::string baseName_;
    std::string outputDir_;
    LogSet logs_; // the logs, and where each line of lines_ comes from
    LogFormat format_ = LogFormat::Unknown;
    std::vector<std::string> outputFiles_;
    LogText lines_; // event fields are texts of it
    // The log being decompressed while it is read, until its events are in lines_'s.
    std::unique_ptr<InflatingLog> inflating_;
    UnfinishedLine unfinishedLine_;
    PackedTexts texts_;
    EventRows eventRows_;
    RowPositions denialRows_;
    RowPositions shutdownRows_;
    RowPositions startRows_;
    NameList products_;
    NameList users_;
    // Every value logYear took, each after a "/": the text that completes a date.
    std::vector<std::string> years_{std::string("/")};
    std::size_t currentYear_ = 0;
    bool lastDateWasNewYearsDay_ = false;
    std::string_view serverName_;
    RecordLayouts layouts_;
    UsageOverTimeTable usageOverTimeTable_;
    UsageDurationTable usageDurationTable_;
    TotalDurations totalDurations_;
    std::uint32_t lastEventIndex_ = 0;
    std::optional<UsageStatistics> statistics_;
    std::optional<ChartData> charts_;
};

} // namespace zkv
