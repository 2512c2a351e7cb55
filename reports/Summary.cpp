/*
 * Writes the plain-text summary report through a LineWriter, so every line ends in CR LF. It
 * starts with the log paths and the server name. Five sections follow, each under a heading that
 * carries its count, and each followed by a blank line except the last. Start, shutdown and denial
 * entries are event-log rows written column by column, while products and users are written by
 * name. The path form wraps the stream form in writeReportFile.
 */
#include "Summary.h"

#include "ReportStream.h"

namespace zkv {
namespace {

// Columns 1 to `last` of the row, each followed by one blank.
void writeColumns(const EventLog& events, const EventRow& row, std::size_t last,
                  LineWriter& lines) {
    // Columns count from 1, and each one, including the last, gets a trailing blank before the
    // line ends.
    for (std::size_t c = 1; c <= last; ++c) {
        // The column text goes straight into the writer's buffer rather than through a temporary
        // string.
        events.appendColumn(row, c, lines.buffer());
        lines << ' ';
    }
    lines.endLine();
}

} // namespace

void writeSummary(std::ostream& out, const EventLog& events,
                  std::span<const std::string> logPaths) {
    // The writer flushes its remaining lines when it goes out of scope at the end of this
    // function.
    LineWriter lines(out);
    lines << "Log Data Summary For:";
    lines.endLine();
    for (const std::string& path : logPaths) {
        lines << path;
        lines.endLine();
    }
    lines.endLine();
    lines << "Server Name: " << events.serverName();
    lines.endLine();
    lines.endLine();

    lines << "Server Start(s): (" << events.startRows().size() << " Total)";
    lines.endLine();
    for (const std::uint32_t i : events.startRows()) {
        // columnCount - 1u stops before the row's final column, so that column is never written
        // here.
        writeColumns(events, events.rows()[i], events.rows()[i].columnCount - 1u, lines);
    }
    lines.endLine();

    lines << "Server Shutdown(s): (" << events.shutdownRows().size() << " Total)";
    lines.endLine();
    for (const std::uint32_t i : events.shutdownRows()) {
        writeColumns(events, events.rows()[i], events.rows()[i].columnCount - 1u, lines);
    }
    lines.endLine();

    lines << "Product(s): (" << events.products().size() << " Total)";
    lines.endLine();
    for (const std::string& name : events.products()) {
        lines << name;
        lines.endLine();
    }
    lines.endLine();

    lines << "Users(s): (" << events.users().size() << " Total)";
    lines.endLine();
    for (const std::string& name : events.users()) {
        lines << name;
        lines.endLine();
    }
    lines.endLine();

    lines << "Denials(s): (" << events.denialRows().size() << " Total)";
    lines.endLine();
    for (const std::uint32_t i : events.denialRows()) {
        // Denial rows are written only up to column::user, unlike starts and shutdowns.
        writeColumns(events, events.rows()[i], column::user, lines);
    }
}

void writeSummary(const std::string& path, const EventLog& events,
                  std::span<const std::string> logPaths, JobControl* control) {
    writeReportFile(
        path, [&](std::ostream& out) { writeSummary(out, events, logPaths); }, control);
}

} // namespace zkv
