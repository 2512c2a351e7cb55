// The summary report: the log, the server, and the lists of starts, shutdowns,
// products, users and denials under headings that carry their counts.
#include "LogAnalyzer.h"
#include "ReportStream.h"

namespace zkv {
namespace {

// Columns 1 to `last` of the row, each followed by one blank.
void writeColumns(const LogAnalyzer& analyzer, const EventRow& row, std::size_t last,
                  LineWriter& lines) {
    for (std::size_t c = 1; c <= last; ++c) {
        analyzer.appendColumn(row, c, lines.buffer());
        lines << ' ';
    }
    lines.endLine();
}

} // namespace

void LogAnalyzer::writeSummary(std::ostream& out) const {
    LineWriter lines(out);
    lines << "Log Data Summary For:";
    lines.endLine();
    for (const std::string& path : logs_.paths()) {
        lines << path;
        lines.endLine();
    }
    lines.endLine();
    lines << "Server Name: " << serverName_;
    lines.endLine();
    lines.endLine();

    lines << "Server Start(s): (" << startRows_.size() << " Total)";
    lines.endLine();
    for (const std::uint32_t i : startRows_) {
        writeColumns(*this, eventRows_[i], eventRows_[i].columnCount - 1u, lines);
    }
    lines.endLine();

    lines << "Server Shutdown(s): (" << shutdownRows_.size() << " Total)";
    lines.endLine();
    for (const std::uint32_t i : shutdownRows_) {
        writeColumns(*this, eventRows_[i], eventRows_[i].columnCount - 1u, lines);
    }
    lines.endLine();

    lines << "Product(s): (" << products_.size() << " Total)";
    lines.endLine();
    for (const std::string& name : products_) {
        lines << name;
        lines.endLine();
    }
    lines.endLine();

    lines << "Users(s): (" << users_.size() << " Total)";
    lines.endLine();
    for (const std::string& name : users_) {
        lines << name;
        lines.endLine();
    }
    lines.endLine();

    lines << "Denials(s): (" << denialRows_.size() << " Total)";
    lines.endLine();
    for (const std::uint32_t i : denialRows_) {
        writeColumns(*this, eventRows_[i], column::user, lines);
    }
}

void LogAnalyzer::writeSummary(const std::string& path) const {
    writeReportFile(
        path, [&](std::ostream& out) { writeSummary(out); }, options_.control);
}

} // namespace zkv
