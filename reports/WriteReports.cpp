#include "CheckedAccess.h"
#include "LogAnalyzer.h"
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
    });
}

} // namespace zkv
