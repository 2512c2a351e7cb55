// The total-duration report: one line per user, one column per product.
#include "DurationText.h"
#include "LogAnalyzer.h"
#include "ReportStream.h"

namespace zkv {

void LogAnalyzer::writeTotalDuration(std::ostream& out) const {
    LineWriter lines(out);
    lines << "User,";
    for (std::size_t p = 0; p < products_.size(); ++p) {
        lines << products_[p] << " Duration (HH:MM:SS)";
        if (p + 1 < products_.size()) {
            lines << ',';
        }
    }
    lines.endLine();
    for (std::size_t u = 0; u < users_.size(); ++u) {
        lines << users_[u] << ',';
        for (std::size_t p = 0; p < products_.size(); ++p) {
            appendDurationText(totalDurations_.at(u, p), lines.buffer());
            if (p + 1 < products_.size()) {
                lines << ',';
            }
        }
        lines.endLine();
    }
}

void LogAnalyzer::writeTotalDuration(const std::string& path) const {
    writeReportFile(
        path, [&](std::ostream& out) { writeTotalDuration(out); }, options_.control);
}

} // namespace zkv
