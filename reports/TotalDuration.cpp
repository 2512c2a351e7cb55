/*
 * Writes the total-duration CSV. The header is "User" followed by one column per product. Each
 * user then gets one line holding that user's total time per product as HH:MM:SS, with commas
 * between cells and none trailing. Names go through appendCell in the chosen form. In the Plain
 * form durations are written directly; in any other form each duration is formatted and then
 * passed through appendSafeCell.
 */
#include "TotalDuration.h"

#include "DurationText.h"
#include "ReportStream.h"

namespace zkv {

void writeTotalDuration(std::ostream& out, const EventLog& events, const TotalDurations& totals,
                        CsvCells cells) {
    const NameList& products = events.products();
    const NameList& users = events.users();
    LineWriter lines(out);
    std::string cell;
    // The first header cell is literal and is written without forming.
    lines << "User,";
    for (std::size_t p = 0; p < products.size(); ++p) {
        // The header cell is built in a reused string from the product name plus the unit, then
        // formed like any name.
        cell.assign(products[p]).append(" Duration (HH:MM:SS)");
        appendCell(cell, cells, ",", lines.buffer());
        if (p + 1 < products.size()) {
            lines << ',';
        }
    }
    lines.endLine();
    for (std::size_t u = 0; u < users.size(); ++u) {
        appendCell(users[u], cells, ",", lines.buffer());
        // The comma after the user name is written unconditionally, so each product's cell follows
        // one separator.
        lines << ',';
        for (std::size_t p = 0; p < products.size(); ++p) {
            if (cells == CsvCells::Plain) {
                appendDurationText(totals.at(u, p), lines.buffer());
            } else {
                cell.clear();
                appendDurationText(totals.at(u, p), cell);
                appendSafeCell(cell, ",", lines.buffer());
            }
            if (p + 1 < products.size()) {
                lines << ',';
            }
        }
        lines.endLine();
    }
}

void writeTotalDuration(const std::string& path, const EventLog& events,
                        const TotalDurations& totals, JobControl* control, CsvCells cells) {
    writeReportFile(
        path, [&](std::ostream& out) { writeTotalDuration(out, events, totals, cells); }, control);
}

} // namespace zkv
