/*
 * Adapts TableSource rows to concrete outputs. TextTable replays its stored rows as views,
 * collectRows copies any source's rows into strings, and writeTable streams rows as
 * separator-joined CR LF lines through a LineWriter. The writer sink also offers the joined-row
 * path, which lets a source hand over pieces already joined and already in the sink's cell form.
 */
#include "Table.h"

#include "ReportStream.h"

#include <ostream>

namespace zkv {

void TextTable::forEachRow(RowSink& sink) const {
    // One vector is reused across rows; assign refills it with views into the stored strings.
    std::vector<std::string_view> cells;
    for (const auto& row : rows_) {
        cells.assign(row.begin(), row.end());
        sink.row(cells);
    }
}

std::vector<std::vector<std::string>> collectRows(const TableSource& table) {
    struct Collector final : RowSink {
        std::vector<std::vector<std::string>> rows;
        // Each cell is copied, because a source may reuse the texts its views point into for its
        // next row.
        void row(RowCells cells) override { rows.emplace_back(cells.begin(), cells.end()); }
    } collector;
    table.forEachRow(collector);
    return std::move(collector.rows);
}

void writeTable(std::ostream& out, const TableSource& table, std::string_view separator,
                CsvCells cells) {
    struct Writer final : RowSink {
        LineWriter lines;
        std::string_view separator;
        CsvCells form;
        Writer(std::ostream& stream, std::string_view sep, CsvCells cellForm)
            : lines(stream), separator(sep), form(cellForm) {}
        void row(RowCells cells) override {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i > 0) {
                    lines << separator;
                }
                // Each cell is formed straight into the writer's buffer; the separator is passed
                // along because appendCell takes it.
                appendCell(cells[i], form, separator, lines.buffer());
            }
            lines.endLine();
        }
        // Returning a separator tells sources that this sink takes joined rows. Their pieces are
        // written unchanged, since they already carry separators and formed cells.
        const std::string_view* joinSeparator() const override { return &separator; }
        CsvCells joinedCells() const override { return form; }
        void joinedRow(RowCells pieces) override {
            for (const std::string_view piece : pieces) {
                lines << piece;
            }
            lines.endLine();
        }
    } writer(out, separator, cells);
    table.forEachRow(writer);
}

void writeTable(const std::string& path, const TableSource& table, std::string_view separator,
                JobControl* control, CsvCells cells) {
    writeReportFile(
        path, [&](std::ostream& out) { writeTable(out, table, separator, cells); }, control);
}

} // namespace zkv
