#include "CheckedAccess.h"
#include "LogAnalyzer.h"
#include "ReportStream.h"
#include "StatisticsRows.h"
#include "Table.h"
#include "UsageTableRows.h"

namespace zkv {

void LogAnalyzer::writeReports() const {
    readingTheLog([this] {
        writeSummary(at(outputFiles_, 0));
        writeTable(at(outputFiles_, 2), UsageOverTimeRows(*this), ",");
        if (format_ == LogFormat::ReportLog) {
            writeTable(at(outputFiles_, 3), UsageDurationRows(*this), ",");
            writeTotalDuration(at(outputFiles_, 4));
        }
        if (const UsageStatistics* statistics = this->statistics()) {
            // The three paths before the page's, if any.
            const std::size_t first = outputFiles_.size() - 3 - (charts_ ? 1 : 0);
            writeTable(at(outputFiles_, first), UsageStatisticsRows(*statistics, products_), ",");
            writeTable(at(outputFiles_, first + 1), ConcurrencyRows(*statistics, products_), ",");
            writeTable(at(outputFiles_, first + 2), DenialRows(*statistics), ",");
            if (charts_) {
                writeReportFile(at(outputFiles_, first + 3),
                                [this](std::ostream& out) { writeHtmlReport(out); });
            }
        }
    });
}

} // namespace zkv
