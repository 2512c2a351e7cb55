#include "Table.h"

#include "ReportStream.h"

#include <ostream>

namespace zkv {

void TextTable::forEachRow(RowSink& sink) const {
    std::vector<std::string_view> cells;
    for (const auto& row : rows_) {
        cells.assign(row.begin(), row.end());
        sink.row(cells);
    }
}

std::vector<std::vector<std::string>> collectRows(const TableSource& table) {
    struct Collector final : RowSink {
        std::vector<std::vector<std::string>> rows;
        void row(RowCells cells) override { rows.emplace_back(cells.begin(), cells.end()); }
    } collector;
    table.forEachRow(collector);
    return std::move(collector.rows);
}

void writeTable(std::ostream& out, const TableSource& table, std::string_view separator) {
    struct Writer final : RowSink {
        LineWriter lines;
        std::string_view separator;
        Writer(std::ostream& stream, std::string_view sep) : lines(stream), separator(sep) {}
        void row(RowCells cells) override {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i > 0) {
                    lines << separator;
                }
                lines << cells[i];
            }
            lines.endLine();
        }
        const std::string_view* joinSeparator() const override { return &separator; }
        void joinedRow(RowCells pieces) override {
            for (const std::string_view piece : pieces) {
                lines << piece;
            }
            lines.endLine();
        }
    } writer(out, separator);
    table.forEachRow(writer);
}

void writeTable(const std::string& path, const TableSource& table, std::string_view separator,
                JobControl* control) {
    writeReportFile(
        path, [&](std::ostream& out) { writeTable(out, table, separator); }, control);
}

} // namespace zkv
