#include "CheckedAccess.h"
#include "JobControl.h"
#include "LogAnalyzer.h"
#include "Table.h"
#include "UsageTableRows.h"

namespace zkv {

void LogAnalyzer::writeReports() const {
    readingTheLog([this] {
        JobControl* const control = options_.control;
        const bool reportLog = format_ == LogFormat::ReportLog;
        const std::size_t count = reportLog ? 4 : 2;
        if (control != nullptr) {
            // The stage's work is the reports' lines, each counted before it is written.
            std::uint64_t lines = 14 + startRows_.size() + shutdownRows_.size() + products_.size() +
                                  users_.size() + denialRows_.size();
            lines += 1 + usageOverTimeTable_.snapshotCount();
            if (reportLog) {
                lines += 1 + usageDurationTable_.periods.size() + 1 + users_.size();
            }
            control->beginStage(JobStage::Writing, lines);
        }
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
    });
}

} // namespace zkv
