// Table files: one line per row, cells joined by a separator, never quoted
// unless written spreadsheet-safe (CsvCell.h). A table is anything that can
// hand its rows over one at a time, so that large tables are rendered while
// they are written instead of being held as text.
#pragma once

#include "CsvCell.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zkv {

using RowCells = std::span<const std::string_view>;

class RowSink {
public:
    virtual void row(RowCells cells) = 0;
    // A sink that writes text may take a row already joined with its separator,
    // handed over in pieces written back to back. Sources of wide rows use it to
    // render only the cells that changed; other sinks keep to `row`. The
    // pieces' cells are then in the sink's form.
    virtual const std::string_view* joinSeparator() const { return nullptr; }
    virtual CsvCells joinedCells() const { return CsvCells::Plain; }
    virtual void joinedRow(RowCells pieces) { row(pieces); }

protected:
    ~RowSink() = default;
};

class TableSource {
public:
    virtual void forEachRow(RowSink& sink) const = 0;

protected:
    ~TableSource() = default;
};

// A table held as text, for small tables and for tests.
class TextTable final : public TableSource {
public:
    TextTable() = default;
    explicit TextTable(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {}
    void forEachRow(RowSink& sink) const override;
    const std::vector<std::vector<std::string>>& rows() const { return rows_; }

private:
    std::vector<std::vector<std::string>> rows_;
};

// Every row of `table` as text.
std::vector<std::vector<std::string>> collectRows(const TableSource& table);

class JobControl;

void writeTable(std::ostream& out, const TableSource& table, std::string_view separator,
                CsvCells cells = CsvCells::Plain);
void writeTable(const std::string& path, const TableSource& table, std::string_view separator,
                JobControl* control = nullptr, CsvCells cells = CsvCells::Plain);

} // namespace zkv
