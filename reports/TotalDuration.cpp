#include "TotalDuration.h"

#include "DurationText.h"
#include "ReportStream.h"

namespace zkv {

void writeTotalDuration(std::ostream& out, const EventLog& events, const TotalDurations& totals) {
    const NameList& products = events.products();
    const NameList& users = events.users();
    LineWriter lines(out);
    lines << "User,";
    for (std::size_t p = 0; p < products.size(); ++p) {
        lines << products[p] << " Duration (HH:MM:SS)";
        if (p + 1 < products.size()) {
            lines << ',';
        }
    }
    lines.endLine();
    for (std::size_t u = 0; u < users.size(); ++u) {
        lines << users[u] << ',';
        for (std::size_t p = 0; p < products.size(); ++p) {
            appendDurationText(totals.at(u, p), lines.buffer());
            if (p + 1 < products.size()) {
                lines << ',';
            }
        }
        lines.endLine();
    }
}

void writeTotalDuration(const std::string& path, const EventLog& events,
                        const TotalDurations& totals, JobControl* control) {
    writeReportFile(
        path, [&](std::ostream& out) { writeTotalDuration(out, events, totals); }, control);
}

} // namespace zkv
