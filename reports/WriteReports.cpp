/*
 * Writes every report of one analysis inside the callback given to readingTheLog. When a
 * JobControl is attached, it first totals the lines all the reports will write and opens the
 * Writing stage with that total. It then announces each report with its path and the report count
 * just before writing it. Paths are taken from outputFiles_ by fixed index: the summary at 0 and
 * usage over time at 2, with a report log adding 3 and 4. The statistics tables and the page take
 * the last slots.
 */
#include "CheckedAccess.h"
#include "JobControl.h"
#include "LogAnalyzer.h"
#include "ReportStream.h"
#include "StatisticsRows.h"
#include "Table.h"
#include "UsageTableRows.h"

namespace zkv {

void LogAnalyzer::writeReports() const {
    readingTheLog([this] {
        JobControl* const control = options_.control;
        const bool reportLog = format_ == LogFormat::ReportLog;
        const UsageStatistics* const statistics = this->statistics();
        // This is the number of reports this call writes, passed to every beginReport. It is 2, or
        // 4 for a report log, plus 3 with statistics and 1 for the page, so a report log with both
        // gives 8.
        const std::size_t count =
            std::size_t(reportLog ? 4 : 2) + (statistics ? 3U : 0U) + (charts_ ? 1U : 0U);
        if (control != nullptr) {
            // The stage's work is the reports' lines, each counted before it is written.
            std::uint64_t lines = 14 + startRows_.size() + shutdownRows_.size() + products_.size() +
                                  users_.size() + denialRows_.size();
            // One line per usage snapshot, plus one more line.
            lines += 1 + usageOverTimeTable_.snapshotCount();
            if (reportLog) {
                lines += 1 + usageDurationTable_.periods.size() + 1 + users_.size();
            }
            if (statistics) {
                // Three lines, one row per period and product, and one row per denial; the loop
                // below adds each product's concurrency rows.
                lines += 3 + statistics->periods().size() * products_.size() +
                         statistics->denials().size();
                for (std::size_t p = 0; p < products_.size(); ++p) {
                    lines += statistics->concurrency(p).size();
                }
            }
            control->beginStage(JobStage::Writing, lines);
        }
        // The checked at throws out_of_range for an index past outputFiles_, so a bad index fails
        // before beginReport is called for it.
        const auto next = [&](std::size_t index) -> const std::string& {
            const std::string& path = at(outputFiles_, index);
            if (control != nullptr) {
                control->beginReport(path, count);
            }
            return path;
        };
        writeSummary(next(0));
        writeTable(next(2), UsageOverTimeRows(*this), ",", control);
        if (reportLog) {
            writeTable(next(3), UsageDurationRows(*this), ",", control);
            writeTotalDuration(next(4));
        }
        if (statistics) {
            // The three paths before the page's, if any.
            const std::size_t first = outputFiles_.size() - 3 - (charts_ ? 1 : 0);
            writeTable(next(first), UsageStatisticsRows(*statistics, products_), ",", control);
            writeTable(next(first + 1), ConcurrencyRows(*statistics, products_), ",", control);
            writeTable(next(first + 2), DenialRows(*statistics), ",", control);
            if (charts_) {
                writeReportFile(next(first + 3),
                                [this](std::ostream& out) { writeHtmlReport(out); });
            }
        }
    });
}

} // namespace zkv
