// How the CSV reports write a cell. Plain cells stand byte for byte as the log
// and the analysis made them, never quoted, as scripts read them; a name that
// begins with "=" then runs as a formula in a spreadsheet. Spreadsheet-safe
// cells do not, at the price of bytes that differ from the plain form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zkv {

enum class CsvCells : std::uint8_t { Plain, SpreadsheetSafe };

// `cell` in the safe form. A cell that begins with "=", "+", "-" or "@" and is
// no plain number ("-12", "+3.5") gets a leading "'", which makes it text: a
// plain number is read as a number and stays one, while a negative duration
// ("-00:01:30") left alone may be read as an expression. A cell that holds the
// separator, a double quote or a line break goes in double quotes (the "'"
// inside them, quotes within doubled), so that a name with a comma cannot
// start a cell of its own in the spreadsheet.
void appendSafeCell(std::string_view cell, std::string_view separator, std::string& out);

inline void appendCell(std::string_view cell, CsvCells form, std::string_view separator,
                       std::string& out) {
    if (form == CsvCells::Plain) {
        out.append(cell);
    } else {
        appendSafeCell(cell, separator, out);
    }
}

} // namespace zkv
